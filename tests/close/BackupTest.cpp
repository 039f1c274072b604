// The backup made on close: the day's folder by parity, the three tables copied (and openable with the
// installation's passwords), nothing else, and a folder that cannot be made copies nothing.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>

#include "TestInstallation.h"
#include "common/Backup.h"
#include "common/Utilities.h"
#include "tables/Table.h"

namespace {

TEST(BackupFolder, AlternatesByDay) {
    struct Case {
        QDate day;
        const char* folder;
    };
    const Case cases[] = {
        {QDate(1899, 12, 30), "backup1"},  // day 0
        {QDate(1899, 12, 31), "backup2"},
        {QDate(2024, 3, 13), "backup1"},  // day 45364
        {QDate(2024, 3, 14), "backup2"},
        {QDate(2024, 12, 31), "backup2"},  // 45657: across the year's end the parity goes on
        {QDate(2025, 1, 1), "backup1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(BackupFolderName(c.day), c.folder);
    }
}

using Backup = OnBothBackends<BackendTest>;
using BackupFiles = BackendTest;

TEST_P(Backup, CopiesTheUserTablesIntoTheDaysFolder) {
    TestInstallation inst(TestInstallation::Tiny(), backend());
    QStringList steps;
    QStringList warnings;
    const QDate day(2024, 3, 14);  // odd day: backup2
    // A stale copy of the day before in the same folder is replaced.
    inst.plantBackupCopy("backup2", "USERPREF.DB", TestInstallation::Planted::StaleCopy);
    // Another workstation has the settings table open meanwhile.
    HoldProcess holder(inst.root, "USERDB.DB", false);
    ASSERT_TRUE(holder.holding()) << holder.errorText().toStdString();

    BackupUserTables(
        inst.session, inst.dataDir, day, [&] { steps << "close userpref"; }, [&] { steps << "close userdb"; },
        [&](const QString& w) { warnings << w; });

    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    EXPECT_EQ(steps, (QStringList{"close userpref", "close userdb"}));
    EXPECT_EQ(inst.backupCopies("backup2"), (QStringList{"SETTINGS.DB", "USERDB.DB", "USERPREF.DB"}));
    EXPECT_TRUE(inst.backupCopies("backup1").isEmpty());
    // The copies are tables of their own, protected as the originals, with the same records: a session
    // whose alias names the backup opens them (on a shared directory with the installation's passwords).
    tables::Session copySession;
    quillsim::OpenSession(inst.root, copySession);
    copySession.SetConfigFile(inst.backupConfig("backup2"));
    for (const char* name : {"USERPREF.DB", "USERDB.DB", "SETTINGS.DB"}) {
        SCOPED_TRACE(name);
        tables::Table original("QUILLDB", name, "", inst.session);
        original.Open();
        tables::Table copied("QUILLDB", name, "", copySession);
        copied.Open();
        EXPECT_EQ(copied.RecordCount(), original.RecordCount());
        EXPECT_GT(copied.RecordCount(), 0);
        EXPECT_EQ(copied.FieldCount(), original.FieldCount());
    }
    // A copy put to use again takes new records as its table did, also a table without a key, whose
    // records the server numbers.
    tables::Table settingsCopy("QUILLDB", "SETTINGS.DB", "", copySession);
    settingsCopy.Open();
    settingsCopy.Append();
    settingsCopy.FieldByName("CompanyName").SetAsString("Restored office");
    EXPECT_NO_THROW(settingsCopy.Post());
    EXPECT_EQ(settingsCopy.RecordCount(), 2);
}

// Something that is no table stands where one copy goes: that copy is named in the one message, the
// others are made, and what stood there is left as it was.
TEST_P(Backup, ACopyThatCannotReplaceWhatIsThereIsNamedAndTheOthersAreMade) {
    TestInstallation inst(TestInstallation::Tiny(), backend());
    inst.plantBackupCopy("backup2", "USERDB.DB", TestInstallation::Planted::Obstacle);
    QStringList warnings;
    const BackupOutcome outcome = BackupUserTables(
        inst.session, inst.dataDir, QDate(2024, 3, 14), [] {}, [] {}, [&](const QString& w) { warnings << w; });
    EXPECT_EQ(outcome.status, BackupOutcome::Incomplete);
    EXPECT_EQ(outcome.copiesMade, 2);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(inst.onServer() ? "The backup copy of USERDB.DB could not be made in schema backup2: "
                                                       : "The backup copy of USERDB.DB could not be made in "))
        << warnings[0].toStdString();
    EXPECT_FALSE(warnings[0].contains("USERPREF", Qt::CaseInsensitive)) << warnings[0].toStdString();
    EXPECT_EQ(inst.backupCopies("backup2"), (QStringList{"SETTINGS.DB", "USERPREF.DB"}));
}

INSTANTIATE_ON_BOTH_BACKENDS(Backup);

TEST_F(BackupFiles, AFolderThatCannotBeMadeCopiesNothing) {
    TestInstallation inst;
    const QDate day(2024, 3, 13);              // even day: backup1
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

int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

void runBackup(TestInstallation& inst, const QDate& day, QStringList& warnings) {
    BackupUserTables(
        inst.session, inst.dataDir, day, [] {}, [] {}, [&](const QString& w) { warnings << w; });
}

// The copies are no more open to other users than the tables they copy, whatever the umask says.
TEST_F(BackupFiles, CopiesKeepTheSourcesRights) {
    TestInstallation inst;
    const mode_t oldMask = ::umask(022);
    struct Case {
        const char* file;
        int mode;
    };
    const Case cases[] = {{"USERPREF.DB", 0600}, {"USERDB.DB", 0640}, {"SETTINGS.DB", 0660}};
    for (const Case& c : cases) ASSERT_EQ(::chmod(QFile::encodeName(inst.tablePath(c.file)).constData(), c.mode), 0);
    const QString folder = inst.dataDir + "/backup2";
    ASSERT_TRUE(QDir().mkpath(folder));
    // A copy left by an earlier close with wider rights gets the source's rights too.
    QFile older(folder + "/USERPREF.DB");
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.close();
    ASSERT_EQ(::chmod(QFile::encodeName(older.fileName()).constData(), 0666), 0);
    // A file copied block by block (an index or memo file of a table) keeps its rights as well.
    QFile index(inst.dataDir + "/userpref.px");
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write(QByteArray(5000, 'x'));
    index.close();
    ASSERT_EQ(::chmod(QFile::encodeName(index.fileName()).constData(), 0600), 0);

    QStringList warnings;
    runBackup(inst, QDate(2024, 3, 14), warnings);
    ::umask(oldMask);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(modeOf(folder + "/" + c.file), c.mode);
    }
    EXPECT_EQ(modeOf(folder + "/userpref.px"), 0600);
    EXPECT_EQ(QFileInfo(folder + "/userpref.px").size(), 5000);
}

// Without a data directory no backup folder is made anywhere, above all not in the working directory.
TEST_F(BackupFiles, NoFolderWithoutADataDirectory) {
    TestInstallation inst;
    QTemporaryDir workingDir;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(workingDir.path()));
    struct Case {
        const char* name;
        QString dataDir;
        const char* cause;
    };
    const Case cases[] = {
        {"unknown", "", "The alias QUILLDB names no data directory (PATH)."},
        {"missing", inst.root + "/gone", "does not exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList steps;
        QStringList warnings;
        BackupUserTables(
            inst.session, c.dataDir, QDate(2024, 3, 13), [&] { steps << "close userpref"; },
            [&] { steps << "close userdb"; }, [&](const QString& w) { warnings << w; });
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].startsWith("Could not create backup folder under the DATA folder."));
        EXPECT_TRUE(warnings[0].contains(c.cause)) << warnings[0].toStdString();
        EXPECT_TRUE(steps.isEmpty());
    }
    EXPECT_TRUE(QDir(workingDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(inst.root + "/gone"));
    QDir::setCurrent(previous);
}

// A copy that fails on the way is named, the copy it would have replaced stays whole, and the other
// copies are made. The failure is real: the backup runs in a child process whose files may not grow
// beyond a limit that lies between the sizes of the tables (as a full disk or quota would stop it).
TEST_F(BackupFiles, ACopyThatFailsOnTheWayIsNamedAndTheOthersAreMade) {
    TestInstallation inst;
    QStringList names = {"USERPREF.DB", "USERDB.DB", "SETTINGS.DB"};
    qint64 smallest = -1, largest = 0;
    for (const QString& name : names) {
        const qint64 size = QFileInfo(inst.tablePath(name)).size();
        smallest = smallest < 0 ? size : std::min(smallest, size);
        largest = std::max(largest, size);
    }
    ASSERT_GE(largest - smallest, 4096) << "the sample tables are too alike in size for this test";
    const qint64 limit = smallest + 1024;
    const QString folder = inst.dataDir + "/backup2";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& name : names) {
        QFile older(folder + "/" + name);
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("copy of yesterday");
    }
    const QString report = inst.root + "/warnings.txt";

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit then fails with EFBIG instead of ending us
        const struct rlimit cap { rlim_t(limit), rlim_t(limit) };
        ::setrlimit(RLIMIT_FSIZE, &cap);
        QStringList warnings;
        runBackup(inst, QDate(2024, 3, 14), warnings);
        QFile out(report);
        if (out.open(QIODevice::WriteOnly))
            out.write(warnings.join("\n--\n").toUtf8());
        out.close();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the backup ended the process";

    QFile in(report);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QString warnings = QString::fromUtf8(in.readAll());
    EXPECT_FALSE(warnings.contains("--")) << "one message for the whole backup:\n" << warnings.toStdString();
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const qint64 size = QFileInfo(inst.tablePath(name)).size();
        QFile copy(folder + "/" + name);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        const QByteArray held = copy.readAll();
        const bool named = warnings.contains("The backup copy of " + name + " could not be made in " + folder + ": ");
        if (size == largest) {
            EXPECT_TRUE(named) << warnings.toStdString();
        }
        if (size == smallest) {
            EXPECT_FALSE(named) << warnings.toStdString();  // made, also after a failed one
        }
        if (named) {
            EXPECT_EQ(held, "copy of yesterday");  // not replaced by half a copy
        } else {
            EXPECT_GT(held.size(), 1024);  // a whole table file
        }
    }
    // No half-made file is left in the folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name).size(), names.size());
}

}  // namespace
