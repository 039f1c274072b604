// kelsomctl against real faults: a network control directory emptied of its files or moved, a contact
// table that is damaged or unreadable rather than in use, a disk that fills up part-way through Replace
// Users, and backups left unfinished, failing part-way or made under umask 000.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>

#include "KelsomctlSupport.h"
#include "common/Backup.h"
#include "tables/SqlFile.h"
#include "users/DeleteUser.h"

namespace {

using FaultCommands = KelsomctlTest;

void setNetDir(const TestInstallation& inst, const QString& netDir) {
    QFile ini(inst.paths.netDirIni);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(QString("[Options]\nNetDir=%1\n").arg(netDir).toUtf8());
}

void emptyDirectory(const QString& path) {
    QDir dir(path);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) ASSERT_TRUE(dir.remove(name));
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

// The data directory's file of that name in any case (the host's files carry names in any case).
QString dataFileName(const TestInstallation& inst, const QString& name) {
    for (const QString& entry : QDir(inst.dataDir).entryList(QDir::Files))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    return name;
}

TEST_F(FaultCommands, EmptiedControlDirectoryWorksAgainAndAMovedOneIsRecordedOnlyOnceNobodyIsOn) {
    TestInstallation inst(twinOffice());
    // Stale lock files cleaned away, NETCTL.ID with them, while nobody is on: the next start works.
    emptyDirectory(inst.netDir);
    CtlRun run = runKelsomctl(inst.root, {"users", "list"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(QFile::exists(inst.netDir + "/NETCTL.ID"));

    // The network control directory moved to a new, empty directory while Quillary still runs here.
    const QString moved = inst.root + "/netctl-new";
    ASSERT_TRUE(QDir().mkpath(moved));
    HoldProcess quillary(inst.root, "USERPREF.DB", /*exclusive=*/false);
    ASSERT_TRUE(quillary.holding()) << quillary.errorText().toStdString();
    setNetDir(inst, moved);
    run = runKelsomctl(inst.root, {"users", "list"});
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_TRUE(run.err.startsWith(QString("kelsomctl: The tables in %1 are shared through the network control directory %2, not "
                                           "through %3, which this program is set to use.")
                                       .arg(inst.dataDir, inst.netDir, moved)))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("run \"kelsomctl record-netdir\" while nobody uses them.")) << run.err.toStdString();
    EXPECT_EQ(QDir(moved).entryList(QDir::Files), QStringList()) << "nothing written into a refused directory";

    // Recorded only once nobody has a table open through the old one.
    run = runKelsomctl(inst.root, {"record-netdir"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.err.startsWith(
        QString("kelsomctl: A table of %1 is open through the network control directory %2.").arg(inst.dataDir, inst.netDir)))
        << run.err.toStdString();
    quillary.release();
    run = runKelsomctl(inst.root, {"--format", "tsv", "record-netdir"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QString("dataDir\tnetDir\tchanged\n%1\t%2\ttrue\n").arg(inst.dataDir, moved));
    run = runKelsomctl(inst.root, {"users", "list"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(QFile::exists(moved + "/NETCTL.ID"));

    // A workstation still naming the old directory is refused now.
    setNetDir(inst, inst.netDir);
    run = runKelsomctl(inst.root, {"users", "list"});
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_TRUE(run.err.startsWith(QString("kelsomctl: The tables in %1 are shared through the network control directory %2, not "
                                           "through %3,")
                                       .arg(inst.dataDir, moved, inst.netDir)))
        << run.err.toStdString();
}

TEST_F(FaultCommands, ADamagedOrUnreadableContactTableIsToldWithItsCauseNotAsInUse) {
    struct Case {
        const char* name;
        std::function<void(const QString& path)> spoil;
    };
    const QList<Case> cases{
        {"truncated",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.resize(100));
         }},
        // Root reads any file whatever its mode: a directory in the file's place cannot be read by anyone.
        {"unreadable",
         [](const QString& path) {
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QDir().mkpath(path));
         }},
    };
    for (const Case& c : cases) {
        for (const QStringList& arguments :
             {QStringList{"replace", "--from", "JS", "--to", "ADM", "--contacts", "--yes"}, QStringList{"users", "delete", "JS", "--yes"}}) {
            SCOPED_TRACE(std::string(c.name) + ": " + arguments.join(' ').toStdString());
            TestInstallation inst(twinOffice());
            c.spoil(inst.tablePath(dataFileName(inst, "CONTACT.DB")));
            const CtlRun run = runKelsomctl(inst.root, arguments);
            EXPECT_EQ(run.exitCode, 4);
            EXPECT_FALSE(run.err.contains("Somebody is using")) << run.err.toStdString();
            EXPECT_TRUE(run.err.startsWith("kelsomctl: Table CONTACT.DB ")) << run.err.toStdString();
            EXPECT_TRUE(fieldValues(inst.session, "USERPREF.DB", "Who").contains("JS")) << "nothing deleted";
        }
    }
}

// A file-size limit in the child, below the end of CONTACT.DB: the groups of changes in the first part
// of the file are stored, the first group that reaches past the limit cannot be.
TEST_F(FaultCommands, ReplaceOnAFullDiskReportsOnlyTheChangesStored) {
    quillsim::CreateOptions options = twinOffice();
    options.contacts = 6000;
    options.events = 0;
    TestInstallation inst(options);
    {
        tables::SqlFile contacts(inst.tablePath(dataFileName(inst, "CONTACT.DB")),
                                 quillsim::TablePassword(inst.root, dataFileName(inst, "CONTACT.DB")));
        contacts.Exec("UPDATE CONTACT SET who = 'JS'");
    }
    const qint64 limit = QFileInfo(inst.tablePath(dataFileName(inst, "CONTACT.DB"))).size() / 2;
    const CtlRun run =
        runKelsomctl(inst.root, {"--format", "tsv", "replace", "--from", "JS", "--to", "ADM", "--contacts", "--yes"}, {}, [limit] {
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit full {rlim_t(limit), rlim_t(limit)};
            ::setrlimit(RLIMIT_FSIZE, &full);
        });
    EXPECT_EQ(run.exitCode, 4) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
    const int reported = lines[1].section('\t', 2, 2).toInt();
    int stored = 0;
    for (const QString& who : fieldValues(inst.session, "CONTACT.DB", "who")) stored += who == "ADM" ? 1 : 0;
    EXPECT_EQ(reported, stored) << run.out.toStdString();
    EXPECT_EQ(journalRows(inst.session).size(), stored);
    EXPECT_LT(stored, 6000) << "the disk was to fill up part-way";
}

// A running copy keeps its file locked for as long as it runs: a second process that holds such a lock
// stands for a backup running on another workstation.
class RunningCopy {
public:
    explicit RunningCopy(const QString& path) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(m_release) != 0)
            return;
        m_child = ::fork();
        if (m_child == 0) {
            ::close(ready[0]);
            ::close(m_release[1]);  // so that the parent's close ends the read below
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT, 0644);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_len = 1;
            const char answer = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 'y' : 'n';
            [[maybe_unused]] auto w = ::write(ready[1], &answer, 1);
            char done;
            [[maybe_unused]] auto r = ::read(m_release[0], &done, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(m_release[0]);
        char answer = 'n';
        m_locked = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~RunningCopy() {
        if (m_child > 0) {
            ::close(m_release[1]);
            ::waitpid(m_child, nullptr, 0);
        }
    }
    bool locked() const { return m_locked; }

private:
    pid_t m_child = -1;
    int m_release[2] = {-1, -1};
    bool m_locked = false;
};

TEST_F(FaultCommands, BackupRemovesWhatUnfinishedBackupsLeftAndKeepsARunningOnes) {
    TestInstallation inst(twinOffice());
    const QString folder = inst.dataDir + "/" + BackupFolderName(QDate::currentDate());
    ASSERT_TRUE(QDir().mkpath(folder));
    // What a killed backup leaves: its unfinished copy and SQLite's journal of it, and a journal alone.
    const QStringList litter{"userpref.db.partial-4242", "userpref.db.partial-4242-journal",
                             "settings.db.partial-99-journal"};
    for (const QString& name : litter) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    RunningCopy running(folder + "/userdb.db.partial-777");
    ASSERT_TRUE(running.locked());

    const CtlRun run = runKelsomctl(inst.root, {"backup"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList left = QDir(folder).entryList(QDir::Files);
    for (const QString& name : litter) EXPECT_FALSE(left.contains(name)) << name.toStdString();
    EXPECT_TRUE(left.contains("userdb.db.partial-777")) << "a copy still running elsewhere is left alone";
    EXPECT_EQ(left.size(), 4) << left.join(' ').toStdString();  // the three copies and the running one
}

TEST_F(FaultCommands, BackupWithOneFailedCopyHasItsOwnExitCode) {
    TestInstallation inst(twinOffice());
    const QString folder = inst.dataDir + "/" + BackupFolderName(QDate::currentDate());
    const QString settings = dataFileName(inst, "SETTINGS.DB");
    // A directory where the settings table's copy goes: that copy cannot be put in place.
    ASSERT_TRUE(QDir().mkpath(folder + "/" + settings));
    const CtlRun run = runKelsomctl(inst.root, {"--format", "tsv", "backup"});
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_EQ(run.out, QString("folder\tpath\n%1\t%2\n").arg(BackupFolderName(QDate::currentDate()), folder));
    EXPECT_TRUE(run.err.startsWith(QString("kelsomctl: The backup copy of %1 could not be made in %2: ").arg(settings, folder)))
        << run.err.toStdString();
    EXPECT_TRUE(QFileInfo(folder + "/" + dataFileName(inst, "USERPREF.DB")).isFile());
    EXPECT_TRUE(QFileInfo(folder + "/" + dataFileName(inst, "USERDB.DB")).isFile());
    EXPECT_EQ(QDir(folder).entryList({"*.partial-*"}, QDir::Files), QStringList());

    const CtlRun help = runKelsomctl(QString(), {"--help"});
    EXPECT_TRUE(help.out.contains("5 done in part")) << help.out.toStdString();
}

TEST_F(FaultCommands, UnderUmaskZeroThePrivateDirectoryIsPrivateAndBackupsAreAsTheDataDirectory) {
    TestInstallation inst(twinOffice());
    QDir(inst.root + "/priv").removeRecursively();
    ASSERT_EQ(::chmod(QFile::encodeName(inst.dataDir).constData(), 0750), 0);
    const CtlRun run = runKelsomctl(inst.root, {"backup"}, {}, [] { ::umask(0); });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(modeOf(inst.root + "/priv/PRkelsom"), mode_t(0700));
    EXPECT_EQ(modeOf(inst.root + "/priv"), mode_t(0700));
    EXPECT_EQ(modeOf(inst.dataDir + "/" + BackupFolderName(QDate::currentDate())), mode_t(0750));
}

}  // namespace
