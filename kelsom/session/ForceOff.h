#pragma once
// The table work behind forcing users off the host application and letting them back in: the request
// lives in the first record of SETTINGS.DB, which every running copy of Quillary reads. No widgets and
// no boxes here: the force dialog (and the command-line front end) ask their questions through the
// callbacks given and show what these functions return.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tables {
class Session;
class Table;
}  // namespace tables

namespace session {

inline const QString kBlankWho = QStringLiteral("The \"Who are you\" field cannot be blank.");
inline const QString kBlankReason = QStringLiteral("The \"Reason\" field cannot be blank.");
inline const QString kConfirmForceOff = QStringLiteral("Really force the users off of Quillary Professional?");
inline const QString kForcedOff = QStringLiteral("Users will be forced off of Quillary Professional");
inline const QString kConfirmAllowOn = QStringLiteral("Really allow all users back in?");
inline const QString kAllowedOn = QStringLiteral("Users can log back in to Quillary Professional");
inline const QString kFirstTime = QStringLiteral("This is the first time the Force Logout has been used.");
inline const QString kWrongPassword =
    QStringLiteral("The password is not correct.  Users are not forced off and nothing was written.");
inline const QString kUnknownRequester =
    QStringLiteral("%1 is not a user of Quillary.  Users are not forced off and nothing was written.");
inline const QString kLongReason = QStringLiteral("The \"Reason\" field holds at most %1 characters.");
inline const QString kReasonControlCharacters =
    QStringLiteral("The \"Reason\" field cannot hold tabs, line breaks or other control characters.");
inline const QString kRequesterPasswordPrompt = QStringLiteral("Type the password of %1 to confirm who you are:");
// Force Off applies only while users are allowed on, Allow On only while they are forced off (the
// dialog enables one of its two buttons); asked for the other, the answer is one of these.
inline const QString kAlreadyForcedOff =
    QStringLiteral("Users are already forced off of Quillary Professional.  Nothing was written.");
inline const QString kNotForcedOff =
    QStringLiteral("Users are not forced off of Quillary Professional.  Nothing was written.");

inline constexpr int kMinWarn = 1;
inline constexpr int kMaxWarn = 15;
inline constexpr int kDefaultWarn = 3;

// Registers the password that protects SETTINGS.DB (the installation's second table password) with the
// session, read from the password settings file beside the session's engine configuration (the
// program's directory in Kelsom). Empty when done; else why not (the open of SETTINGS.DB then fails
// unless start-up registered the password already).
QString RegisterSettingsPassword(tables::Session& session);

// The warning minutes to offer for a stored forceWarn: 0 or less gives 3, others are kept within 1..15.
int shownWarning(int stored);
// Minutes within 1..15, as they are written.
int clampedWarning(int minutes);

// The force-off fields of the settings record, as the dialog and `force-status` show them.
struct ForceStatus {
    bool forcedOff = false;
    QString who;       // forceWho of the last request
    QString dateText;  // forceDate and forceTime in the engine's display form of a date and a time field
    QString timeText;
    QString reason;
    int warn = 0;  // forceWarn as stored
    QString soundFile;
    bool playSound = false;
    bool repeatSound = false;
};
// Opens the settings cursor when needed and reads its first record.
ForceStatus readForceStatus(tables::Table& settings);
// What "&Last time" says about the last request.
QString lastTimeText(const ForceStatus& status);
// Why Force Off or Allow On does not apply in that state (kAlreadyForcedOff, kNotForcedOff); empty
// when it does.
QString forceOffRefusal(const ForceStatus& status);
QString allowOnRefusal(const ForceStatus& status);
// The most characters forceReason holds (opens the cursor when needed); 0 when the field sets no limit.
int reasonLength(tables::Table& settings);

// Every user ID of USERPREF.DB in key order (opens the cursor when needed).
QStringList userIds(tables::Table& userPref);
// The position of who among ids compared without regard to case; -1 when there is none.
int indexOfUser(const QStringList& ids, const QString& who);

// The check of the administrator named as the requester: a user of USERPREF.DB, who proves to be
// that user by the login password when the record holds one.
enum class Requester { Unknown, WithoutPassword, WithPassword };
Requester requesterOf(tables::Table& userPref, const QString& who);
// True when the typed password is the user's, compared in the form a password is stored in: lower
// case, without trailing blanks and control characters ("tulip  " typed for a stored "tulip" is right).
bool requesterPasswordMatches(tables::Table& userPref, const QString& who, const QString& typed);

struct ForceOffRequest {
    QString who;
    QString reason;
    int warn = kDefaultWarn;
};
// How the flow asks: confirm answers kConfirmForceOff (true on Yes); password asks the requester's
// password (nullopt: the administrator gave up). password is asked only when the requester has one.
struct ForceOffQuestions {
    std::function<bool()> confirm;
    std::function<std::optional<QString>(const QString& who)> password;
};
enum class ForceOffOutcome {
    Forced,
    BlankWho,
    BlankReason,
    LongReason,
    ReasonControlCharacters,  // a line break or other character that the reason's box does not take
    Declined,
    UnknownRequester,
    PasswordCancelled,
    WrongPassword
};
// The whole Force Off: the blank checks, a reason longer than forceReason holds (the dialog's box
// takes no more) or holding a control character such as a line break (nobody can type one into the
// box), the confirmation, the requester check, then the write. Only Forced writes anything;
// the settings record's pending edits (sound settings) are posted with it.
ForceOffOutcome forceUsersOff(tables::Table& settings, tables::Table& userPref, const ForceOffRequest& request,
                              const ForceOffQuestions& questions);
// The warning that tells the administrator why the request was refused; empty for Forced, Declined and
// PasswordCancelled, which say nothing.
QString forceOffMessage(ForceOffOutcome outcome, const ForceOffRequest& request, tables::Table& settings);
// Writes the request into the settings record, in this order: ForceOff true, forceWho, forceDate and
// forceTime (the clock read twice), forceReason, forceWarn (kept within 1..15); then posts.
void writeForceOff(tables::Table& settings, const QString& who, const QString& reason, int warn);

enum class AllowOnOutcome { Allowed, Declined };
// Asks kConfirmAllowOn through confirm, then sets ForceOff false and posts; nothing else changes.
AllowOnOutcome allowUsersOn(tables::Table& settings, const std::function<bool()>& confirm);
void writeAllowOn(tables::Table& settings);

}  // namespace session
