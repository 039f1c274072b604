// backup: the copy of the user tables that Kelsom makes as it closes, into "backup1" or "backup2" of
// the data directory (alternating by day).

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
    QString refused;
    users::backupOnClose(
        session, [] {}, [] {}, [&refused](const QString& text) { refused = text; });
    if (!refused.isEmpty())
        throw ctl::Refusal(refused);

    const QString folder = BackupFolderName(ClockNow().date());
    ctl::RecordWriter writer(call.format(), call.out(),
                             {{QStringLiteral("folder"), QStringLiteral("Backup folder")},
                              {QStringLiteral("path"), QStringLiteral("Path")}},
                             ctl::Shape::One);
    writer.add({folder, JoinPath(AliasPath(ctl::kAlias, session), folder)});
    writer.finish();
    return ctl::kDone;
}

const ctl::CommandRegistration registration({
    .words = {QStringLiteral("backup")},
    .summary = QStringLiteral("Copies the user tables into the day's backup folder (as Kelsom does on close)."),
    .description = QStringLiteral(
        "USERPREF.DB, USERDB.DB and SETTINGS.DB go into \"backup1\" (even days) or \"backup2\" (odd days)\n"
        "of the data directory, replacing the copies there."),
    .run = run,
});

}  // namespace
