#pragma once
// Preparing the table-engine session before the first table opens: the network control directory,
// this run's private directory and the installation's two table passwords.

#include <QString>
#include <functional>

namespace tables {
class Session;
}

namespace startup {

// "priv/PRkelsom" directly under the program's directory.
QString PrivateDirectoryPath(const QString& programDir);

// Gives the session the network control directory, creates and sets the private directory (one
// warning when it cannot be created), points the session at programDir/tables.ini and registers the
// two table passwords from the installation's password settings, the seven-letter one first (one
// warning when they cannot be read). Every warning goes through warn.
void PrepareSession(tables::Session& session, const QString& programDir, const QString& netDir,
                    const std::function<void(const QString&)>& warn);

}  // namespace startup
