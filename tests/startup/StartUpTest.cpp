// Preparing the session: the private directory under the program's directory and the warnings of a
// start-up that cannot have everything it needs.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "startup/StartUp.h"
#include "tables/PasswordSettings.h"
#include "tables/Session.h"

namespace {

TEST(PrepareSession, CreatesAndReusesThePrivateDirectory) {
    QTemporaryDir root;
    const QString programDir = root.filePath("Quill programs/kelsom");  // spaces in the path
    ASSERT_TRUE(QDir().mkpath(programDir));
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
    QTemporaryDir programDir;
    // A file where the private directory's parent should be: the directory cannot be made.
    QFile blocker(programDir.filePath("priv"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    tables::Session session;
    QStringList warnings;
    startup::PrepareSession(session, programDir.path(), programDir.path(), [&](const QString& w) { warnings << w; });
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_EQ(warnings[0], "Could not create the private directory " + programDir.path() + "/priv/PRkelsom");
    EXPECT_TRUE(warnings[1].contains("kelsom-passwords.ini")) << warnings[1].toStdString();
    EXPECT_EQ(session.PrivateDir(), programDir.path() + "/priv/PRkelsom");  // set all the same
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
