#pragma once
// The identities that let every workstation find the same lock files, whatever path it mounts the
// shared directories at. The network control directory keeps its own identity (NETCTL.ID); the data
// directory keeps the installation's identity and the identity and path of the network control
// directory that serves it (DATADIR.ID). Lock files are named from the installation's identity and the
// table's file name without regard to case, so two installations sharing one network control directory
// stay apart, and a data directory opened through another network control directory is refused.
//
// Administrators empty the network control directory of stale lock files while nobody is on, and take
// its NETCTL.ID with them: the directory that DATADIR.ID names is then recognised by its path and gets
// its identity back. A directory that is not the recorded one is refused without a file written into
// it; RecordNetworkControlDirectory makes it the recorded one on purpose (kelsomctl record-netdir).

#include <QString>
#include <QStringList>

namespace tables {

inline constexpr const char* kNetDirIdentityFile = "NETCTL.ID";
inline constexpr const char* kDataDirIdentityFile = "DATADIR.ID";

// Reads the identity of netDir and the record of dataDir, and returns the installation's identity. The
// first session to use the directories records them (NETCTL.ID and DATADIR.ID are made when both are
// missing, DATADIR.ID alone when only it is); a network control directory that lost its NETCTL.ID while
// DATADIR.ID names it gets the recorded identity back. Raises EngineError, saying what to do, when
// dataDir is recorded as served by another network control directory (nothing is written then), and
// when an identity file can be neither read nor made.
QString ShareDataDirectory(const QString& dataDir, const QString& netDir);

// Makes netDir the network control directory recorded for dataDir: NETCTL.ID is made in netDir when
// missing, and DATADIR.ID is rewritten whole (the installation's identity kept) to name it. False, and
// *error says why, when a file cannot be read or written. True without writing when netDir is already
// the recorded one (*alreadyRecorded set).
bool RecordNetworkControlDirectory(const QString& dataDir, const QString& netDir, bool* alreadyRecorded,
                                   QString* error);

// The network control directories where another session may hold the tables of dataDir: netDir and the
// one DATADIR.ID names, where this machine reaches it. For each of them that holds a lock file of the
// installation with a lock on it, one line naming the directory. Empty when nobody holds a table.
QStringList TablesHeldThrough(const QString& dataDir, const QString& netDir);

}  // namespace tables
