/*
 * Prepares the table-engine session at start-up. It decides whether the installation's QUILLDB
 * alias lives on a database server, then points the session at tables.ini, the network directory
 * (file-based installations only) and a private directory. For file-based installations it also
 * adds the table passwords. The private directory is the first candidate that can be created and
 * written.
 */
#include "StartUp.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include "common/Locations.h"
#include "tables/EngineError.h"
#include "tables/PasswordSettings.h"
#include "tables/Session.h"

namespace startup {

namespace {

// Creates the private directory and its missing parents for this user alone (0700, whatever the
// umask): its scratch files are nobody else's. Directories that exist already are left as they are.
void makePrivateDirectory(const QString& path) {
    QStringList missing;
    // This walks up from the path to the first existing ancestor, collecting the missing levels
    // top-down. With /home/u existing, /home/u/a/b gives /home/u/a, then /home/u/a/b.
    for (QString dir = QDir::cleanPath(path); !QFileInfo::exists(dir); dir = QFileInfo(dir).path()) {
        missing.prepend(dir);
        // At the root, path() returns the path itself, so the walk stops there.
        if (QFileInfo(dir).path() == dir)
            break;
    }
    for (const QString& dir : missing) {
        const QByteArray name = QFile::encodeName(dir);
        // A failed level ends the work, since its children could not be created under it.
        if (::mkdir(name.constData(), 0700) != 0)
            return;
        ::chmod(name.constData(), 0700);
    }
}

}  // namespace

bool InstallationOnServer(const InstallLocations& places) {
    // A separate probe session is used, so asking leaves the program's own session unchanged.
    tables::Session probe;
    probe.SetConfigFile(places.configFile(QStringLiteral("tables.ini")));
    QStringList lines;
    try {
        lines = probe.GetAliasParams(QStringLiteral("QUILLDB"));
    } catch (const tables::EngineError&) {
        // An alias whose parameters cannot be read counts as not on a server.
        return false;
    }
    try {
        return probe.OnServer(QStringLiteral("QUILLDB"));
    } catch (const tables::EngineError&) {
        // When the engine cannot answer, any DRIVER= line in the alias parameters marks a server
        // alias, whatever its case and leading spaces.
        return !lines.filter(QRegularExpression(QStringLiteral("^\\s*DRIVER\\s*="),
                                                QRegularExpression::CaseInsensitiveOption))
                    .isEmpty();
    }
}

bool InstallationOnServer(const QString& programDir) {
    return InstallationOnServer(InstallLocations::forProgram(programDir));
}

QString CreatePrivateDirectory(const InstallLocations& places, bool& created) {
    const QStringList candidates = places.privateDirCandidates();
    for (const QString& dir : candidates) {
        makePrivateDirectory(dir);
        // The check comes after the attempt, so a writable directory that already existed also
        // counts.
        if (QFileInfo(dir).isDir() && QFileInfo(dir).isWritable()) {
            created = true;
            return dir;
        }
    }
    created = false;
    // With no usable candidate the first one is still returned, for the warning and the session;
    // an empty candidate list gives an empty path.
    return candidates.value(0);
}

void PrepareSession(tables::Session& session, const InstallLocations& places, const QString& netDir,
                    const std::function<void(const QString&)>& warn) {
    session.SetConfigFile(places.configFile(QStringLiteral("tables.ini")));
    const bool onServer = InstallationOnServer(places);
    if (!onServer)
        session.SetNetFileDir(netDir);

    bool created = false;
    const QString privateDir = CreatePrivateDirectory(places, created);
    if (!created) warn(QStringLiteral("Could not create the private directory ") + privateDir);
    // The private directory is set even when it could not be created, after the warning.
    session.SetPrivateDir(privateDir);
    if (onServer)
        return;  // the server keeps its tables: no table passwords

    const tables::PasswordSettings passwords =
        tables::ReadPasswordSettings(places.configFile(QString::fromLatin1(tables::kPasswordSettingsFile)));
    if (!passwords.ok()) {
        warn(passwords.error);
        return;
    }
    // The passwords are added only when the settings were read; on failure the session runs
    // without any.
    session.AddPassword(passwords.primary);
    session.AddPassword(passwords.secondary);
}

void PrepareSession(tables::Session& session, const QString& programDir, const QString& netDir,
                    const std::function<void(const QString&)>& warn) {
    PrepareSession(session, InstallLocations::forProgram(programDir), netDir, warn);
}

}  // namespace startup
