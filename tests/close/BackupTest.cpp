// The backup made on close: the day's folder by parity, the three tables copied (and openable with the
// installation's passwords), nothing else, and a folder that cannot be made copies nothing.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "TestInstallation.h"
#include "common/Backup.h"
#include "tables/Table.h"

namespace {

TEST(Backup, FolderAlternatesByDay) {
    struct Case {
        QDate day;
        const char* folder;
    };
    const Case cases[] = {
        {QDate(1899, 12, 30), "backup1"},  // day 0
        {QDate(1899, 12, 31), "backup2"},
        {QDate(2024, 3, 13), "backup1"},   // day 45364
        {QDate(2024, 3, 14), "backup2"},
        {QDate(2024, 12, 31), "backup2"},  // 45657: across the year's end the parity goes on
        {QDate(2025, 1, 1), "backup1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(BackupFolderName(c.day), c.folder);
    }
}

TEST(Backup, CopiesTheUserTablesIntoTheDaysFolder) {
    TestInstallation inst;
    QStringList steps;
    QStringList warnings;
    const QDate day(2024, 3, 14);  // odd day: backup2
    // A stale copy of the day before in the same folder is replaced.
    ASSERT_TRUE(QDir().mkpath(inst.dataDir + "/backup2"));
    QFile stale(inst.dataDir + "/backup2/USERPREF.DB");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("old");
    stale.close();
    // Another workstation has the settings table open meanwhile.
    HoldProcess holder(inst.root, "USERDB.DB", false);
    ASSERT_TRUE(holder.holding()) << holder.errorText().toStdString();

    BackupUserTables(
        inst.session, inst.dataDir, day, [&] { steps << "close userpref"; }, [&] { steps << "close userdb"; },
        [&](const QString& w) { warnings << w; });

    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_EQ(steps, (QStringList{"close userpref", "close userdb"}));
    const QDir folder(inst.dataDir + "/backup2");
    EXPECT_EQ(folder.entryList(QDir::Files, QDir::Name), (QStringList{"SETTINGS.DB", "USERDB.DB", "USERPREF.DB"}));
    EXPECT_FALSE(QFileInfo::exists(inst.dataDir + "/backup1"));
    // The copies are tables of their own, protected as the originals, with the same records: a session
    // whose alias points at the backup folder opens them with the installation's passwords.
    QFile config(inst.root + "/backup-tables.ini");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(("[QUILLDB]\nPATH=" + inst.dataDir + "/backup2\n").toUtf8());
    config.close();
    tables::Session copySession;
    quillsim::OpenSession(inst.root, copySession);
    copySession.SetConfigFile(config.fileName());
    for (const char* name : {"USERPREF.DB", "USERDB.DB", "SETTINGS.DB"}) {
        SCOPED_TRACE(name);
        tables::Table original("QUILLDB", name, "", inst.session);
        original.Open();
        tables::Table copied("QUILLDB", name, "", copySession);
        copied.Open();
        EXPECT_EQ(copied.RecordCount(), original.RecordCount());
        EXPECT_GT(copied.RecordCount(), 0);
    }
}

TEST(Backup, AFolderThatCannotBeMadeCopiesNothing) {
    TestInstallation inst;
    const QDate day(2024, 3, 13);  // even day: backup1
    QFile blocker(inst.dataDir + "/backup1");  // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QStringList steps;
    QStringList warnings;
    BackupUserTables(
        inst.session, inst.dataDir, day, [&] { steps << "close userpref"; }, [&] { steps << "close userdb"; },
        [&](const QString& w) { warnings << w; });
    EXPECT_EQ(warnings, QStringList{"Could not create backup folder under the DATA folder.  Unable to make temporary "
                                    "backup of the userpref.*, userdb.* and settings.* files"});
    EXPECT_TRUE(steps.isEmpty());
}

}  // namespace
