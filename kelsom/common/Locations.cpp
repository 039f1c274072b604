/*
 * Builds an InstallLocations from a program directory and the XDG environment, then answers where
 * each configuration file, the private directory, NETDIR.INI, the help file and netdir lie.
 * Configuration reads and the choice of where NETDIR.INI goes both walk configDirs, so they share
 * one search order. Whether the program directory holds tables.ini decides if anything may be
 * written beside the program. CanWriteInto judges a directory that may not exist yet by its
 * nearest existing ancestor.
 */
#include "Locations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef KELSOM_SYSTEM_CONFIG_DIR
// Build-time defaults; a build that defines these macros first replaces them.
#define KELSOM_SYSTEM_CONFIG_DIR "/etc/kelsom"
#endif
#ifndef KELSOM_DATA_FROM_BIN
#define KELSOM_DATA_FROM_BIN "../share/kelsom"
#endif

namespace {

const QString kTablesIni = QStringLiteral("tables.ini");
const QString kNetDirIni = QStringLiteral("NETDIR.INI");

// An XDG base directory: the variable when it holds an absolute path, else the default under $HOME.
QString baseDir(const char* variable, const QString& underHome) {
    const QString value = qEnvironmentVariable(variable);
    // A relative value is ignored like an unset one, so with HOME=/home/u and XDG_CONFIG_HOME=cfg
    // the result is /home/u/.config.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + underHome);
}

}  // namespace

InstallLocations InstallLocations::forProgram(const QString& programDir) {
    InstallLocations places;
    places.programDir = QDir::cleanPath(programDir);
    places.userConfigDir = baseDir("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/kelsom");
    places.systemConfigDir = QStringLiteral(KELSOM_SYSTEM_CONFIG_DIR);
    places.cacheDir = baseDir("XDG_CACHE_HOME", QStringLiteral(".cache")) + QStringLiteral("/kelsom");
    // With programDir /usr/bin this is /usr/bin/../share/kelsom, cleaned to /usr/share/kelsom.
    places.dataDir = QDir::cleanPath(places.programDir + QLatin1Char('/') + QStringLiteral(KELSOM_DATA_FROM_BIN));
    return places;
}

InstallLocations InstallLocations::forThisProgram() {
    return forProgram(QCoreApplication::applicationDirPath());
}

QStringList InstallLocations::configDirs() const {
    QStringList dirs;
    // Empty entries and repeats are dropped, so a program directory equal to the workstation's
    // directory is searched once.
    for (const QString& dir : {programDir, userConfigDir, systemConfigDir})
        if (!dir.isEmpty() && !dirs.contains(dir))
            dirs << dir;
    return dirs;
}

QString InstallLocations::configFile(const QString& name) const {
    for (const QString& dir : configDirs()) {
        const QString path = QDir(dir).filePath(name);
        if (QFileInfo::exists(path))
            return path;
    }
    // An empty systemConfigDir also falls back to the program directory, so the path returned is
    // never relative to an empty directory.
    return QDir(programDirIsInstallation() || systemConfigDir.isEmpty() ? programDir : systemConfigDir).filePath(name);
}

bool InstallLocations::programDirIsInstallation() const {
    return QFileInfo::exists(QDir(programDir).filePath(kTablesIni));
}

QStringList InstallLocations::privateDirCandidates() const {
    QStringList dirs;
    // The installation's own place comes first; a program outside an installation gets only the
    // cache place.
    if (programDirIsInstallation())
        dirs << QDir(programDir).filePath(QStringLiteral("priv/PRkelsom"));
    if (!cacheDir.isEmpty())
        dirs << QDir(cacheDir).filePath(QStringLiteral("priv/PRkelsom"));
    return dirs;
}

QString InstallLocations::netDirIniTarget() const {
    for (const QString& dir : configDirs()) {
        const QString path = QDir(dir).filePath(kNetDirIni);
        if (!QFileInfo::exists(path))
            continue;
        // The workstation's file is read after the administrator's own: one written there in its place
        // is the one read from then on.
        if (dir == systemConfigDir && !QFileInfo(path).isWritable() && !userConfigDir.isEmpty())
            return QDir(userConfigDir).filePath(kNetDirIni);
        return path;
    }
    // No existing file anywhere: the same preference as the header states for a new file, with
    // writability checked only for the workstation's directory.
    if (programDirIsInstallation())
        return QDir(programDir).filePath(kNetDirIni);
    if (!systemConfigDir.isEmpty() && CanWriteInto(systemConfigDir))
        return QDir(systemConfigDir).filePath(kNetDirIni);
    return QDir(userConfigDir).filePath(kNetDirIni);
}

QString InstallLocations::helpFile() const {
    const QString beside = QDir(programDir).filePath(QStringLiteral("KELSOM.HLP"));
    const QString shared = QDir(dataDir).filePath(QStringLiteral("KELSOM.HLP"));
    // The beside path wins when it exists or when neither exists; the shared one only when it
    // alone exists.
    return QFileInfo::exists(beside) || !QFileInfo::exists(shared) ? beside : shared;
}

QString InstallLocations::netDirProgram() const {
    return QDir(programDir).filePath(QStringLiteral("netdir"));
}

bool CanWriteInto(const QString& dir) {
    QFileInfo info(dir);
    // The nearest directory that exists decides: a missing one is made inside it.
    while (!info.exists()) {
        const QString parent = info.absolutePath();
        // At the filesystem root the parent equals the path itself, which ends the climb instead
        // of looping.
        if (parent == info.absoluteFilePath())
            return false;
        info = QFileInfo(parent);
    }
    // An existing regular file on the path counts as not writable.
    return info.isDir() && info.isWritable();
}
