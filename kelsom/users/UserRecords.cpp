#include "UserRecords.h"

#include <optional>

#include "common/JournaledChange.h"
#include "common/Utilities.h"
#include "tables/EngineError.h"
#include "tables/Table.h"

namespace users {

namespace {

const char* const kDisplayPreferences[] = {"showhint", "Qanimation", "ViewStatus", "ViewButtons"};
const char* const kFollowUpPreferences[] = {"AutoFollowCall", "AutoFollowLtr", "AutoFollowEmail", "AutoFollowEnv",
                                            "AutoFollowLabel"};

QVariantList recordValues(tables::Table& table) {
    QVariantList values;
    values.reserve(table.FieldCount());
    for (int i = 0; i < table.FieldCount(); ++i) values.append(table.Fields(i).AsVariant());
    return values;
}

// Puts the values read by recordValues back into the current record, touching only fields that
// differ, so that a later Post writes what the administrator typed.
void restoreValues(tables::Table& table, const QVariantList& values) {
    for (int i = 0; i < table.FieldCount() && i < values.size(); ++i) {
        tables::Field& field = table.Fields(i);
        if (field.AsVariant() != values.at(i) || field.IsNull() != !values.at(i).isValid())
            field.SetAsVariant(values.at(i));
    }
}

// After the unit was undone the file holds what it held before OK: the record is gone again (add)
// or has its old values (modify). Reopen the same insert or edit with the typed values.
void resumeEditing(tables::Table& userPref, bool adding, const QString& storedWho, const QVariantList& typed) {
    userPref.Refresh();
    if (adding) {
        userPref.Insert();
    } else {
        // Someone may have deleted the user meanwhile: never edit whichever record is current instead.
        if (!userPref.FindKey({storedWho}))
            throw tables::EngineError(
                QStringLiteral("The record of user \"%1\" is no longer in USERPREF.DB.").arg(storedWho));
        userPref.Edit();
    }
    restoreValues(userPref, typed);
}

}  // namespace

void setTableBooleans(tables::Table& table, bool value) {
    const tables::DataSetState state = table.State();
    if (state != tables::DataSetState::Edit && state != tables::DataSetState::Insert)
        table.Edit();
    for (int i = 0; i < table.FieldCount(); ++i) {
        tables::Field& field = table.Fields(i);
        if (field.DataType() == tables::FieldType::Logical)
            field.SetAsBoolean(value);
    }
}

void prepareNewUser(tables::Table& userPref) {
    userPref.Insert();
    try {
        setTableBooleans(userPref, true);
        userPref.FieldByName(QStringLiteral("Who")).SetAsString(QString());
        userPref.FieldByName(QStringLiteral("Fullname")).SetAsString(QString());
        for (const char* name : kDisplayPreferences) userPref.FieldByName(QLatin1String(name)).SetAsBoolean(true);
        for (const char* name : kFollowUpPreferences) userPref.FieldByName(QLatin1String(name)).SetAsBoolean(false);
    } catch (...) {
        userPref.Cancel();
        throw;
    }
}

QString userIdProblem(const QString& who) {
    if (IsBlank(who))
        return kBlankUserId;
    if (who.size() == 1)
        return kShortUserId;
    return QString();
}

PasswordProblem passwordProblem(const QString& first, const QString& second) {
    if (first.isEmpty())
        return {kNoPassword, 1, false};
    if (second.isEmpty())
        return {kConfirmPassword, 2, false};
    if (first != second)
        return {kPasswordsDiffer, 2, true};
    return {};
}

StoreResult storeUser(tables::Table& userPref) {
    const bool modifying = userPref.State() == tables::DataSetState::Edit;
    if (!modifying && userPref.State() != tables::DataSetState::Insert)
        userPref.Edit();
    const bool adding = userPref.State() == tables::DataSetState::Insert;

    // What to come back to if the journal fails after the write: the typed values, and for a
    // modification the key under which the record is stored (the user ID cannot change there).
    const QVariantList typed = recordValues(userPref);
    const QString storedWho = userPref.FieldByName(QStringLiteral("Who")).AsString();

    std::optional<JournaledChange> unit;
    try {
        unit.emplace(userPref);
        userPref.Post();
    } catch (const tables::EngineError& error) {
        return {StoreResult::WriteFailed, error.message()};
    }
    try {
        if (adding)
            JournalRecordChange(userPref, kJournalRecordAdded);
        else
            for (const char* name : {"Fullname", "Password"})
                JournalFieldChange(userPref, QLatin1String(name), kJournalFieldChanged);
        unit->Commit();
        return {StoreResult::Stored, QString()};
    } catch (const tables::EngineError& error) {
        unit.reset();  // undoes the write together with any entry already made
        const tables::DataSetState state = userPref.State();
        if (state == tables::DataSetState::Edit || state == tables::DataSetState::Insert)
            return {StoreResult::JournalFailed, error.message()};
        try {
            resumeEditing(userPref, adding, storedWho, typed);
        } catch (const tables::EngineError& reopenError) {
            return {StoreResult::JournalFailed, error.message() + QLatin1Char('\n') + reopenError.message()};
        }
        return {StoreResult::JournalFailed, error.message()};
    }
}

QString storeProblemText(const StoreResult& result, bool modifying) {
    switch (result.status) {
        case StoreResult::Stored:
            return QString();
        case StoreResult::WriteFailed:
            return modifying ? QStringLiteral("The user could not be stored:\n") + result.error : kUserIdInUse;
        case StoreResult::JournalFailed:
            return QStringLiteral(
                       "The user was not stored, because the change could not be recorded in the change journal:\n") +
                   result.error;
    }
    return QString();
}

}  // namespace users
