// perm copy: the database editor's shortcuts. The user's record of one database is copied over all of
// the user's records (one per database) or over the records of every user of that database, each
// stored with its journal entry. As in the window, the editor has opened first and made every user's
// missing records.

#include "Command.h"
#include "ExitCode.h"
#include "Invocation.h"
#include "PermissionListing.h"
#include "UserListing.h"
#include "permissions/PermissionRecords.h"

namespace {

int run(ctl::Invocation& call) {
    const QString who = ctl::userIdArgument(call.argument(0));
    const bool toDatabases = call.isSet(QStringLiteral("to-all-databases"));
    if (toDatabases == call.isSet(QStringLiteral("to-all-users")))
        throw ctl::BadCommandLine(QStringLiteral("perm copy takes either --to-all-databases or --to-all-users."));
    const QString db = ctl::requiredDatabase(call);

    ctl::DatabaseEditor editor = ctl::openDatabaseEditor(call, who, db);
    ctl::prepareDatabaseEditor(editor, who, db);
    // The shortcut dialog's own two cursors.
    tables::Table source(ctl::kAlias, QStringLiteral("Perm.DB"), QString(), call.session());
    tables::Table target(ctl::kAlias, QStringLiteral("Perm.DB"), QString(), call.session());
    const perms::ShortcutResult result = perms::copyPermissions(
        source, target, db, who,
        toDatabases ? perms::ShortcutScope::AllDatabasesOfUser : perms::ShortcutScope::AllUsersOfDatabase);
    if (!result.sourceFound)
        throw ctl::Refusal(perms::kShortcutNoSource);

    ctl::RecordWriter writer(call.format(), call.out(),
                             {{QStringLiteral("db"), QStringLiteral("Database")},
                              {QStringLiteral("who"), QStringLiteral("Who")},
                              {QStringLiteral("written"), QStringLiteral("Records written")}},
                             ctl::Shape::One);
    writer.add({db, who, result.written});
    writer.finish();
    return ctl::kDone;
}

const ctl::CommandRegistration registration({
    .words = {QStringLiteral("perm"), QStringLiteral("copy")},
    .arguments = {QStringLiteral("ID")},
    .summary = QStringLiteral("Copies a user's permissions of one database (as the editor's Shortcuts)."),
    .description = QStringLiteral(
        "--to-all-databases: over every permission record of the user; --to-all-users: over every user's\n"
        "record of the database. The record copied is rewritten too, as the shortcut does."),
    .options = {QCommandLineOption(QStringLiteral("db"), QStringLiteral("The database of the record to copy."),
                                   QStringLiteral("CODE")),
                QCommandLineOption(QStringLiteral("to-all-databases"),
                                   QStringLiteral("Copy over all of the user's databases.")),
                QCommandLineOption(QStringLiteral("to-all-users"),
                                   QStringLiteral("Copy over all users of the database."))},
    .run = run,
});

}  // namespace
