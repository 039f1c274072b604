// perm show: one user's permissions as the two editors show them: the record of each database (or of
// the one given), then the system permissions, each box by page, caption and field name. Only reads:
// a database the user has no record for yet (made when the database editor opens) is left out.

#include "Command.h"
#include "ExitCode.h"
#include "Invocation.h"
#include "PermissionListing.h"
#include "UserListing.h"
#include "permissions/PermissionFields.h"

namespace {

// --db and --system exclude each other. With neither, every database's record and then the system
// permissions are listed. With --db only that database's record is listed; with --system only the
// system permissions.
int run(ctl::Invocation& call) {
    const QString who = ctl::userIdArgument(call.argument(0));
    const bool oneDatabase = call.isSet(QStringLiteral("db"));
    const bool systemOnly = call.isSet(QStringLiteral("system"));
    if (oneDatabase && systemOnly)
        throw ctl::BadCommandLine(QStringLiteral("perm show takes --db or --system, not both."));
    const QString db = oneDatabase ? ctl::requiredDatabase(call) : QString();

    // The user's record is opened in every case, even when only a database record is printed.
    std::unique_ptr<tables::Table> users = ctl::openUser(call, who);
    ctl::RecordWriter writer(call.format(), call.out(), ctl::permissionColumns());
    if (!systemOnly) {
        tables::Table perm(ctl::kAlias, QStringLiteral("Perm.DB"), QString(), call.session());
        perm.Open();
        // The boxes come from Perm.DB's fields, so they are built once and reused for every
        // database.
        const QList<ctl::PermissionBox> boxes = ctl::databaseBoxes(perm, perms::ActionRun(perm));
        tables::Table databases(ctl::kAlias, QStringLiteral("Database.DB"), QString(), call.session());
        databases.Open();
        // known tracks whether the --db code exists in Database.DB, not whether the user has a
        // record for it.
        bool known = false;
        // Output follows the order in which Database.DB is read.
        for (databases.First(); !databases.Eof(); databases.Next()) {
            const QString code = databases.FieldByName(QStringLiteral("DB")).AsString();
            if (oneDatabase && code != db)
                continue;
            known = true;
            // The key is the pair of database code and user ID. A database without this user's
            // record is skipped silently, since only the editor makes missing records.
            if (perm.FindKey({code, who}))
                ctl::addPermissionRecords(writer, code, perm, boxes);
        }
        // An example: --db ABC with no ABC in Database.DB is refused, while an existing ABC
        // without the user's record prints nothing and succeeds.
        if (oneDatabase && !known)
            throw ctl::Refusal(QStringLiteral("There is no database \"%1\".").arg(db));
    }
    // This is skipped only for --db. With --system the loop above is skipped, so this is the only
    // output.
    if (!oneDatabase)
        ctl::addPermissionRecords(writer, QVariant(), *users, ctl::systemBoxes(*users, perms::SystemRun(*users)));
    writer.finish();
    return ctl::kDone;
}

const ctl::CommandRegistration registration({
    .words = {QStringLiteral("perm"), QStringLiteral("show")},
    .arguments = {QStringLiteral("ID")},
    .summary = QStringLiteral("A user's permissions in each database and system permissions."),
    .description = QStringLiteral(
        "One record per box of the database permission editor (pages Data, Visible Tabs, Actions) for\n"
        "each database the user has a record for, then one per system permission and the supervisor\n"
        "box (page System). Contacts' view right has no box in the editor and shows without a caption.\n"
        "perm set takes the caption or the field name of a box."),
    .options = {QCommandLineOption(QStringLiteral("db"), QStringLiteral("Only the record of that database."),
                                   QStringLiteral("CODE")),
                QCommandLineOption(QStringLiteral("system"), QStringLiteral("Only the system permissions."))},
    .run = run,
});

}  // namespace
