// perm set: ticks or unticks boxes of a user's permission record of one database (as the database
// permission editor, which first makes every user's missing records) or of the user's system
// permissions (as the system permission editor), then stores them as the editor's OK does: the
// supervisor warning, the record with its journal entry. Prints the record as perm show does.

#include "Command.h"
#include "ExitCode.h"
#include "Invocation.h"
#include "PermissionListing.h"
#include "UserListing.h"
#include "permissions/PermissionModel.h"
#include "permissions/PermissionRecords.h"

namespace {

// Exactly one of --db and --system must be given. Every NAME=value after the ID is parsed against
// the editor's boxes before any record is changed, so an unknown name or bad value refuses the
// command with nothing edited.
int run(ctl::Invocation& call) {
    const QString who = ctl::userIdArgument(call.argument(0));
    // mid(1) drops the user ID. The rest are the settings, which may be several because the
    // registration sets lastRepeats.
    const QStringList settings = call.parser().positionalArguments().mid(1);
    const bool system = call.isSet(QStringLiteral("system"));
    // Equal flags mean both or neither were given, and either case is refused.
    if (system == call.isSet(QStringLiteral("db")))
        throw ctl::BadCommandLine(QStringLiteral("perm set takes either --db CODE or --system."));
    // The columns are those of perm show, so the output matches its listing of the same record.
    ctl::RecordWriter writer(call.format(), call.out(), ctl::permissionColumns());
    if (system) {
        std::unique_ptr<tables::Table> users = ctl::openUser(call, who);
        const perms::FieldRun run = perms::SystemRun(*users);
        const QList<ctl::PermissionBox> boxes = ctl::systemBoxes(*users, run);
        const QList<ctl::BoxSetting> parsed =
            ctl::parseSettings(settings, boxes, QStringLiteral("system permission editor"));
        // If applying, warning or storing throws, a record still in edit mode is cancelled so the
        // edit is not left pending. The exception is then rethrown unchanged.
        try {
            for (const ctl::BoxSetting& setting : parsed) ctl::applySetting(*users, run, setting);
            // The check runs after every setting has been applied, so it sees the final boxes. The
            // warning does not stop the store that follows.
            if (perms::sysSupervisorWarningDue(*users, run))
                ctl::warnSupervisor(call, perms::kSysSupervisorWarning);
            perms::storeShown(*users);
        } catch (...) {
            if (perms::isEditing(*users))
                users->Cancel();
            throw;
        }
        // The record is printed after it is stored, with no database value because these are the
        // system permissions.
        ctl::addPermissionRecords(writer, QVariant(), *users, boxes);
    } else {
        const QString db = ctl::requiredDatabase(call);
        ctl::DatabaseEditor editor = ctl::openDatabaseEditor(call, who, db);
        const QList<ctl::PermissionBox> boxes = ctl::databaseBoxes(*editor.perm, editor.actions);
        const QList<ctl::BoxSetting> parsed =
            ctl::parseSettings(settings, boxes, QStringLiteral("database permission editor"));
        // Preparation comes after parsing, so a bad setting is refused before the editor makes
        // every user's missing records.
        ctl::prepareDatabaseEditor(editor, who, db);
        // The same cancel-and-rethrow as in the system branch keeps a failed store from leaving
        // the permission record in edit mode.
        try {
            for (const ctl::BoxSetting& setting : parsed) ctl::applySetting(*editor.perm, editor.actions, setting);
            ctl::storeDatabaseEditor(call, editor);
        } catch (...) {
            if (perms::isEditing(*editor.perm))
                editor.perm->Cancel();
            throw;
        }
        ctl::addPermissionRecords(writer, db, *editor.perm, boxes);
    }
    writer.finish();
    return ctl::kDone;
}

const ctl::CommandRegistration registration({
    .words = {QStringLiteral("perm"), QStringLiteral("set")},
    .arguments = {QStringLiteral("ID"), QStringLiteral("NAME=true|false...")},
    .summary = QStringLiteral("Ticks or unticks boxes of a user's database or system permissions."),
    .description = QStringLiteral(
        "NAME is a box's caption or field name as perm show lists them (case and surrounding blanks do\n"
        "not matter; quote a caption with blanks). With --db the boxes of the database permission editor\n"
        "for that database (opening it first makes every user's missing permission records, as the\n"
        "editor does); with --system the system permission editor's list and its supervisor box.\n"
        "A supervisor with a permission set to false is warned on standard error; the change is stored."),
    .options = {QCommandLineOption(QStringLiteral("db"), QStringLiteral("The database of the record."),
                                   QStringLiteral("CODE")),
                QCommandLineOption(QStringLiteral("system"), QStringLiteral("The system permissions."))},
    .lastRepeats = true,
    .run = run,
});

}  // namespace
