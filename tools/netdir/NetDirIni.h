#pragma once
// Reading and writing "NETDIR.INI", the settings file beside the programs that records the shared
// network control directory: section "Options", key "NetDir".

#include <QString>

namespace netdir {

inline constexpr const char* kIniFileName = "NETDIR.INI";

// The recorded directory, or an empty text when the file, the section or the key is missing.
QString ReadNetDir(const QString& programDir);

// Records the directory, replacing any earlier value and keeping the file's other settings. Returns
// false with a reason in *error when the file cannot be written.
bool WriteNetDir(const QString& programDir, const QString& directory, QString* error);

}  // namespace netdir
