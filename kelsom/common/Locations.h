#pragma once
// Where an installation's files are: the configuration (tables.ini, NETDIR.INI, kelsom-passwords.ini),
// the help file, netdir and the private directory. One look-up for kelsom, kelsomctl and netdir, so the
// three always agree on which file they read and where they write.
//
// Each configuration file is read from the first of these directories that holds it:
//   1. the program's directory (the running program's, or the one kelsomctl is given);
//   2. the administrator's own, $XDG_CONFIG_HOME/kelsom (~/.config/kelsom);
//   3. the workstation's, /etc/kelsom.
// The program's directory counts as the installation's own directory, where Kelsom may also write its
// private directory and netdir a new NETDIR.INI, only when it holds tables.ini: an installation kept in
// one directory (/opt/kelsom, a sample installation) works as it always did, while a program installed
// among others (/usr/bin) writes nothing beside itself.

#include <QString>
#include <QStringList>

class InstallLocations {
public:
    // The places for a program whose directory is programDir, with the administrator's directories
    // taken from the environment (XDG_CONFIG_HOME, XDG_CACHE_HOME, HOME) and the workstation's fixed
    // at build time.
    static InstallLocations forProgram(const QString& programDir);
    // The places for the running program.
    static InstallLocations forThisProgram();

    QString programDir;
    QString userConfigDir;    // ~/.config/kelsom
    QString systemConfigDir;  // /etc/kelsom
    QString cacheDir;         // ~/.cache/kelsom
    QString dataDir;          // share/kelsom beside the program's bin directory

    // The configuration directories in look-up order.
    QStringList configDirs() const;
    // The file of that name in the first configuration directory that holds it; when none does, where
    // the administrator is told to put it: the program's directory when it is the installation's own,
    // else the workstation's directory.
    QString configFile(const QString& name) const;
    // True when the program's directory holds tables.ini (see above).
    bool programDirIsInstallation() const;

    // The private directory's places, the preferred first: priv/PRkelsom under the program's directory
    // when it is the installation's own, then priv/PRkelsom under the cache directory.
    QStringList privateDirCandidates() const;

    // Where netdir writes NETDIR.INI: where the look-up finds it, unless that is the workstation's
    // file and this user may not change it (then the administrator's own file, which is read first).
    // A new file goes beside the program when its directory is the installation's own, else into the
    // workstation's directory when this user may write there, else into the administrator's own.
    QString netDirIniTarget() const;

    // The help file: KELSOM.HLP in the program's directory, else in the data directory.
    QString helpFile() const;
    // netdir: beside the program.
    QString netDirProgram() const;
};

// True when this user may create or change files in dir, or create dir (its nearest existing parent
// is writable).
bool CanWriteInto(const QString& dir);
