#include "PasswordSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tables {

PasswordSettings ReadPasswordSettings(const QString& path) {
    PasswordSettings result;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        result.error = QStringLiteral("The table password settings %1 are missing.").arg(path);
        return result;
    }
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        result.error = QStringLiteral("The table password settings %1 may be read by other users; "
                                      "allow only their owner to read them (chmod 600).")
                           .arg(path);
        return result;
    }
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        result.error = QStringLiteral("The table password settings %1 cannot be read.").arg(path);
        return result;
    }
    result.primary = settings.value(QStringLiteral("Passwords/Primary")).toString();
    result.secondary = settings.value(QStringLiteral("Passwords/Secondary")).toString();
    if (result.primary.isEmpty() || result.secondary.isEmpty())
        result.error = QStringLiteral("The table password settings %1 lack the Primary or Secondary password.")
                           .arg(path);
    return result;
}

bool WritePasswordSettings(const QString& path, const QString& primary, const QString& secondary) {
    const QByteArray name = QFile::encodeName(path);
    // Create (or truncate) with owner-only rights first, so the secrets are never readable by others.
    int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool modeOk = ::fchmod(fd, 0600) == 0;
    const QByteArray text = "[Passwords]\nPrimary=" + primary.toUtf8() + "\nSecondary=" + secondary.toUtf8() + "\n";
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    const bool synced = ::fsync(fd) == 0;
    return (::close(fd) == 0) && modeOk && written && synced;
}

}  // namespace tables
