/*
 * Deletes a user while the contact table is held exclusively. deleteSelectedUser probes the table,
 * reopens it exclusively, asks through confirm, deletes the user record through DeleteJournaled
 * and then sweeps the per-user tables with DeleteUserRecords. Exceptions are caught and folded
 * into the returned DeleteResult instead of passing on.
 */
#include "DeleteUser.h"

#include "common/ErrorText.h"
#include "common/JournaledChange.h"
#include "tables/EngineError.h"
#include "tables/Table.h"

namespace users {

bool IsContactTableInUse(tables::Table& contact) {
    contact.Close();
    contact.SetExclusive(true);
    bool inUse = false;
    try {
        contact.Open();
    } catch (const std::exception&) {
        inUse = true;
    }
    // Closing before the exclusive flag is cleared means a successful probe does not keep the
    // table held.
    contact.Close();
    contact.SetExclusive(false);
    return inUse;
}

void openContactShared(tables::Table& contact) {
    contact.Close();
    contact.SetExclusive(false);
    contact.Open();
}

void DeleteUserRecords(tables::Table& table, const QString& userId) {
    if (!table.Active())
        table.Open();
    table.First();
    // The cursor moves on only when the record is kept; after Delete it already stands on the next
    // record, so calling Next there would skip one.
    while (!table.Eof()) {
        if (table.FieldByName(QStringLiteral("Who")).AsString() == userId)
            table.Delete();  // the following record is now current
        else
            table.Next();
    }
}

void deleteUserFromAllDB(const QList<tables::Table*>& userTables, const QString& userId) {
    for (tables::Table* table : userTables) DeleteUserRecords(*table, userId);
}

DeleteResult deleteSelectedUser(tables::Table& contact, tables::Table& userPref,
                                const QList<tables::Table*>& userTables, const ConfirmDeletion& confirm) {
    DeleteResult result;
    if (IsContactTableInUse(contact)) {
        result.status = DeleteResult::ContactInUse;
        return result;
    }

    try {
        contact.Close();
        contact.SetExclusive(true);
        contact.Open();  // from here on nobody else can open the contact table

        // An inactive user cursor counts as no user, the same as an empty table.
        if (!userPref.Active() || userPref.IsEmpty()) {
            result.status = DeleteResult::NoUser;
        } else {
            result.userId = userPref.FieldByName(QStringLiteral("who")).AsString();
            if (!confirm(QStringLiteral("Really delete user \"%1\"?").arg(result.userId))) {
                result.status = DeleteResult::Declined;
            } else {
                DeleteJournaled(userPref);  // the entry (action 3) and the deletion, both or neither
                // Set before the sweep so that a failure in the per-user tables still reports the
                // user record as gone.
                result.userDeleted = true;
                deleteUserFromAllDB(userTables, result.userId);
                result.status = DeleteResult::Deleted;
            }
        }
    } catch (const std::exception& error) {
        result.status = DeleteResult::Failed;
        result.heldElsewhere = IsHeldElsewhere(error);
        // The user is named in the error only once the user record is gone; before that the
        // engine's message stands alone.
        result.error = result.userDeleted ? QStringLiteral(
                                                "User \"%1\" was deleted, but not all of the user's records could be "
                                                "removed:\n%2")
                                                .arg(result.userId, ErrorText(error))
                                          : ErrorText(error);
    }

    // Reached after every path that passed the probe, including Failed, so the exclusive hold is
    // released.
    try {
        openContactShared(contact);
    } catch (const std::exception& error) {
        // The deletion itself stands; the administrator still learns that the table stayed closed.
        const QString text = ErrorText(error);
        result.error = result.error.isEmpty() ? text : result.error + QLatin1Char('\n') + text;
    }
    return result;
}

}  // namespace users
