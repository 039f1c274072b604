/*
 * Holds the logic behind forcing users off and letting them back on, separate from any dialog. It
 * reads the request fields of a settings record, checks a request, confirms it through callbacks
 * the caller supplies, and writes it. forceUsersOff checks the requester and reason in a fixed
 * order and asks for confirmation only after the text checks pass. It then looks the requester up
 * in the user table and asks for a password only when that user has one. forceOffMessage turns
 * each refusal into its text. Both writers record the record's other pending values before
 * editing, so a failed post can cancel and then reapply just those. Several helpers move the
 * user-table cursor they are given.
 */
#include "session/ForceOff.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "common/Clock.h"
#include "common/TypedInput.h"
#include "common/Utilities.h"
#include "tables/PasswordSettings.h"
#include "tables/Session.h"
#include "tables/Table.h"

namespace session {

namespace {

void openIfNeeded(tables::Table& table) {
    if (!table.Active())
        table.Open();
}

void editIfNeeded(tables::Table& table) {
    // An edit or insert already in progress is joined rather than restarted.
    if (table.State() != tables::DataSetState::Edit && table.State() != tables::DataSetState::Insert)
        table.Edit();
}

void dropPendingEdit(tables::Table& settings) {
    try {
        if (settings.State() == tables::DataSetState::Edit || settings.State() == tables::DataSetState::Insert)
            settings.Cancel();
    } catch (...) {
        // The engine's first error is the one to report.
    }
}

bool isRequestField(const QString& name) {
    static const QStringList fields{QStringLiteral("ForceOff"),    QStringLiteral("forceWho"),
                                    QStringLiteral("forceDate"),   QStringLiteral("forceTime"),
                                    QStringLiteral("forceReason"), QStringLiteral("forceWarn")};
    // The match ignores case, so "forcewho" counts as a request field too.
    return fields.contains(name, Qt::CaseInsensitive);
}

// What the settings record held besides the request when a request was about to be written: the
// administrator's unsaved sound settings, when the record was already being edited.
struct OtherPendingFields {
    bool editing = false;
    QList<QPair<int, QVariant>> values;  // field index, value, for every field that is not the request's
};

OtherPendingFields otherPendingFields(tables::Table& settings) {
    OtherPendingFields pending;
    // Only Edit state is captured. In any other state nothing is kept, and undoRequest only
    // cancels.
    pending.editing = settings.State() == tables::DataSetState::Edit;
    if (!pending.editing)
        return pending;
    for (int i = 0; i < settings.FieldCount(); ++i) {
        const tables::Field& field = settings.Fields(i);
        if (!isRequestField(field.FieldName()))
            pending.values.append({i, field.AsVariant()});
    }
    return pending;
}

// A request that could not be stored must not stay pending, or closing the dialog would post it
// later without anyone confirming it again; but only the request is undone: the administrator's
// other unsaved edits of the record (the sound settings) stay pending, to be stored by Close.
void undoRequest(tables::Table& settings, const OtherPendingFields& pending) {
    dropPendingEdit(settings);
    if (!pending.editing)
        return;
    try {
        bool editing = false;
        for (const auto& [index, value] : pending.values) {
            tables::Field& field = settings.Fields(index);
            // After the cancel, fields that already hold their saved value are skipped. Edit opens
            // only at the first field that differs, so when nothing differs the record stays in
            // Browse.
            if (field.AsVariant() == value)
                continue;
            if (!editing) {
                settings.Edit();
                editing = true;
            }
            field.SetAsVariant(value);
        }
    } catch (...) {
        // The engine's first error (the failed store) is the one to report.
    }
}

}  // namespace

QString RegisterSettingsPassword(tables::Session& session) {
    // The password settings file is looked for in the directory of the session's config file. On
    // success its secondary password is added to the session and an empty string is returned.
    // Otherwise the reader's error text is returned and nothing is added.
    const QString directory = QFileInfo(session.ConfigFile()).absolutePath();
    const tables::PasswordSettings passwords =
        tables::ReadPasswordSettings(QDir(directory).filePath(QString::fromLatin1(tables::kPasswordSettingsFile)));
    if (!passwords.ok())
        return passwords.error;
    session.AddPassword(passwords.secondary);
    return QString();
}

int shownWarning(int stored) {
    // A stored value of 0 or less counts as unset and shows kDefaultWarn; a stored value above
    // kMaxWarn shows kMaxWarn.
    return stored > 0 ? clampedWarning(stored) : kDefaultWarn;
}

int clampedWarning(int minutes) {
    return std::clamp(minutes, kMinWarn, kMaxWarn);
}

ForceStatus readForceStatus(tables::Table& settings) {
    openIfNeeded(settings);
    ForceStatus status;
    status.forcedOff = settings.FieldByName(QStringLiteral("ForceOff")).AsBoolean();
    status.who = settings.FieldByName(QStringLiteral("forceWho")).AsString();
    // Date and time are read as field text, so the last-time message shows them as the fields
    // format them.
    status.dateText = settings.FieldByName(QStringLiteral("forceDate")).Text();
    status.timeText = settings.FieldByName(QStringLiteral("forceTime")).Text();
    status.reason = settings.FieldByName(QStringLiteral("forceReason")).AsString();
    status.warn = settings.FieldByName(QStringLiteral("forceWarn")).AsInteger();
    status.soundFile = settings.FieldByName(QStringLiteral("ForceWav")).AsString();
    status.playSound = settings.FieldByName(QStringLiteral("ForcePlay")).AsBoolean();
    status.repeatSound = settings.FieldByName(QStringLiteral("ForceRepeat")).AsBoolean();
    return status;
}

QString lastTimeText(const ForceStatus& status) {
    // A blank requester means no force has been recorded, so only the first-time text is shown.
    if (IsBlank(status.who))
        return kFirstTime;
    return QStringLiteral("The last time a forced logout was requested was by %1 on %2 at %3 because \"%4\"")
        .arg(status.who, status.dateText, status.timeText, status.reason);
}

QString forceOffRefusal(const ForceStatus& status) {
    return status.forcedOff ? kAlreadyForcedOff : QString();
}

QString allowOnRefusal(const ForceStatus& status) {
    return status.forcedOff ? QString() : kNotForcedOff;
}

int reasonLength(tables::Table& settings) {
    openIfNeeded(settings);
    const tables::Field* reason = settings.FindField(QStringLiteral("forceReason"));
    // A missing field or a size of 0 gives 0, which forceUsersOff treats as no length limit.
    return reason && reason->Size() > 0 ? reason->Size() : 0;
}

QStringList userIds(tables::Table& userPref) {
    openIfNeeded(userPref);
    QStringList ids;
    // The walk covers every record from the first one and leaves the cursor past the last.
    for (userPref.First(); !userPref.Eof(); userPref.Next())
        ids.append(userPref.FieldByName(QStringLiteral("Who")).AsString());
    return ids;
}

int indexOfUser(const QStringList& ids, const QString& who) {
    // The first match wins and case is ignored. For example, ids {"ab", "CD"} with who "cd" give
    // 1, and an absent who gives -1.
    for (int i = 0; i < ids.size(); ++i)
        if (ids[i].compare(who, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

Requester requesterOf(tables::Table& userPref, const QString& who) {
    openIfNeeded(userPref);
    // An empty who is refused before FindKey. A found user leaves the cursor on that user's
    // record, which is why the password is read there.
    if (who.isEmpty() || !userPref.FindKey({who}))
        return Requester::Unknown;
    return userPref.FieldByName(QStringLiteral("password")).AsString().isEmpty() ? Requester::WithoutPassword
                                                                                 : Requester::WithPassword;
}

bool requesterPasswordMatches(tables::Table& userPref, const QString& who, const QString& typed) {
    openIfNeeded(userPref);
    if (who.isEmpty() || !userPref.FindKey({who}))
        return false;
    const QString stored = userPref.FieldByName(QStringLiteral("password")).AsString();
    // Case and trailing blanks are ignored on both sides, so a stored "abc  " matches a typed
    // "ABC".
    return TrimTrailing(stored.toLower()) == TrimTrailing(typed.toLower());
}

ForceOffOutcome forceUsersOff(tables::Table& settings, tables::Table& userPref, const ForceOffRequest& request,
                              const ForceOffQuestions& questions) {
    // The text checks run before confirm, so the administrator is never asked to confirm a request
    // that would be refused.
    if (IsBlank(request.who))
        return ForceOffOutcome::BlankWho;
    if (IsBlank(request.reason))
        return ForceOffOutcome::BlankReason;
    if (const int limit = reasonLength(settings); limit > 0 && request.reason.size() > limit)
        return ForceOffOutcome::LongReason;
    if (HoldsControlCharacter(request.reason))
        return ForceOffOutcome::ReasonControlCharacters;
    // A missing confirm callback counts as declined.
    if (!questions.confirm || !questions.confirm())
        return ForceOffOutcome::Declined;
    // The request names its maker to every user: make sure the administrator is who the box says.
    switch (requesterOf(userPref, request.who)) {
        case Requester::Unknown:
            return ForceOffOutcome::UnknownRequester;
        case Requester::WithPassword: {
            const std::optional<QString> typed =
                questions.password ? questions.password(request.who) : std::optional<QString>();
            if (!typed)
                return ForceOffOutcome::PasswordCancelled;
            if (!requesterPasswordMatches(userPref, request.who, *typed))
                return ForceOffOutcome::WrongPassword;
            break;
        }
        case Requester::WithoutPassword:
            break;
    }
    writeForceOff(settings, request.who, request.reason, request.warn);
    return ForceOffOutcome::Forced;
}

QString forceOffMessage(ForceOffOutcome outcome, const ForceOffRequest& request, tables::Table& settings) {
    switch (outcome) {
        case ForceOffOutcome::BlankWho:
            return kBlankWho;
        case ForceOffOutcome::BlankReason:
            return kBlankReason;
        case ForceOffOutcome::LongReason:
            // reasonLength is read again here to put the limit into the message.
            return kLongReason.arg(reasonLength(settings));
        case ForceOffOutcome::ReasonControlCharacters:
            return kReasonControlCharacters;
        case ForceOffOutcome::UnknownRequester:
            return kUnknownRequester.arg(request.who);
        case ForceOffOutcome::WrongPassword:
            return kWrongPassword;
        // These outcomes give an empty message: success has nothing to report, and in the other
        // two the administrator chose to stop.
        case ForceOffOutcome::Forced:
        case ForceOffOutcome::Declined:
        case ForceOffOutcome::PasswordCancelled:
            break;
    }
    return QString();
}

void writeForceOff(tables::Table& settings, const QString& who, const QString& reason, int warn) {
    openIfNeeded(settings);
    const OtherPendingFields pending = otherPendingFields(settings);
    editIfNeeded(settings);
    try {
        settings.FieldByName(QStringLiteral("ForceOff")).SetAsBoolean(true);
        settings.FieldByName(QStringLiteral("forceWho")).SetAsString(who);
        // Date and time take the same NowDays value, so they describe one moment.
        settings.FieldByName(QStringLiteral("forceDate")).SetAsDateTime(NowDays());
        settings.FieldByName(QStringLiteral("forceTime")).SetAsDateTime(NowDays());
        settings.FieldByName(QStringLiteral("forceReason")).SetAsString(reason);
        // The warning is clamped here as well, so a caller that skips forceUsersOff cannot store a
        // value outside kMinWarn to kMaxWarn.
        settings.FieldByName(QStringLiteral("forceWarn")).SetAsInteger(clampedWarning(warn));
        settings.Post();
    } catch (...) {
        // A failed field write or a failed post undoes the request and rethrows the same exception
        // to the caller.
        undoRequest(settings, pending);
        throw;
    }
}

AllowOnOutcome allowUsersOn(tables::Table& settings, const std::function<bool()>& confirm) {
    // A missing confirm callback counts as declined, and nothing is written.
    if (!confirm || !confirm())
        return AllowOnOutcome::Declined;
    writeAllowOn(settings);
    return AllowOnOutcome::Allowed;
}

void writeAllowOn(tables::Table& settings) {
    openIfNeeded(settings);
    const OtherPendingFields pending = otherPendingFields(settings);
    editIfNeeded(settings);
    try {
        // Only ForceOff is cleared. The requester, date, time and reason of the last request stay,
        // so lastTimeText can still report them.
        settings.FieldByName(QStringLiteral("ForceOff")).SetAsBoolean(false);
        settings.Post();
    } catch (...) {
        undoRequest(settings, pending);
        throw;
    }
}

}  // namespace session
