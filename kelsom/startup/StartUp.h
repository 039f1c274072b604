#pragma once
// Preparing the table-engine session before the first table opens: the network control directory,
// this run's private directory and the installation's two table passwords.

#include <QString>
#include <functional>

namespace tables {
class Session;
}

namespace startup {

// Whether the installation's tables (the alias QUILLDB of programDir/tables.ini) live on a database
// server: such an installation needs no network control directory (NETDIR.INI, netdir) and no table
// passwords. False when tables.ini cannot be read or does not define the alias; settings that do not
// hold together count as a server's, so that the first table to open tells what is wrong with them.
bool InstallationOnServer(const QString& programDir);

// "priv/PRkelsom" directly under the program's directory.
QString PrivateDirectoryPath(const QString& programDir);

// Gives the session the network control directory, creates and sets the private directory (one
// warning when it cannot be created), points the session at programDir/tables.ini and registers the
// two table passwords from the installation's password settings, the seven-letter one first (one
// warning when they cannot be read). An installation on a database server gets neither the network
// control directory nor the passwords. Every warning goes through warn.
void PrepareSession(tables::Session& session, const QString& programDir, const QString& netDir,
                    const std::function<void(const QString&)>& warn);

}  // namespace startup
