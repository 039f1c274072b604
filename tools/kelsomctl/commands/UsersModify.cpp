// users modify: Kelsom's Modify. The full name and the password change through the user dialog's
// flow, which stores the record with its two field-change journal entries ("Fullname", "Password")
// whether or not their values changed.

#include "Command.h"
#include "ExitCode.h"
#include "Invocation.h"
#include "PasswordInput.h"
#include "UserListing.h"
#include "tables/Table.h"
#include "users/UserRecords.h"

namespace {

// Checks the options, finds the user named by ID in USERPREF.DB and reads any new password from
// standard input, then puts the record in edit mode, sets the full name and/or the password and
// stores it through users::storeUser. A failed store cancels the edit if it is still open and ends
// in a refusal; a stored one is written to the output. The password is read before Edit() and the
// name is checked before any table is opened, so a typing mistake or a bad name locks nothing.
int run(ctl::Invocation& call) {
    const bool newPassword = call.isSet(QStringLiteral("password"));
    const bool clearPassword = call.isSet(QStringLiteral("clear-password"));
    if (newPassword && clearPassword)
        throw ctl::BadCommandLine(QStringLiteral("users modify takes --password or --clear-password, not both."));
    const bool newName = call.isSet(QStringLiteral("name"));
    // The name is checked here, before USERPREF.DB is opened, so a bad --name is refused without
    // touching the table.
    const QString fullName = newName ? ctl::checkedFullName(call.value(QStringLiteral("name"))) : QString();

    tables::Table userPref(ctl::kAlias, QStringLiteral("USERPREF.DB"), QString(), call.session());
    userPref.Open();
    const QString who = ctl::userIdArgument(call.argument(0));
    ctl::findUser(userPref, who);
    // Read before the record is locked for editing: nobody else waits while it is typed.
    const QString password = newPassword ? ctl::readNewPassword(call.err()) : QString();

    // Without --name, --password or --clear-password the record is still edited and stored with
    // its values unchanged.
    userPref.Edit();
    if (newName)
        userPref.FieldByName(QStringLiteral("Fullname")).SetAsString(fullName);
    // With --clear-password the password stays an empty QString, so the field is set to "".
    if (newPassword || clearPassword)
        userPref.FieldByName(QStringLiteral("password")).SetAsString(password);
    const users::StoreResult stored = users::storeUser(userPref);
    if (stored.status != users::StoreResult::Stored) {
        // The edit is cancelled only if the record is still in edit mode after the failed store,
        // so the unsaved values are dropped.
        if (userPref.State() == tables::DataSetState::Edit)
            userPref.Cancel();
        throw ctl::Refusal(users::storeProblemText(stored, true), ctl::exitCodeOfFailure(stored.heldElsewhere));
    }
    ctl::writeCurrentUser(call, userPref);
    return ctl::kDone;
}

const ctl::CommandRegistration registration({
    .words = {QStringLiteral("users"), QStringLiteral("modify")},
    .arguments = {QStringLiteral("ID")},
    .summary = QStringLiteral("Changes a user's full name or password (as Kelsom's Modify)."),
    .description = QStringLiteral(
        "ID is the user ID, taken in upper case as Kelsom's ID boxes take it. The user ID itself cannot be changed: delete\n"
        "the user and add the new ID instead."),
    .options = {QCommandLineOption(QStringLiteral("name"), QStringLiteral("The new full name (at most 20 characters)."),
                                   QStringLiteral("NAME")),
                QCommandLineOption(QStringLiteral("password"),
                                   QStringLiteral("Sets a new password, read from standard input as for users add.")),
                QCommandLineOption(QStringLiteral("clear-password"),
                                   QStringLiteral("Stores an empty password (the password dialog's Clear password)."))},
    .run = run,
});

}  // namespace
