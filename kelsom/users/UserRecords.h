#pragma once
// The table work behind adding and modifying users: the new user record, the checks of a typed user
// ID and password, and storing the record together with its change-journal entries as one unit. No
// widgets and no boxes here: the user and password dialogs show what these functions return.

#include <QString>
#include <QVariantList>

namespace tables {
class Table;
}

namespace users {

inline const QString kBlankUserId = QStringLiteral("The user ID or who field is blank.");
inline const QString kShortUserId = QStringLiteral("Use at least 2 characters for the user ID.");
inline const QString kUserIdInUse =
    QStringLiteral("Try a different WHO value.  The user id is in use by somebody else.");
inline const QString kNoPassword = QStringLiteral("You did not type in a password.  Press CANCEL to abort.");
inline const QString kConfirmPassword = QStringLiteral("Confirm by repeating the password.");
inline const QString kPasswordsDiffer = QStringLiteral("The passwords do not match.  Try again.");

// Gives every logical field of the table's current record the value, after putting the table into
// edit state unless it is already editing or inserting.
void setTableBooleans(tables::Table& table, bool value);

// Inserts the new, empty user record that the user dialog fills in: every logical field true (so a
// new user is a supervisor with every system permission), then the display preferences true and the
// five follow-up preferences false, user ID and full name empty. If any of that fails the insert is
// cancelled and the engine's error passes on.
void prepareNewUser(tables::Table& userPref);

// Why a typed user ID is refused (blank, or a single character), or an empty text when it is taken.
QString userIdProblem(const QString& who);
// Why the ID of a user being added is refused: userIdProblem, then what no ID edit lets anybody type
// (a control character, a blank first character, more than 3 characters: UserIdInputProblem). Empty
// when it is taken.
QString newUserIdProblem(const QString& who);
// Why a typed full name is refused (a control character such as a line break, more than 20
// characters: FullNameProblem), or an empty text when it is taken.
QString fullNameProblem(const QString& fullName);

// Why the two typed passwords are refused, and which edit gets the focus (1 or 2); the second edit
// is emptied when they differ. An empty warning means they are accepted.
struct PasswordProblem {
    QString warning;
    int focusEdit = 0;
    bool clearSecond = false;
};
PasswordProblem passwordProblem(const QString& first, const QString& second);

// Stores the user record being added (insert state) or modified (edit state) and writes its journal
// entries: the addition (action 2), or the field changes of "Fullname" and "Password" (action 0).
// The write and its entries are one unit: either both are stored or neither is. When storing fails,
// the table keeps (or is put back into) the same edit or insert state with the typed values, ready for
// another try (unless the record cannot be found again: then it stays in browse state and error says
// so), and the status says what failed:
//  - WriteFailed: the engine refused the record itself (above all a user ID that another user has);
//  - JournalFailed: the change journal (merge.db) could not record the change: it is read-only,
//    damaged, or refused the entry; the write was undone with it;
//  - DirectoryFailed: no file can be made in the data directory, which every change needs there.
// error holds the cause in words (the engine's message, or what the check of the file or directory
// found).
struct StoreResult {
    enum Status { Stored, WriteFailed, JournalFailed, DirectoryFailed };
    Status status = Stored;
    QString error;
    bool heldElsewhere = false;  // the engine said a table or record is held by another program or workstation
};
StoreResult storeUser(tables::Table& userPref);

// The warning that tells the administrator why storeUser did not store the user (empty for Stored):
// an added user's ID in use (the engine's cause is then worth showing beside it), a modified user
// that could not be written (its ID cannot be the cause there), a change that the journal could not
// record, or a data directory where no file can be made.
QString storeProblemText(const StoreResult& result, bool modifying);

}  // namespace users
