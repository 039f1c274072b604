// Preparing the session: where the configuration is looked for, the private directory (under the
// installation's program directory, else in the cache) and the warnings of a start-up that cannot have
// everything it needs.

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "NetDirIni.h"
#include "common/Locations.h"
#include "startup/Getnetdr.h"
#include "startup/StartUp.h"
#include "tables/PasswordSettings.h"
#include "tables/Session.h"

namespace {

void writeFile(const QString& path, const QByteArray& text) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Places in a temporary directory: bin/ the program's, home/config, etc and home/cache.
InstallLocations placesUnder(const QTemporaryDir& root) {
    InstallLocations places;
    places.programDir = root.filePath("bin");
    places.userConfigDir = root.filePath("home/config/kelsom");
    places.systemConfigDir = root.filePath("etc/kelsom");
    places.cacheDir = root.filePath("home/cache/kelsom");
    places.dataDir = root.filePath("share/kelsom");
    return places;
}

TEST(PrepareSession, CreatesAndReusesThePrivateDirectory) {
    QTemporaryDir root;
    const QString programDir = root.filePath("Quill programs/kelsom");  // spaces in the path
    writeFile(programDir + "/tables.ini", "[QUILLDB]\nPATH=data\n");
    ASSERT_TRUE(tables::WritePasswordSettings(QDir(programDir).filePath(tables::kPasswordSettingsFile), "abcdefg",
                                              "abcdef"));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        tables::Session session;
        QStringList warnings;
        startup::PrepareSession(session, programDir, root.path(), [&](const QString& w) { warnings << w; });
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join("; ").toStdString();
        EXPECT_EQ(session.PrivateDir(), programDir + "/priv/PRkelsom");
        EXPECT_TRUE(QFileInfo(programDir + "/priv/PRkelsom").isDir());
        EXPECT_EQ(session.NetFileDir(), root.path());
        EXPECT_EQ(session.ConfigFile(), programDir + "/tables.ini");
    }
}

TEST(PrepareSession, WarnsOnceForEachMissingPieceAndGoesOn) {
    QTemporaryDir root;
    InstallLocations places = placesUnder(root);
    writeFile(places.programDir + "/tables.ini", "[QUILLDB]\nPATH=data\n");
    // Files where the private directory's parents should be: it can be made neither beside the program
    // nor in the cache.
    writeFile(places.programDir + "/priv", "");
    writeFile(places.cacheDir + "/priv", "");
    tables::Session session;
    QStringList warnings;
    startup::PrepareSession(session, places, root.path(), [&](const QString& w) { warnings << w; });
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_EQ(warnings[0], "Could not create the private directory " + places.programDir + "/priv/PRkelsom");
    EXPECT_TRUE(warnings[1].contains("kelsom-passwords.ini")) << warnings[1].toStdString();
    EXPECT_EQ(session.PrivateDir(), places.programDir + "/priv/PRkelsom");  // set all the same
}

// An installation kept in the program's directory writes its private directory there; one that keeps
// its configuration elsewhere (the program among others in /usr/bin), or whose program directory
// cannot take it, writes it into the cache instead.
TEST(PrepareSession, PutsThePrivateDirectoryBesideTheProgramOnlyForAnInstallationKeptThere) {
    struct Case {
        const char* name;
        bool tablesIniBesideProgram;
        bool blockedBesideProgram;
        const char* expected;  // under the temporary root
    };
    const Case cases[] = {
        {"installation directory", true, false, "bin/priv/PRkelsom"},
        {"configuration elsewhere", false, false, "home/cache/kelsom/priv/PRkelsom"},
        {"program directory cannot take it", true, true, "home/cache/kelsom/priv/PRkelsom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        InstallLocations places = placesUnder(root);
        ASSERT_TRUE(QDir().mkpath(places.programDir));
        writeFile((c.tablesIniBesideProgram ? places.programDir : places.systemConfigDir) + "/tables.ini",
                  "[QUILLDB]\nPATH=/srv/quill\n");
        if (c.blockedBesideProgram)
            writeFile(places.programDir + "/priv", "");
        ASSERT_TRUE(QDir().mkpath(places.userConfigDir));
        ASSERT_TRUE(tables::WritePasswordSettings(places.userConfigDir + "/" + tables::kPasswordSettingsFile,
                                                  "abcdefg", "abcdef"));
        tables::Session session;
        QStringList warnings;
        startup::PrepareSession(session, places, root.path(), [&](const QString& w) { warnings << w; });
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join("; ").toStdString();
        EXPECT_EQ(session.PrivateDir(), root.filePath(c.expected));
        EXPECT_TRUE(QFileInfo(root.filePath(c.expected)).isDir());
        EXPECT_EQ(session.ConfigFile(),
                  (c.tablesIniBesideProgram ? places.programDir : places.systemConfigDir) + "/tables.ini");
        if (!c.tablesIniBesideProgram) {
            EXPECT_FALSE(QFileInfo::exists(places.programDir + "/priv"));  // nothing written beside the program
        }
    }
}

// Each file is read from the first directory that holds it: the program's, the administrator's own,
// the workstation's; the help file from the data directory when none lies beside the program.
TEST(InstallLocations, ReadsEachFileFromTheFirstDirectoryThatHoldsIt) {
    QTemporaryDir root;
    const InstallLocations places = placesUnder(root);
    writeFile(places.programDir + "/NETDIR.INI", "");
    writeFile(places.userConfigDir + "/NETDIR.INI", "");
    writeFile(places.userConfigDir + "/kelsom-passwords.ini", "");
    writeFile(places.systemConfigDir + "/kelsom-passwords.ini", "");
    writeFile(places.systemConfigDir + "/tables.ini", "");
    writeFile(places.dataDir + "/KELSOM.HLP", "");
    EXPECT_EQ(places.configFile("NETDIR.INI"), places.programDir + "/NETDIR.INI");
    EXPECT_EQ(places.configFile("kelsom-passwords.ini"), places.userConfigDir + "/kelsom-passwords.ini");
    EXPECT_EQ(places.configFile("tables.ini"), places.systemConfigDir + "/tables.ini");
    // A file found nowhere is named where the administrator is told to put it.
    EXPECT_EQ(places.configFile("missing.ini"), places.systemConfigDir + "/missing.ini");
    EXPECT_EQ(places.helpFile(), places.dataDir + "/KELSOM.HLP");
    writeFile(places.programDir + "/KELSOM.HLP", "");
    EXPECT_EQ(places.helpFile(), places.programDir + "/KELSOM.HLP");
    EXPECT_EQ(places.netDirProgram(), places.programDir + "/netdir");
}

// netdir writes the file that the programs then read (making its directory when it is new).
TEST(InstallLocations, NetdirWritesTheFileThatIsReadNext) {
    enum class System { Writable, ReadOnlyFile, Unreachable };
    struct Case {
        const char* name;
        QStringList existing;  // NETDIR.INI in these directories (bin, user, system)
        bool tablesIniBesideProgram;
        System system;
        const char* expected;
    };
    const Case cases[] = {
        {"installation directory, no file yet", {}, true, System::Writable, "bin"},
        {"administrator's own file", {"user", "system"}, false, System::Writable, "user"},
        {"workstation's file", {"system"}, false, System::Writable, "system"},
        {"workstation's file this user may not change", {"system"}, false, System::ReadOnlyFile, "user"},
        {"no file, workstation's directory writable", {}, false, System::Writable, "system"},
        {"no file, workstation's directory not writable", {}, false, System::Unreachable, "user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.system == System::ReadOnlyFile && ::geteuid() == 0)
            continue;  // root may write any file: there is no read-only file to show
        QTemporaryDir root;
        InstallLocations places = placesUnder(root);
        if (c.system == System::Unreachable) {
            // Beneath a file: nobody, not even root, may make that directory or write into it.
            writeFile(root.filePath("etc"), "");
        }
        const QMap<QString, QString> dirs{{"bin", places.programDir},
                                          {"user", places.userConfigDir},
                                          {"system", places.systemConfigDir}};
        for (const QString& where : c.existing) writeFile(dirs[where] + "/NETDIR.INI", "");
        if (c.system == System::ReadOnlyFile) {
            ASSERT_TRUE(QFile::setPermissions(places.systemConfigDir + "/NETDIR.INI", QFile::ReadOwner));
        }
        if (c.tablesIniBesideProgram)
            writeFile(places.programDir + "/tables.ini", "");
        const QString target = places.netDirIniTarget();
        EXPECT_EQ(target, dirs[c.expected] + "/NETDIR.INI");
        QString error;
        ASSERT_TRUE(netdir::WriteNetDir(target, "/srv/quill/netctl", &error)) << error.toStdString();
        EXPECT_EQ(places.configFile("NETDIR.INI"), target);
        QString directory;
        startup::NetDirPrompt noQuestion{[](const QString&) { return false; }, [](const QString&) {}};
        EXPECT_TRUE(startup::CheckNetDir(places, directory, noQuestion));
        EXPECT_EQ(directory, "/srv/quill/netctl");
    }
}

TEST(PrepareSession, RefusesPasswordSettingsOthersMayRead) {
    QTemporaryDir programDir;
    const QString path = programDir.filePath(tables::kPasswordSettingsFile);
    ASSERT_TRUE(tables::WritePasswordSettings(path, "abcdefg", "abcdef"));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    tables::Session session;
    QStringList warnings;
    startup::PrepareSession(session, programDir.path(), programDir.path(), [&](const QString& w) { warnings << w; });
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains("chmod 600"));
    EXPECT_FALSE(warnings[0].contains("abcdef"));  // never shows a password
}

}  // namespace

namespace {

TEST(PrepareSession, AnInstallationOnADatabaseServerNeedsNoNetworkControlDirectoryNorPasswords) {
    struct Case {
        const char* ini;
        bool onServer;
    } cases[] = {
        {"[QUILLDB]\nDRIVER=POSTGRES\nCONNINFO=service=quill\n", true},
        {"[quilldb]\ndriver=postgres\nconninfo=host=db1 dbname=quill\nschema=office\n", true},
        {"[QUILLDB]\nDRIVER=POSTGRES\n", true},  // incomplete: the first table to open says what is missing
        {"[QUILLDB]\nPATH=/srv/quill/data\n", false},
        {"[OTHER]\nDRIVER=POSTGRES\nCONNINFO=service=quill\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        QTemporaryDir programDir;
        QFile ini(programDir.filePath("tables.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(c.ini);
        ini.close();
        EXPECT_EQ(startup::InstallationOnServer(programDir.path()), c.onServer);
        tables::Session session;
        QStringList warnings;
        startup::PrepareSession(session, programDir.path(), "/srv/netctl", [&](const QString& w) { warnings << w; });
        if (c.onServer) {
            // No NETDIR.INI and no password settings here, and nothing to warn about.
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join("; ").toStdString();
            EXPECT_TRUE(session.NetFileDir().isEmpty());
        } else {
            EXPECT_EQ(warnings.size(), 1);  // the missing password settings
        }
    }
}

}  // namespace
