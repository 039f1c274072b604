#pragma once
// Copying chosen groups of one user's settings to another user: preferences of the host application
// in the user's USERPREF.DB record and the user's permission rows in PERM.DB. This is the copy that
// the copy-settings dialog runs (and that a command line can run), without widgets or boxes. Only the
// fields whose values differ are written, and each of them is journaled (action 0) in the same unit
// as the record it belongs to: a record that cannot be stored leaves no entries, and a stored record
// never lacks its entries.

#include <QList>
#include <QString>

namespace tables {
class Session;
}

namespace bulk {

// The groups in the order in which they are copied.
enum class SettingsGroup {
    Permissions,  // every logical field of the user's PERM.DB row, in every database
    Phone,
    DataEntry,
    WordProcessing,
    Envelope,  // the return address first (copied as lines, never journaled)
    Report,
    Alarm,  // alarm and duration defaults
    WinFax,
    CoStar,  // label printer
    Email,
    Duplicates,
};
// Every group ("All of the above").
QList<SettingsGroup> AllSettingsGroups();
// The caption of the group's check box in the copy-settings dialog: "Phone settings", "Permissions", ...
QString SettingsGroupCaption(SettingsGroup group);
inline const QString kAllGroupsCaption = QStringLiteral("All of the above");

struct CopySettingsRequest {
    QString fromUser;
    QString toUser;
    QList<SettingsGroup> groups;  // in any order; copied in the order of SettingsGroup
    // A preview: the same comparisons, counting the records and fields a copy would write; nothing is
    // written, nothing journaled and no record is put into edit state.
    bool dryRun = false;
};

struct CopySettingsOutcome {
    enum Status {
        Copied,         // at least one group was chosen and copied (even if no value differed)
        NothingCopied,  // no group chosen; the target record was put into edit state and stored unchanged
        SameUser,       // nothing written
        UserNotFound,   // missingUser has no USERPREF.DB record; nothing written
        Busy,           // another copy is in progress: nothing done
        Failed          // an engine error ended the copy: see error
    };
    Status status = NothingCopied;
    QString missingUser;
    // Failed: the engine's message. Permission rows stored before the error stay changed; the user
    // record keeps its old values unless it was stored.
    QString error;
    bool heldElsewhere = false;  // Failed: a table or record was held by another program or workstation
    // In a preview, what a copy would store and change.
    int fieldsChanged = 0;     // fields written and journaled, in stored records
    int permissionRows = 0;    // PERM.DB rows stored
    int permissionFields = 0;  // the fields of fieldsChanged that belong to those rows
    bool userStored = false;   // the target's USERPREF.DB record was stored (Copied, NothingCopied)
};

// The copy of the dialog's OK: finds both users' records, then copies the permission rows of every
// database where both users have one, then the chosen groups of USERPREF.DB fields, storing the target
// user record at the end. While it runs, the program-wide copy-in-progress guard is set. Never throws
// an engine error.
CopySettingsOutcome CopySettings(tables::Session& session, const CopySettingsRequest& request);

// True while a copy runs (the journal lets window messages through while it waits, so an OK click can
// arrive meanwhile).
bool CopyInProgress();

// The texts the dialog shows for an outcome.
inline const QString kSameUserText = QStringLiteral("You cannot copy settings from/to the same user.");
inline const QString kNothingCopiedText = QStringLiteral("Nothing copied");
QString CopiedText(const QString& fromUser, const QString& toUser);  // Fields copied from user "%s" to "%s"
QString UserNotFoundText(const QString& userId);                     // Error ... could not locate user "%s"

// The source's return address as the target receives it: its lines (split at CR LF, LF or CR), each
// ended by CR LF; an empty text stays empty.
QString ReturnAddressLines(const QString& text);

}  // namespace bulk
