#pragma once
// The installation's two table passwords live in a settings file of the installation, never in the
// program: "kelsom-passwords.ini" in the program's directory, section [Passwords], keys "Primary" (the
// seven-letter one, registered first) and "Secondary" (the six-letter one). The file holds secrets, so
// it is only accepted when no one but its owner may read or write it (mode 0600 or 0400).

#include <QString>

namespace tables {

inline constexpr const char* kPasswordSettingsFile = "kelsom-passwords.ini";

struct PasswordSettings {
    QString primary;
    QString secondary;
    QString error;  // empty when the settings were read; else why not, fit to show the administrator
    bool ok() const { return error.isEmpty(); }
};

// Reads the settings file; refuses a missing file, one that others may read or write, and one
// without both passwords. Nothing read here is ever logged.
PasswordSettings ReadPasswordSettings(const QString& path);

// Writes the settings file with mode 0600 (created with that mode, never readable by others even
// for a moment). Returns false when it cannot be written.
bool WritePasswordSettings(const QString& path, const QString& primary, const QString& secondary);

}  // namespace tables
