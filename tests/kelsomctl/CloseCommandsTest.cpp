// sweep and backup through kelsomctl: the same records and journal entries as the main window's close
// on a twin installation (the new records' keys are random, so they are compared without them), the
// same backup folder and files, the output in each format, and the refusals and held tables.

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

#include "KelsomctlSupport.h"
#include "common/Backup.h"

namespace {

using CloseCommands = OnBothBackends<KelsomctlTest>;
using CloseCommandsFiles = KelsomctlTest;

// The records without their twinfoldno, which NewTwinfoldKey makes at random.
QList<QVariantMap> withoutKeys(QList<QVariantMap> records) {
    for (QVariantMap& record : records) record.remove("twinfoldno");
    return records;
}

// Journal entries of added records name them by their random key: compare the rest, and check that
// each names a record of its table.
void expectSameJournal(TestInstallation& byCtl, TestInstallation& byWindow) {
    const QList<QVariantMap> ctlRows = journalRows(byCtl.session);
    const QList<QVariantMap> windowRows = journalRows(byWindow.session);
    ASSERT_EQ(ctlRows.size(), windowRows.size());
    for (int i = 0; i < ctlRows.size(); ++i) {
        QVariantMap a = ctlRows[i];
        QVariantMap b = windowRows[i];
        const QString table = a.value("database").toInt() == 10 ? "PERM.DB" : "USERDB.DB";
        EXPECT_TRUE(fieldValues(byCtl.session, table, "twinfoldno").contains(a.value("recno").toString()));
        a.remove("recno");
        b.remove("recno");
        EXPECT_EQ(a, b) << i;
    }
}

TEST_P(CloseCommands, SweepWritesWhatTheWindowsCloseWrites) {
    TestInstallation byCtl(twinOffice(), backend());
    TestInstallation byWindow(twinOffice(), backend());
    const int settingsBefore = readTable(byCtl.session, "USERDB.DB").size();
    const int permissionsBefore = readTable(byCtl.session, "PERM.DB").size();

    const CtlRun run = runKelsomctl(byCtl.root, {"--format", "tsv", "sweep"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    closeMainWindow(byWindow);

    for (const QString table : {"USERDB.DB", "PERM.DB"})
        EXPECT_EQ(withoutKeys(readTable(byCtl.session, table)), withoutKeys(readTable(byWindow.session, table)))
            << table.toStdString();
    expectSameJournal(byCtl, byWindow);
    ASSERT_GT(journalRows(byCtl.session).size(), 0) << "the tiny office lacks records for the sweep to add";

    EXPECT_EQ(run.out, QString("table\tbefore\tafter\nUSERDB.DB\t%1\t%2\nPERM.DB\t%3\t%4\n")
                           .arg(settingsBefore)
                           .arg(readTable(byCtl.session, "USERDB.DB").size())
                           .arg(permissionsBefore)
                           .arg(readTable(byCtl.session, "PERM.DB").size()));
    // A second sweep finds nothing to do.
    const CtlRun again = runKelsomctl(byCtl.root, {"--format", "json", "sweep"});
    const int settings = readTable(byCtl.session, "USERDB.DB").size();
    const int permissions = readTable(byCtl.session, "PERM.DB").size();
    EXPECT_EQ(again.out, QString("[{\"table\":\"USERDB.DB\",\"before\":%1,\"after\":%1},"
                                 "{\"table\":\"PERM.DB\",\"before\":%2,\"after\":%2}]\n")
                             .arg(settings)
                             .arg(permissions));
    const CtlRun text = runKelsomctl(byCtl.root, {"sweep"});
    EXPECT_TRUE(text.out.startsWith("Table      Records before  Records after\nUSERDB.DB  ")) << text.out.toStdString();
}

TEST_P(CloseCommands, BackupCopiesWhatTheWindowsCloseCopies) {
    TestInstallation byCtl(twinOffice(), backend());
    TestInstallation byWindow(twinOffice(), backend());
    const QString folder = BackupFolderName(QDate::currentDate());
    const CtlRun run = runKelsomctl(byCtl.root, {"--format", "json", "backup"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    closeMainWindow(byWindow);

    EXPECT_EQ(byCtl.backupCopies(folder), byWindow.backupCopies(folder));
    EXPECT_EQ(byCtl.backupCopies(folder), (QStringList{"SETTINGS.DB", "USERDB.DB", "USERPREF.DB"}));
    // On the server the copies are the schema of that name.
    const QString path = byCtl.onServer() ? folder : byCtl.dataDir + "/" + folder;
    EXPECT_EQ(run.out, QString("{\"folder\":\"%1\",\"path\":\"%2\"}\n").arg(folder, path));

    const CtlRun tsv = runKelsomctl(byCtl.root, {"--format", "tsv", "backup"});
    EXPECT_EQ(tsv.out, QString("folder\tpath\n%1\t%2\n").arg(folder, path));
    const CtlRun text = runKelsomctl(byCtl.root, {"backup"});
    EXPECT_TRUE(text.out.startsWith("Backup folder  Path\n" + folder + "        " + path))
        << text.out.toStdString();
}

TEST_F(CloseCommandsFiles, ABackupFolderThatCannotBeMadeIsRefused) {
    TestInstallation inst(twinOffice());
    // A file where the day's folder should be: the folder cannot be created.
    const QString folder = inst.dataDir + "/" + BackupFolderName(QDate::currentDate());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const CtlRun run = runKelsomctl(inst.root, {"backup"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              ctlMessage("Could not create backup folder under the DATA folder.  Unable to make temporary backup of "
                         "the userpref.*, userdb.* and settings.* files"));
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(QFileInfo(folder).isFile());
}

TEST_P(CloseCommands, HeldTablesGiveExitCodeThree) {
    TestInstallation inst(twinOffice(), backend());
    const Snapshot before = snapshot(inst.session, {"USERDB.DB", "PERM.DB", "merge"});
    HoldProcess holder(inst.root, "PERM.DB", /*exclusive=*/true);
    ASSERT_TRUE(holder.holding()) << holder.errorText().toStdString();
    const CtlRun run = runKelsomctl(inst.root, {"sweep"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.err.startsWith("kelsomctl: Table PERM.DB is in use")) << run.err.toStdString();
    holder.release();
    EXPECT_EQ(snapshot(inst.session, {"USERDB.DB", "PERM.DB", "merge"}), before);
}

}  // namespace

INSTANTIATE_ON_BOTH_BACKENDS(CloseCommands);
