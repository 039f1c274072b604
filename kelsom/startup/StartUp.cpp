#include "StartUp.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "common/Locations.h"
#include "tables/PasswordSettings.h"
#include "tables/Session.h"

namespace startup {

namespace {

// Creates the private directory and its missing parents for this user alone (0700, whatever the
// umask): its scratch files are nobody else's. Directories that exist already are left as they are.
void makePrivateDirectory(const QString& path) {
    QStringList missing;
    for (QString dir = QDir::cleanPath(path); !QFileInfo::exists(dir); dir = QFileInfo(dir).path()) {
        missing.prepend(dir);
        if (QFileInfo(dir).path() == dir)
            break;
    }
    for (const QString& dir : missing) {
        const QByteArray name = QFile::encodeName(dir);
        if (::mkdir(name.constData(), 0700) != 0)
            return;
        ::chmod(name.constData(), 0700);
    }
}

}  // namespace

QString CreatePrivateDirectory(const InstallLocations& places, bool& created) {
    const QStringList candidates = places.privateDirCandidates();
    for (const QString& dir : candidates) {
        makePrivateDirectory(dir);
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
