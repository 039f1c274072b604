#pragma once
// Deleting a user: the in-use test of the contact table, and the deletion of the selected user's
// record and of every record that the user owns in the per-user tables, while the contact table is
// held exclusively so that no copy of Quillary can start working meanwhile.

#include <QList>
#include <QString>
#include <functional>

namespace tables {
class Table;
}

namespace users {

inline const QString kContactInUse =
    QStringLiteral("Could not get exclusive access to the contact.db table.  Somebody is using Quillary");
inline const QString kUserDeleted = QStringLiteral(
    "Now that this user is deleted, you may want to assign his marketing plans and pending events to other users. "
    "Use the Replace User button.");

// True when the contact table cannot be opened exclusively (someone else has it open, or it is
// missing or unreadable). Leaves the cursor closed and set back to shared use.
bool IsContactTableInUse(tables::Table& contact);

// Closes the contact cursor and opens it again in shared use; the engine's error passes on.
void openContactShared(tables::Table& contact);

// Deletes, from the table's first record to its end, every record whose Who equals userId exactly
// (same characters, same case). Opens the table if needed; it stays open.
void DeleteUserRecords(tables::Table& table, const QString& userId);

// DeleteUserRecords on each of the tables in order (USERDB.DB, PERM.DB, holiday.DB, inout.DB,
// marks.DB, userson.DB); an error stops the remaining deletions and passes on.
void deleteUserFromAllDB(const QList<tables::Table*>& userTables, const QString& userId);

struct DeleteResult {
    enum Status {
        ContactInUse,  // the in-use test failed: nothing was done
        NoUser,        // the user table holds no record
        Declined,      // the administrator answered No
        Deleted,       // the user and all the user's records are gone
        Failed         // an engine error: see error and userDeleted
    };
    Status status = NoUser;
    QString userId;
    bool userDeleted = false;  // the user record itself was deleted (Failed may come after it)
    // The engine's message, with what had been done by then; also set when everything else went
    // well but the contact table could not be opened again in shared use.
    QString error;
    bool heldElsewhere = false;  // Failed: a table or record was held by another program or workstation
};

// Answers the question "Really delete user ...?": true goes on with the deletion. The window asks
// with a question box; the command line answers from its --yes option.
using ConfirmDeletion = std::function<bool(const QString& question)>;

// The whole deletion of the user selected in userPref: the in-use test, the exclusive hold of the
// contact table, the question "Really delete user ...?" through confirm, the journal entry of the
// deletion and the deletion of the user record as one unit, then the user's records in
// userTables. The contact table is back in shared use on every path. Shows nothing: the caller
// reports the result.
DeleteResult deleteSelectedUser(tables::Table& contact, tables::Table& userPref,
                                const QList<tables::Table*>& userTables, const ConfirmDeletion& confirm);

}  // namespace users
