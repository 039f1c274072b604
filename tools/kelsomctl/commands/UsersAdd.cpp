// users add: Kelsom's Add, with the user dialog's checks and messages. The new record is made and
// stored by the same flow as the dialog's (every logical true, the new user's preferences, the record
// and its journal entry as one unit); the password comes from standard input.

#include "Command.h"
#include "ExitCode.h"
#include "Invocation.h"
#include "PasswordInput.h"
#include "UserListing.h"
#include "common/TypedInput.h"
#include "tables/Table.h"
#include "users/UserRecords.h"

namespace {

int run(ctl::Invocation& call) {
    if (!call.isSet(QStringLiteral("name")))
        throw ctl::BadCommandLine(QStringLiteral("users add needs the full name: --name NAME."));
    const QString who = TypedUserId(call.argument(0));
    if (const QString problem = users::newUserIdProblem(who); !problem.isEmpty())
        throw ctl::Refusal(problem);
    const QString fullName = ctl::checkedFullName(call.value(QStringLiteral("name")));
    const bool withPassword = !call.isSet(QStringLiteral("no-password"));

    tables::Table userPref(ctl::kAlias, QStringLiteral("USERPREF.DB"), QString(), call.session());
    userPref.Open();
    // Told before the password is typed; the store would refuse it with the same message.
    if (userPref.FindKey({who}))
        throw ctl::Refusal(users::kUserIdInUse);
    const QString password = withPassword ? ctl::readNewPassword(call.err()) : QString();

    users::prepareNewUser(userPref);
    userPref.FieldByName(QStringLiteral("Who")).SetAsString(who);
    userPref.FieldByName(QStringLiteral("Fullname")).SetAsString(fullName);
    userPref.FieldByName(QStringLiteral("password")).SetAsString(password);
    // The window makes every new user a supervisor; here that is asked for with --supervisor.
    userPref.FieldByName(QStringLiteral("SuperUser")).SetAsBoolean(call.isSet(QStringLiteral("supervisor")));

    const users::StoreResult stored = users::storeUser(userPref);
    if (stored.status != users::StoreResult::Stored) {
        QString message = users::storeProblemText(stored, false);
        int code = ctl::exitCodeOfFailure(stored.heldElsewhere);
        if (stored.status == users::StoreResult::WriteFailed) {
            // The dialog blames the user ID for every refused write; say what else it was.
            if (stored.error.startsWith(QLatin1String("Key violation")))
                code = ctl::kRefused;
            else
                message += QLatin1Char('\n') + stored.error;
        }
        throw ctl::Refusal(message, code);
    }
    ctl::writeCurrentUser(call, userPref);
    return ctl::kDone;
}

const ctl::CommandRegistration registration({
    .words = {QStringLiteral("users"), QStringLiteral("add")},
    .arguments = {QStringLiteral("ID")},
    .summary = QStringLiteral("Adds a user (as Kelsom's Add); the password is read from standard input."),
    .description = QStringLiteral(
        "ID is the user ID: 2 or 3 characters, taken in upper case (no tab, line break or leading blank).\n"
        "The full name has at most 20 characters and no line break. The password is read from standard\n"
        "input: typed twice without echo on a terminal, else the first line. It is stored in lower case,\n"
        "without trailing blanks, at most 15 characters. The new user has every system permission; the\n"
        "permission and settings records of each database are made by the next sweep (or Kelsom's close)."),
    .options = {QCommandLineOption(QStringLiteral("name"), QStringLiteral("The full name (at most 20 characters)."),
                                   QStringLiteral("NAME")),
                QCommandLineOption(QStringLiteral("supervisor"),
                                   QStringLiteral("The user is a supervisor (full access whatever the permissions).")),
                QCommandLineOption(QStringLiteral("no-password"),
                                   QStringLiteral("Adds the user without a password; nothing is read."))},
    .run = run,
});

}  // namespace
