#pragma once
// Preparing the table-engine session before the first table opens: the network control directory,
// this run's private directory and the installation's two table passwords.

#include <QString>
#include <functional>

class InstallLocations;

namespace tables {
class Session;
}

namespace startup {

// Whether the installation's tables (the alias QUILLDB of the tables.ini that the look-up finds) live on
// a database server: such an installation needs no network control directory (NETDIR.INI, netdir) and
// no table passwords. False when tables.ini cannot be read or does not define the alias; settings that
// do not hold together count as a server's, so that the first table to open tells what is wrong with them.
bool InstallationOnServer(const InstallLocations& places);
bool InstallationOnServer(const QString& programDir);

// Creates the private directory in the first of its places where that succeeds (priv/PRkelsom under
// the installation's program directory, else under the cache directory) and returns it; when it can be
// created nowhere, returns the first place with created false.
QString CreatePrivateDirectory(const InstallLocations& places, bool& created);

// Gives the session the network control directory, creates and sets the private directory (one
// warning when it cannot be created), points the session at the tables.ini that the look-up finds and
// registers the two table passwords from the installation's password settings, the seven-letter one
// first (one warning when they cannot be read). An installation on a database server gets neither the
// network control directory nor the passwords. Every warning goes through warn.
void PrepareSession(tables::Session& session, const InstallLocations& places, const QString& netDir,
                    const std::function<void(const QString&)>& warn);
// The same for the places of a program in programDir.
void PrepareSession(tables::Session& session, const QString& programDir, const QString& netDir,
                    const std::function<void(const QString&)>& warn);

}  // namespace startup
