// users delete: Kelsom's Delete. The same flow as the window's: the in-use test of CONTACT.DB, the
// contact table held exclusively for the whole deletion, the journal entry of the user record's
// deletion with the deletion as one unit, then the user's records in the six per-user tables.

#include <memory>
#include <vector>

#include "Command.h"
#include "ExitCode.h"
#include "Invocation.h"
#include "PasswordInput.h"
#include "UserListing.h"
#include "tables/Table.h"
#include "users/DeleteUser.h"

namespace {

int run(ctl::Invocation& call) {
    const bool yes = call.isSet(QStringLiteral("yes"));
    if (!yes && !ctl::stdinIsTerminal())
        throw ctl::BadCommandLine(
            QStringLiteral("users delete needs --yes when standard input is not a terminal: nobody is there to ask."));

    tables::Session& session = call.session();
    auto table = [&session](const char* name) {
        return std::make_unique<tables::Table>(ctl::kAlias, QLatin1String(name), QString(), session);
    };
    const auto userPref = table("USERPREF.DB");
    const auto contact = table("CONTACT.DB");
    // The six per-user tables, in the order of the main window's deletion.
    std::vector<std::unique_ptr<tables::Table>> owned;
    QList<tables::Table*> userTables;
    for (const char* name : {"USERDB.DB", "PERM.DB", "holiday.DB", "inout.DB", "marks.DB", "userson.DB"}) {
        owned.push_back(table(name));
        userTables.append(owned.back().get());
    }

    userPref->Open();
    const QString who = ctl::userIdArgument(call.argument(0));
    ctl::findUser(*userPref, who);

    const QString expectedQuestion = QStringLiteral("Really delete user \"%1\"?").arg(who);
    const users::DeleteResult result =
        users::deleteSelectedUser(*contact, *userPref, userTables, [&](const QString& question) {
            // Only the user named on the command line is ever deleted.
            if (question != expectedQuestion)
                return false;
            if (yes)
                return true;
            call.err() << question << " [y/N] ";
            call.err().flush();
            const QString answer = ctl::readAnswer().trimmed().toLower();
            return answer == QLatin1String("y") || answer == QLatin1String("yes");
        });

    switch (result.status) {
        case users::DeleteResult::ContactInUse:
            throw ctl::Refusal(users::kContactInUse, ctl::kTableInUse);
        case users::DeleteResult::NoUser:
            throw ctl::Refusal(QStringLiteral("There is no user \"%1\".").arg(who));
        case users::DeleteResult::Declined:
            throw ctl::Refusal(QStringLiteral("User \"%1\" was not deleted.").arg(who));
        case users::DeleteResult::Failed:
            throw ctl::Refusal(result.error, ctl::exitCodeOfFailure(result.heldElsewhere));
        case users::DeleteResult::Deleted:
            break;
    }
    if (!result.error.isEmpty())
        call.warn(result.error);  // deleted; the contact table could not be opened again afterwards
    ctl::RecordWriter writer(call.format(), call.out(), {{QStringLiteral("who"), QStringLiteral("Deleted user")}},
                             ctl::Shape::One);
    writer.add({result.userId});
    writer.finish();
    call.note(users::kUserDeleted);
    return ctl::kDone;
}

const ctl::CommandRegistration registration({
    .words = {QStringLiteral("users"), QStringLiteral("delete")},
    .arguments = {QStringLiteral("ID")},
    .summary = QStringLiteral("Deletes a user and the user's per-user records (as Kelsom's Delete)."),
    .description = QStringLiteral(
        "ID is the user ID, taken in upper case as Kelsom's ID boxes take it. Only while nobody has CONTACT.DB open: the\n"
        "table is held exclusively for the whole deletion. Contacts, events, marketing steps and actions\n"
        "keep the deleted ID; hand them over with replace. Without --yes the question is asked on the\n"
        "terminal."),
    .options = {QCommandLineOption(QStringLiteral("yes"),
                                   QStringLiteral("Answers Yes to \"Really delete user ...?\"."))},
    .run = run,
});

}  // namespace
