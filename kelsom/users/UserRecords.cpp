#include "UserRecords.h"

#include <fcntl.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <optional>

#include "common/TypedInput.h"
#include "common/Journal.h"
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

// Why no file can be made in the directory (every change to a table there needs one beside it while
// it is stored), or an empty text when one can.
QString directoryProblem(const QString& directory) {
    const QByteArray probe = QFile::encodeName(directory + QStringLiteral("/.kelsom-probe-%1").arg(::getpid()));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.constData());
        return QString();
    }
    return QStringLiteral("No file can be made in the data directory %1 (%2), so no table there can be changed.")
        .arg(directory, QString::fromLocal8Bit(std::strerror(errno)));
}

// Why the journal file cannot be written to, or an empty text when nothing is wrong with its rights.
// Only the rights are looked at: opening a table file outside the engine would drop the engine's locks.
QString journalFileProblem(const QString& directory) {
    const QStringList names = QDir(directory).entryList(QDir::Files);
    for (const QString& name : names) {
        if (name.compare(QLatin1String("merge.db"), Qt::CaseInsensitive) != 0)
            continue;
        const QString path = QDir(directory).filePath(name);
        if (::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), R_OK | W_OK, AT_EACCESS) != 0)
            return QStringLiteral("The change journal %1 cannot be written to (%2).")
                .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    return QString();
}

// The steps of storing a user, in order.
enum class StoreStep { Begin, Write, Journal, Commit };

// What failed. A directory where no file can be made is the cause underneath whatever step failed;
// a journal file that cannot be written makes every step of a journaled unit fail. Otherwise the step
// tells: the journal's own calls are the journal's, everything else the record's.
StoreResult failureCause(const tables::EngineError& error, const QString& dataDir, StoreStep step) {
    if (const QString directory = directoryProblem(dataDir); !directory.isEmpty())
        return {StoreResult::DirectoryFailed, directory};
    if (JournalActive()) {
        if (const QString file = journalFileProblem(dataDir); !file.isEmpty())
            return {StoreResult::JournalFailed, file};
    }
    if (step == StoreStep::Journal)
        return {StoreResult::JournalFailed, error.message()};
    return {StoreResult::WriteFailed, error.message()};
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

QString newUserIdProblem(const QString& who) {
    if (const QString problem = userIdProblem(who); !problem.isEmpty())
        return problem;
    return UserIdInputProblem(who);
}

QString fullNameProblem(const QString& fullName) {
    return FullNameProblem(fullName);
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

    // What to come back to if the unit fails after the write: the typed values, and for a
    // modification the key under which the record is stored (the user ID cannot change there).
    const QVariantList typed = recordValues(userPref);
    const QString storedWho = userPref.FieldByName(QStringLiteral("Who")).AsString();
    const QString dataDir = QFileInfo(userPref.FilePath()).absolutePath();

    std::optional<JournaledChange> unit;
    StoreStep step = StoreStep::Begin;
    try {
        unit.emplace(userPref);
        step = StoreStep::Write;
        userPref.Post();
        step = StoreStep::Journal;
        if (adding)
            JournalRecordChange(userPref, kJournalRecordAdded);
        else
            for (const char* name : {"Fullname", "Password"})
                JournalFieldChange(userPref, QLatin1String(name), kJournalFieldChanged);
        step = StoreStep::Commit;
        unit->Commit();
        return {StoreResult::Stored, QString()};
    } catch (const tables::EngineError& error) {
        unit.reset();  // undoes the write together with any entry already made
        StoreResult result = failureCause(error, dataDir, step);
        result.heldElsewhere = error.isHeldElsewhere();
        const tables::DataSetState state = userPref.State();
        if (state == tables::DataSetState::Edit || state == tables::DataSetState::Insert)
            return result;
        try {
            resumeEditing(userPref, adding, storedWho, typed);
        } catch (const tables::EngineError& reopenError) {
            result.error += QLatin1Char('\n') + reopenError.message();
        }
        return result;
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
        case StoreResult::DirectoryFailed:
            return QStringLiteral("The user was not stored:\n") + result.error;
    }
    return QString();
}

}  // namespace users
