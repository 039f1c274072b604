// backup: the copy of the user tables that Kelsom makes as it closes, into "backup1" or "backup2" of
// the data directory (alternating by day); on a database server into the schema of that name.

#include "common/Backup.h"
#include "Command.h"
#include "ExitCode.h"
#include "Invocation.h"
#include "UserListing.h"
#include "common/Clock.h"
#include "common/DataPaths.h"
#include "users/CloseWork.h"

namespace {

int run(ctl::Invocation& call) {
    tables::Session& session = call.session();
    // Nothing of the user tables is open here, so there is nothing to close before the copies.
    QString warning;
    const BackupOutcome outcome = users::backupOnClose(
        session, [] {}, [] {}, [&warning](const QString& text) { warning = text; });
    if (outcome.status == BackupOutcome::NoFolder)
        throw ctl::Refusal(warning);  // nothing was copied
    if (outcome.status == BackupOutcome::Incomplete && outcome.copiesMade == 0)
        throw ctl::Refusal(warning, ctl::kEngineError);

    const QString folder = BackupFolderName(ClockNow().date());
    ctl::RecordWriter writer(call.format(), call.out(),
                             {{QStringLiteral("folder"), QStringLiteral("Backup folder")},
                              {QStringLiteral("path"), QStringLiteral("Path")}},
                             ctl::Shape::One);
    // On a database server the copies are the schema of that name, which is all there is to show.
    writer.add({folder, session.OnServer(ctl::kAlias) ? folder : JoinPath(AliasPath(ctl::kAlias, session), folder)});
    writer.finish();
    if (outcome.status == BackupOutcome::Incomplete) {
        // Some copies were made and stand; the ones that failed are named, and their earlier copies stay.
        call.warn(warning);
        return ctl::kDoneInPart;
    }
    return ctl::kDone;
}

const ctl::CommandRegistration registration({
    .words = {QStringLiteral("backup")},
    .summary = QStringLiteral("Copies the user tables into the day's backup folder (as Kelsom does on close)."),
    .description = QStringLiteral(
        "USERPREF.DB, USERDB.DB and SETTINGS.DB go into \"backup1\" (even days) or \"backup2\" (odd days)\n"
        "of the data directory, replacing the copies there; what killed or failed backups left there is\n"
        "removed first; on a database server they go into the schema of that name in its database.\n"
        "Exit code 5 when some copies were made and others failed (named on standard error; their\n"
        "earlier copies stay), 4 when every copy failed, 1 when the folder cannot be made."),
    .run = run,
});

}  // namespace
