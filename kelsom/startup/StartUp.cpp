#include "StartUp.h"

#include <QDir>
#include <QFileInfo>

#include "tables/PasswordSettings.h"
#include "tables/Session.h"

namespace startup {

QString PrivateDirectoryPath(const QString& programDir) {
    QString path = programDir;
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path + QStringLiteral("priv/PRkelsom");
}

void PrepareSession(tables::Session& session, const QString& programDir, const QString& netDir,
                    const std::function<void(const QString&)>& warn) {
    session.SetConfigFile(QDir(programDir).filePath(QStringLiteral("tables.ini")));
    session.SetNetFileDir(netDir);

    const QString privateDir = PrivateDirectoryPath(programDir);
    QDir().mkpath(privateDir);
    if (!QFileInfo(privateDir).isDir()) warn(QStringLiteral("Could not create the private directory ") + privateDir);
    session.SetPrivateDir(privateDir);

    const tables::PasswordSettings passwords =
        tables::ReadPasswordSettings(QDir(programDir).filePath(QString::fromLatin1(tables::kPasswordSettingsFile)));
    if (!passwords.ok()) {
        warn(passwords.error);
        return;
    }
    session.AddPassword(passwords.primary);
    session.AddPassword(passwords.secondary);
}

}  // namespace startup
