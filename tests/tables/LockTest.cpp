// Sharing a table between sessions: in-use errors that name the holder, exclusive opens, record
// locks, and the same between processes (on a shared directory and on a database server alike), where
// a killed process frees its tables and records.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFileInfo>
#include <QCoreApplication>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include "EngineFixture.h"
#include "tables/EngineError.h"

using namespace tables;

namespace {

const QString kColumns = QStringLiteral("\"Who\" VARCHAR(3) PRIMARY KEY, \"FullName\" VARCHAR(20)");

QString openError(Table& table) {
    try {
        table.Open();
    } catch (const EngineError& e) {
        return e.message();
    }
    return QStringLiteral("<opened>");
}

QString editError(Table& table) {
    try {
        table.Edit();
    } catch (const EngineError& e) {
        return e.message();
    }
    return QStringLiteral("<editing>");
}

// The peer process of tables_peer.cpp, ended when the test is done with it.
class Peer {
public:
    Peer(const EngineDir& dir, const QString& table, const QString& mode, const QString& key = QString())
        : Peer(dir.configFile(), dir.netDir(), table, mode, key) {}
    // wrapper: a command line that runs the peer (its program and arguments follow), e.g. in a mount
    // namespace of its own.
    Peer(const QString& config, const QString& netDir, const QString& table, const QString& mode,
         const QString& key = QString(), const QStringList& wrapper = {}) {
        QStringList args{"--config", config, "--netdir", netDir, "--table",   table,
                         "--mode",   mode,   "--user",   "PER",  "--seconds", "60"};
        if (!key.isEmpty())
            args << "--key" << key;
        const QString peer = QCoreApplication::applicationDirPath() + "/tables_peer";
        if (wrapper.isEmpty())
            m_process.start(peer, args);
        else
            m_process.start(wrapper.first(), wrapper.mid(1) + QStringList{peer} + args);
        m_first = readLine();
    }
    ~Peer() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    const QString& first() const { return m_first; }
    QString send(const QString& line) {
        m_process.write((line + "\n").toUtf8());
        return readLine();
    }
    void kill9() {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }

private:
    QString readLine() {
        while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    QProcess m_process;
    QString m_first;
};

}  // namespace

// Between sessions of one process, on either backend (on a server each session has a connection of its own).
class SessionLocks : public ::testing::TestWithParam<Backend> {};
INSTANTIATE_ON_BOTH_BACKENDS(SessionLocks);

TEST_P(SessionLocks, SessionsShareOrExcludeEachOther) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    dir.makeTable("CONTACT.DB", kColumns, {{"ADM", "A"}});
    auto mine = dir.session();
    auto theirs = dir.session();
    theirs->SetIdentity("Kelsom", "ADM");

    Table shared("QUILLDB", "CONTACT.DB", "", *theirs);
    shared.Open();
    Table exclusive("QUILLDB", "contact.db", "", *mine);
    exclusive.SetExclusive(true);
    const QString holder = QString("Kelsom (user ADM) on %1").arg(QSysInfo::machineHostName());
    EXPECT_EQ(openError(exclusive), "Table CONTACT.DB is in use by " + holder + ".");
    Table alsoShared("QUILLDB", "CONTACT.DB", "", *mine);
    alsoShared.Open();  // shared opens share
    shared.Close();
    EXPECT_EQ(openError(exclusive), "<opened>");  // only this session has it open now
    Table refused("QUILLDB", "CONTACT.DB", "", *theirs);
    EXPECT_TRUE(openError(refused).startsWith("Table CONTACT.DB is in use by "));
    exclusive.Close();
    EXPECT_EQ(openError(refused), "<opened>");  // back to shared while the other cursor stays open
    if (dir.onServer())
        return;

    // A table without a network control directory does not open.
    auto unset = dir.session();
    unset->SetNetFileDir(QString());
    Table nowhere("QUILLDB", "CONTACT.DB", "", *unset);
    EXPECT_TRUE(openError(nowhere).contains("network control directory"));
}

// A session's entry in the lock file names it even when another session used its slot in between:
// the entry is written again when the slot holds someone else's, and the table byte and the slot
// are given back together on close.
TEST_P(SessionLocks, TheHolderNamedIsTheOneHoldingTheSlotNow) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    if (dir.onServer())
        GTEST_SKIP() << "a database server keeps no lock files";
    dir.makeTable("CONTACT.DB", kColumns, {{"ADM", "A"}});
    auto mine = dir.session();
    mine->SetIdentity("Kelsom", "SUP");
    auto theirs = dir.session();
    theirs->SetIdentity("Quillary", "ADM");
    const QString host = QSysInfo::machineHostName();

    Table table("QUILLDB", "CONTACT.DB", "", *mine);
    Table other("QUILLDB", "CONTACT.DB", "", *theirs);
    Table exclusive("QUILLDB", "CONTACT.DB", "", *theirs);
    exclusive.SetExclusive(true);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        table.Open();  // the slot the other session held last round
        EXPECT_EQ(openError(exclusive), QString("Table CONTACT.DB is in use by Kelsom (user SUP) on %1.").arg(host));
        table.Close();
        other.Open();  // the slot this session held, free again
        other.Close();
        EXPECT_EQ(openError(exclusive), "<opened>");  // nothing of either session is left held
        exclusive.Close();
    }
}

TEST_P(SessionLocks, CursorsOfOneSessionNeverBlockEachOther) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    dir.makeTable("USERPREF.DB", kColumns, {{"ADM", "A"}, {"BOB", "B"}});
    auto session = dir.session();
    Table a("QUILLDB", "USERPREF.DB", "", *session);
    Table b("QUILLDB", "USERPREF.DB", "", *session);
    a.SetExclusive(true);
    a.Open();
    b.Open();
    a.Edit();
    b.Edit();  // the same record: the session's own lock
    b.FieldByName("FullName").SetAsString("From b");
    b.Post();
    a.FieldByName("FullName").SetAsString("From a");
    a.Post();
    b.Refresh();
    EXPECT_EQ(b.FieldByName("FullName").AsString(), "From a");
    {
        Transaction transaction(a);  // a transaction held while another cursor reads
        a.Next();
        a.Edit();
        a.FieldByName("FullName").SetAsString("In transaction");
        a.Post();
        EXPECT_EQ(walk(b, "FullName"), QStringList({"From a", "In transaction"}));
        transaction.Commit();
    }
    b.First();
    b.Edit();  // while a holds the table exclusively
    a.Close();
    auto other = dir.session();
    Table c("QUILLDB", "USERPREF.DB", "", *other);
    EXPECT_TRUE(openError(c).startsWith("<opened>"));  // back to shared once the exclusive cursor closed
    EXPECT_EQ(editError(c), "Record locked by another user.");  // b's edit still holds its record
    b.Cancel();
    EXPECT_EQ(editError(c), "<editing>");
}

TEST_P(SessionLocks, RecordLocksBetweenSessions) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    dir.makeTable("PERM.DB", kColumns, {{"ADM", "A"}, {"BOB", "B"}});
    auto mine = dir.session();
    auto theirs = dir.session();
    Table editor("QUILLDB", "PERM.DB", "", *theirs);
    Table table("QUILLDB", "PERM.DB", "", *mine);
    editor.Open();
    table.Open();
    editor.Edit();  // ADM
    EXPECT_EQ(editError(table), "Record locked by another user.");
    EXPECT_THROW(table.Delete(), EngineError);
    table.Next();
    EXPECT_EQ(editError(table), "<editing>");  // another record is free
    table.Cancel();
    struct Ending {
        const char* name;
        std::function<void()> end;
    };
    for (const Ending& ending :
         {Ending{"post",
                 [&] {
                     editor.FieldByName("FullName").SetAsString("P");
                     editor.Post();
                 }},
          Ending{"cancel", [&] { editor.Cancel(); }}, Ending{"close", [&] { editor.Close(); }}}) {
        SCOPED_TRACE(ending.name);
        if (!editor.Active())
            editor.Open();
        editor.First();
        editor.Edit();
        table.First();
        EXPECT_EQ(editError(table), "Record locked by another user.");
        ending.end();
        EXPECT_EQ(editError(table), "<editing>");
        table.Cancel();
    }
    EXPECT_EQ(table.FieldByName("FullName").AsString(), "P");  // Edit read the record afresh
}

// The same between processes, on either backend: the peer holds the table or a record through the
// network control directory's lock files, or through its own connection to the database server.
class PeerLocks : public ::testing::TestWithParam<Backend> {};
INSTANTIATE_ON_BOTH_BACKENDS(PeerLocks);

namespace {
// A killed process's locks go with it: at once on a shared directory, and on a server as soon as the
// server has seen the connection close (a moment later).
QString openErrorOnceFreed(Table& table, bool onServer) {
    QElapsedTimer clock;
    clock.start();
    QString error = openError(table);
    while (onServer && error != "<opened>" && clock.elapsed() < 5000) {
        QThread::msleep(20);
        error = openError(table);
    }
    return error;
}
}  // namespace

TEST_P(PeerLocks, PeerProcessHoldingATable) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    dir.makeTable("CONTACT.DB", kColumns, {{"ADM", "A"}, {"BOB", "B"}});
    auto session = dir.session();
    {
        Peer peer(dir, "CONTACT.DB", "shared");
        ASSERT_EQ(peer.first(), "ready");
        Table exclusive("QUILLDB", "CONTACT.DB", "", *session);
        exclusive.SetExclusive(true);
        try {
            exclusive.Open();
            ADD_FAILURE() << "opened exclusively while the peer has it open";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.message(), QString("Table CONTACT.DB is in use by tables_peer (user PER) on %1.")
                                       .arg(QSysInfo::machineHostName()));
            EXPECT_TRUE(e.isInUse());
        }
        Table shared("QUILLDB", "CONTACT.DB", "", *session);
        EXPECT_EQ(openError(shared), "<opened>");
    }
    {
        Peer peer(dir, "CONTACT.DB", "exclusive");
        ASSERT_EQ(peer.first(), "ready");
        Table shared("QUILLDB", "CONTACT.DB", "", *session);
        EXPECT_TRUE(openError(shared).startsWith("Table CONTACT.DB is in use by tables_peer"))
            << openError(shared).toStdString();
        peer.kill9();  // a dead process holds nothing
        EXPECT_EQ(openErrorOnceFreed(shared, dir.onServer()), "<opened>");
        shared.Close();
        Table exclusive("QUILLDB", "CONTACT.DB", "", *session);
        exclusive.SetExclusive(true);
        EXPECT_EQ(openError(exclusive), "<opened>");
        Peer refused(dir, "CONTACT.DB", "shared");  // and now the peer is the one kept out
        EXPECT_TRUE(refused.first().startsWith("error: Table CONTACT.DB is in use by "))
            << refused.first().toStdString();
    }
}

TEST_P(PeerLocks, PeerProcessEditingARecord) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    dir.makeTable("USERPREF.DB", kColumns, {{"ADM", "A"}, {"BOB", "B"}});
    auto session = dir.session();
    Table table("QUILLDB", "USERPREF.DB", "", *session);
    table.Open();
    Peer peer(dir, "USERPREF.DB", "edit", "BOB");
    ASSERT_EQ(peer.first(), "ready");
    ASSERT_TRUE(table.FindKey({"BOB"}));
    EXPECT_EQ(editError(table), "Record locked by another user.");
    ASSERT_TRUE(table.FindKey({"ADM"}));
    EXPECT_EQ(editError(table), "<editing>");
    table.FieldByName("FullName").SetAsString("Mine");
    table.Post();  // writing while the peer keeps its record in edit: Edit holds no transaction
    EXPECT_EQ(peer.send("post FullName Theirs"), "posted");
    ASSERT_TRUE(table.FindKey({"BOB"}));
    EXPECT_EQ(editError(table), "<editing>");
    EXPECT_EQ(table.FieldByName("FullName").AsString(), "Theirs");
    table.Cancel();
    EXPECT_EQ(dir.column("USERPREF.DB", "FullName"), QStringList({"Mine", "Theirs"}));
    // A peer killed in the middle of its edit leaves the record free.
    Peer killed(dir, "USERPREF.DB", "edit", "ADM");
    ASSERT_EQ(killed.first(), "ready");
    ASSERT_TRUE(table.FindKey({"ADM"}));
    EXPECT_EQ(editError(table), "Record locked by another user.");
    killed.kill9();
    QElapsedTimer clock;
    clock.start();
    QString error = editError(table);
    while (dir.onServer() && error != "<editing>" && clock.elapsed() < 5000) {
        QThread::msleep(20);
        error = editError(table);
    }
    EXPECT_EQ(error, "<editing>");
    table.Cancel();
}

// The lock files in the network control directory are shared by every workstation's user, whatever
// the umask of the session that made them.
TEST(Locks, LockFilesAreOpenToEveryUser) {
    EngineDir dir;
    dir.makeTable("USERPREF.DB", kColumns, {{"ADM", "A"}});
    const mode_t previous = ::umask(077);
    {
        auto session = dir.session();
        Table users("QUILLDB", "USERPREF.DB", "", *session);
        users.Open();
    }
    ::umask(previous);
    const QStringList lockFiles = QDir(dir.netDir()).entryList({"*.lck"}, QDir::Files);
    ASSERT_FALSE(lockFiles.isEmpty());
    EXPECT_TRUE(QFileInfo(dir.netDir() + "/NETCTL.ID").permission(QFile::ReadOther | QFile::ReadGroup));
    for (const QString& name : lockFiles) {
        SCOPED_TRACE(name.toStdString());
        const QFileInfo info(QDir(dir.netDir()).filePath(name));
        EXPECT_TRUE(info.permission(QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup));
    }
}

// Workstations mount the share at different paths: the same data directory reached through a second
// path (a bind mount that only the peer process sees, in a mount namespace of its own) meets the same
// lock files, for tables and records alike.
TEST(Locks, OneDataDirectoryThroughTwoPathsSharesItsLocks) {
    EngineDir dir;
    dir.makeTable("CONTACT.DB", kColumns, {{"ADM", "A"}, {"BOB", "B"}});
    auto session = dir.session();
    Table first("QUILLDB", "CONTACT.DB", "", *session);
    first.Open();  // the data directory now records its network control directory
    first.Close();
    QTemporaryDir elsewhere;  // where the peer sees the whole installation
    QFile ini(dir.path() + "/peer-tables.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QString("[QUILLDB]\nPATH=%1/data\n").arg(elsewhere.path()).toUtf8());
    ini.close();
    QProcess probe;
    probe.start("unshare", {"-m", "sh", "-c", QString("mount --bind '%1' '%2'").arg(dir.path(), elsewhere.path())});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "no private bind mounts here (needs root): " << probe.readAllStandardError().toStdString();
    const QStringList wrapper{
        "unshare", "-m", "sh", "-c",
        QString("mount --bind '%1' '%2' && exec \"$0\" \"$@\"").arg(dir.path(), elsewhere.path())};
    {
        Peer peer(dir.path() + "/peer-tables.ini", elsewhere.path() + "/netctl", "contact.db", "exclusive", {},
                  wrapper);
        ASSERT_EQ(peer.first(), "ready");
        Table shared("QUILLDB", "CONTACT.DB", "", *session);
        EXPECT_TRUE(openError(shared).startsWith("Table CONTACT.DB is in use by tables_peer"))
            << openError(shared).toStdString();
    }
    Peer editor(dir.path() + "/peer-tables.ini", elsewhere.path() + "/netctl", "CONTACT.DB", "edit", "BOB", wrapper);
    ASSERT_EQ(editor.first(), "ready");
    Table table("QUILLDB", "CONTACT.DB", "", *session);
    table.Open();
    ASSERT_TRUE(table.FindKey({"BOB"}));
    EXPECT_EQ(editError(table), "Record locked by another user.");
    EXPECT_EQ(editor.send("post FullName Theirs"), "posted");
    EXPECT_EQ(editError(table), "<editing>");
    EXPECT_EQ(table.FieldByName("FullName").AsString(), "Theirs");
    table.Cancel();
}

TEST(Locks, NetworkControlDirectoriesAndInstallationsKeepApart) {
    EngineDir one, two;
    one.makeTable("CONTACT.DB", kColumns, {{"ADM", "A"}});
    two.makeTable("CONTACT.DB", kColumns, {{"ADM", "B"}});
    auto first = one.session();
    Table held("QUILLDB", "CONTACT.DB", "", *first);
    held.SetExclusive(true);
    held.Open();
    // A second installation served by the same network control directory: its table of the same name
    // is another table.
    auto second = two.session();
    second->SetNetFileDir(one.netDir());
    Table other("QUILLDB", "CONTACT.DB", "", *second);
    other.SetExclusive(true);
    EXPECT_EQ(openError(other), "<opened>");
    // The first data directory through another network control directory: its locks would never meet
    // those of the workstations that use the recorded one.
    auto stray = one.session();
    stray->SetNetFileDir(two.netDir());
    Table refused("QUILLDB", "CONTACT.DB", "", *stray);
    EXPECT_EQ(openError(refused),
              QString("The tables in %1 are shared through the network control directory %2, not through %3, which "
                      "this program is set to use. Every workstation must name the same network control directory, "
                      "otherwise their locks do not meet: run netdir to name the former here. If the tables are to "
                      "be shared through the directory this program is set to use from now on, run \"kelsomctl "
                      "record-netdir\" while nobody uses them.")
                  .arg(one.dataDir(), one.netDir(), two.netDir()));
    EXPECT_FALSE(refused.Active());
}
