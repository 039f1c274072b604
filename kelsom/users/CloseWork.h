#pragma once
// The backup of the user tables made as user maintenance ends (the main window's close, or the
// command line's backup): into the day's backup folder of the data directory of the alias QUILLDB.

#include <QString>
#include <functional>

#include "common/Backup.h"

namespace tables {
class Session;
}

namespace users {

// BackupUserTables for today's date and the alias's data directory: closeUserPref runs before the
// user table's files are copied, closeUserDb before the settings table's; warn gets the warning
// about a backup folder that cannot be made (nothing is copied then) and the one naming the copies that
// failed. The engine's errors pass on.
BackupOutcome backupOnClose(tables::Session& session, const std::function<void()>& closeUserPref,
                   const std::function<void()>& closeUserDb, const std::function<void(const QString&)>& warn);

}  // namespace users
