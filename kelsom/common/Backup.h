#pragma once
// The copy of the user tables made every time the main window closes: the user table, the per-user
// settings table and the global settings table go into "backup1" or "backup2" of the data directory,
// alternating by day, so the last close of the day before is always kept as well.

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

namespace tables {
class Session;
}

// The files copied, in order: the user table (with its index and memo files where a table store has
// them), the per-user settings table, the global settings table.
QStringList BackupFileNames();

// "backup1" on days whose number since 30 December 1899 is even, "backup2" on odd days.
QString BackupFolderName(const QDate& today);

// How a backup ended.
struct BackupOutcome {
    enum Status {
        Done,        // every file there was copied (a missing one is passed over)
        NoFolder,    // the folder could not be made: nothing was copied
        Incomplete,  // one copy or more failed on the way (named in the warning); copiesMade were made
    };
    Status status = Done;
    int copiesMade = 0;
};

// Creates the day's folder in dataDir with the data directory's access rights (warning and copying
// nothing when it cannot be made, or when dataDir is empty or no directory), removes what earlier
// copies that were killed or failed left there, then copies the files: closeUserPref runs before the
// user table's files, closeUserDb before the settings table's. Table files are copied through the
// engine, which takes a consistent state even while other workstations write; other files are copied
// block by block. Every copy keeps the access rights of its source. A file that is missing or cannot
// be opened is passed over; a copy that fails on the way (a full disk, a write error) is named in one
// warning after the other copies have been made.
BackupOutcome BackupUserTables(tables::Session& session, const QString& dataDir, const QDate& today,
                      const std::function<void()>& closeUserPref, const std::function<void()>& closeUserDb,
                      const std::function<void(const QString&)>& warn);
