/*
 * Loads and stores the two table passwords in the ini file's [Passwords] section. Each read result
 * carries either both values or an error text for the administrator. Reading stops at the first
 * failed check, in order: the file exists, group and others have no permission bits, it parses,
 * and both keys are non-empty.
 */
#include "PasswordSettings.h"

#include <sys/stat.h>
#include <QFile>
#include <QFileInfo>

#include "IniFile.h"

namespace tables {

PasswordSettings ReadPasswordSettings(const QString& path) {
    PasswordSettings result;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        result.error = QStringLiteral("The table password settings %1 are missing.").arg(path);
        return result;
    }
    // Any group or other bit fails, whether read, write or execute: mode 0640 is refused, while
    // 0600 and 0400 pass.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        result.error = QStringLiteral(
                           "The table password settings %1 may be read by other users; "
                           "allow only their owner to read them (chmod 600).")
                           .arg(path);
        return result;
    }
    const IniFile settings = IniFile::load(path);
    if (!settings.error().isEmpty()) {
        result.error = QStringLiteral("The table password settings %1 cannot be read.").arg(path);
        return result;
    }
    result.primary = settings.value(QStringLiteral("Passwords"), QStringLiteral("Primary"));
    result.secondary = settings.value(QStringLiteral("Passwords"), QStringLiteral("Secondary"));
    // An empty value counts as absent, so a key set to nothing is refused like a missing one,
    // though the values read stay in the result.
    if (result.primary.isEmpty() || result.secondary.isEmpty())
        result.error =
            QStringLiteral("The table password settings %1 lack the Primary or Secondary password.").arg(path);
    return result;
}

bool WritePasswordSettings(const QString& path, const QString& primary, const QString& secondary) {
    // Other sections of the file stay; the new file is made with owner-only rights from the start, so
    // the secrets are never readable by others, not even for a moment.
    IniFile settings = IniFile::load(path);
    if (!settings.error().isEmpty())
        return false;
    if (!settings.setValue(QStringLiteral("Passwords"), QStringLiteral("Primary"), primary) ||
        !settings.setValue(QStringLiteral("Passwords"), QStringLiteral("Secondary"), secondary))
        return false;
    return settings.save(path, nullptr, 0600);
}

}  // namespace tables
