#include "StartUp.h"

#include <QDir>
#include <QFileInfo>

#include "common/Locations.h"
#include "tables/PasswordSettings.h"
#include "tables/Session.h"

namespace startup {

QString CreatePrivateDirectory(const InstallLocations& places, bool& created) {
    const QStringList candidates = places.privateDirCandidates();
    for (const QString& dir : candidates) {
        QDir().mkpath(dir);
        if (QFileInfo(dir).isDir() && QFileInfo(dir).isWritable()) {
            created = true;
            return dir;
        }
    }
    created = false;
    return candidates.value(0);
}

void PrepareSession(tables::Session& session, const InstallLocations& places, const QString& netDir,
                    const std::function<void(const QString&)>& warn) {
    session.SetConfigFile(places.configFile(QStringLiteral("tables.ini")));
    session.SetNetFileDir(netDir);

    bool created = false;
    const QString privateDir = CreatePrivateDirectory(places, created);
    if (!created) warn(QStringLiteral("Could not create the private directory ") + privateDir);
    session.SetPrivateDir(privateDir);

    const tables::PasswordSettings passwords =
        tables::ReadPasswordSettings(places.configFile(QString::fromLatin1(tables::kPasswordSettingsFile)));
    if (!passwords.ok()) {
        warn(passwords.error);
        return;
    }
    session.AddPassword(passwords.primary);
    session.AddPassword(passwords.secondary);
}

void PrepareSession(tables::Session& session, const QString& programDir, const QString& netDir,
                    const std::function<void(const QString&)>& warn) {
    PrepareSession(session, InstallLocations::forProgram(programDir), netDir, warn);
}

}  // namespace startup
