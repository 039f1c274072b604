#pragma once
// The identities that let every workstation find the same lock files, whatever path it mounts the
// shared directories at. The network control directory keeps its own identity (NETCTL.ID); the data
// directory keeps the installation's identity and the identity of the network control directory that
// serves it (DATADIR.ID). Lock files are named from the installation's identity and the table's file
// name without regard to case, so two installations sharing one network control directory stay apart,
// and a data directory opened through another network control directory is refused.

#include <QString>

namespace tables {

inline constexpr const char* kNetDirIdentityFile = "NETCTL.ID";
inline constexpr const char* kDataDirIdentityFile = "DATADIR.ID";

// Reads (making them when missing, so that the first session to use a directory records it) the
// identity of netDir and the record of dataDir, and returns the installation's identity. Raises
// EngineError, naming both directories, when dataDir is recorded as served by another network control
// directory, and when an identity file can be neither read nor made.
QString ShareDataDirectory(const QString& dataDir, const QString& netDir);

}  // namespace tables
