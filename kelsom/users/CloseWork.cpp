/*
 * Runs the close-time backup of the user tables for today's date, in the data directory resolved
 * for the alias QUILLDB, passing the three callbacks through unchanged.
 */
#include "CloseWork.h"

#include "common/Backup.h"
#include "common/Clock.h"
#include "common/DataPaths.h"

namespace users {

BackupOutcome backupOnClose(tables::Session& session, const std::function<void()>& closeUserPref,
                            const std::function<void()>& closeUserDb,
                            const std::function<void(const QString&)>& warn) {
    return BackupUserTables(session, AliasPath(QStringLiteral("QUILLDB"), session), ClockNow().date(), closeUserPref,
                     closeUserDb, warn);
}

}  // namespace users
