#pragma once
// Reading and writing "NETDIR.INI", the settings file that records the shared network control
// directory: section "Options", key "NetDir". Which file that is, the installation's look-up decides
// (InstallLocations: configFile to read, netDirIniTarget to write).

#include <QString>

namespace netdir {

inline constexpr const char* kIniFileName = "NETDIR.INI";

// The recorded directory, or an empty text when the file, the section or the key is missing.
QString ReadNetDir(const QString& iniPath);

// Records the directory, replacing any earlier value and keeping the file's other settings. Returns
// false with a reason in *error when the file cannot be written. A missing directory is made first.
bool WriteNetDir(const QString& iniPath, const QString& directory, QString* error);

}  // namespace netdir
