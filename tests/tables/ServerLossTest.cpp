// Losing the database server: a connection that breaks in the middle of a unit of changes (the server
// restarted, or the session's connection ended by an administrator) fails that unit as a whole and
// says so once, with libpq's words; the next action connects again and takes the tables' locks back;
// a server that is down is told at once, never waited for; and a multi-host CONNINFO whose first host
// is down reaches the second.
//
// Restarts run on a private server of the test's own (its own data directory and socket directory in
// a temporary directory), so that the shared test server stays undisturbed for the other tests.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "TestServer.h"
#include "tables/EngineError.h"
#include "tables/Session.h"
#include "tables/Table.h"

using namespace tables;

// Failure messages show texts as text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// The directory of the server's programs (initdb, pg_ctl).
QString serverBinDir() {
    QProcess config;
    config.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
    if (config.waitForFinished(10000) && config.exitCode() == 0) {
        const QString dir = QString::fromLocal8Bit(config.readAllStandardOutput()).trimmed();
        if (QFile::exists(dir + QStringLiteral("/pg_ctl")))
            return dir;
    }
    const QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql"))
                                     .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    for (const QString& version : versions) {
        const QString dir = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
        if (QFile::exists(dir + QStringLiteral("/pg_ctl")))
            return dir;
    }
    return QString();
}

// A PostgreSQL server of the test's own, listening only on a socket in its temporary directory. The
// server refuses to run as root: as root, its programs run as the postgres user (or nobody).
class PrivateServer {
public:
    PrivateServer() {
        m_bin = serverBinDir();
        if (m_bin.isEmpty()) {
            m_error = QStringLiteral("no initdb/pg_ctl found (pg_config --bindir, /usr/lib/postgresql/*/bin): install "
                                     "postgresql (scripts/bootstrap)");
            return;
        }
        if (::geteuid() == 0) {
            const passwd* user = ::getpwnam("postgres");
            if (!user)
                user = ::getpwnam("nobody");
            if (!user) {
                m_error = QStringLiteral("running as root, and neither user postgres nor nobody exists");
                return;
            }
            m_asUser = {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(user->pw_uid),
                        QStringLiteral("--regid=%1").arg(user->pw_gid), QStringLiteral("--clear-groups")};
            ::chown(QFile::encodeName(m_dir.path()).constData(), user->pw_uid, user->pw_gid);
        }
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0700);
        // A port number apart from other tests' servers: only the socket's name depends on it.
        m_port = 20000 + int(::getpid() % 20000);
        if (!run(QStringLiteral("initdb"), {QStringLiteral("-D"), dataDir(), QStringLiteral("-A"), QStringLiteral("trust"),
                                            QStringLiteral("-U"), QStringLiteral("kelsom"), QStringLiteral("--no-sync")}))
            return;
        start();
    }
    ~PrivateServer() {
        if (m_started)
            run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"), QStringLiteral("immediate"),
                                           QStringLiteral("-w"), QStringLiteral("stop")});
    }

    bool ready() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString socketDir() const { return m_dir.path(); }
    int port() const { return m_port; }
    QString connInfo() const {
        return QStringLiteral("host=%1 port=%2 dbname=postgres user=kelsom").arg(socketDir()).arg(m_port);
    }

    bool start() {
        m_started = run(QStringLiteral("pg_ctl"),
                        {QStringLiteral("-D"), dataDir(), QStringLiteral("-l"), m_dir.path() + QStringLiteral("/log"),
                         QStringLiteral("-w"), QStringLiteral("-o"),
                         QStringLiteral("-k %1 -p %2 -c listen_addresses= -c fsync=off").arg(socketDir()).arg(m_port),
                         QStringLiteral("start")});
        return m_started;
    }
    bool stop() {
        const bool stopped = run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"),
                                                            QStringLiteral("fast"), QStringLiteral("-w"),
                                                            QStringLiteral("stop")});
        m_started = !stopped;
        return stopped;
    }
    bool restart() { return stop() && start(); }

private:
    QString dataDir() const { return m_dir.path() + QStringLiteral("/data"); }
    bool run(const QString& program, const QStringList& arguments) {
        QProcess process;
        const QString path = m_bin + QLatin1Char('/') + program;
        if (m_asUser.isEmpty())
            process.start(path, arguments);
        else
            process.start(m_asUser.first(), m_asUser.mid(1) + QStringList{path} + arguments);
        if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            return true;
        m_error = QStringLiteral("%1 failed: %2%3")
                      .arg(program, QString::fromLocal8Bit(process.readAllStandardError()),
                           QString::fromLocal8Bit(process.readAllStandardOutput()));
        return false;
    }

    QTemporaryDir m_dir;
    QString m_bin;
    QStringList m_asUser;
    int m_port = 0;
    bool m_started = false;
    QString m_error;
};

// tables.ini with the alias QUILLDB on a server.
struct ServerAlias {
    explicit ServerAlias(const QString& connInfo, const QString& schema = QStringLiteral("quill")) {
        QFile ini(configFile());
        ini.open(QIODevice::WriteOnly | QIODevice::Text);
        ini.write(QStringLiteral("[QUILLDB]\nDRIVER=POSTGRES\nCONNINFO=%1\nSCHEMA=%2\nCONNECT_TIMEOUT=5\n")
                      .arg(connInfo, schema)
                      .toUtf8());
    }
    QString configFile() const { return dir.path() + QStringLiteral("/tables.ini"); }
    std::unique_ptr<Session> session(const QString& user = QStringLiteral("ADM")) const {
        auto s = std::make_unique<Session>();
        s->SetConfigFile(configFile());
        s->SetIdentity(QStringLiteral("losstest"), user);
        return s;
    }
    QTemporaryDir dir;
};

QString failure(const std::function<void()>& action) {
    try {
        action();
    } catch (const EngineError& e) {
        return e.message();
    }
    return QString();
}

void setName(Table& table, const QString& who, const QString& name) {
    ASSERT_TRUE(table.FindKey({who}));
    table.Edit();
    table.FieldByName("FullName").SetAsString(name);
    table.Post();
}

QStringList names(Session& session) {
    Table table("QUILLDB", "USERPREF.DB", "", session);
    table.Open();
    QStringList values;
    for (table.First(); !table.Eof(); table.Next())
        values << table.FieldByName("Who").AsString() + QLatin1Char('=') + table.FieldByName("FullName").AsString();
    return values;
}

const QString kTable = QStringLiteral(
    "CREATE SCHEMA quill; CREATE TABLE quill.userpref (\"Who\" varchar(3) COLLATE \"C\" PRIMARY KEY, "
    "\"FullName\" varchar(20)); INSERT INTO quill.userpref VALUES ('ADM', 'Admin'), ('BOB', 'Bob'), ('CY', 'Cy')");

// Runs SQL on a server as its own session (not the engine's).
bool serverSql(const QString& connInfo, const QString& sql, QString* message = nullptr) {
    QProcess psql;
    psql.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                                        QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), connInfo,
                                        QStringLiteral("-c"), sql});
    const bool ok = psql.waitForFinished(30000) && psql.exitCode() == 0;
    if (message)
        *message = QString::fromLocal8Bit(psql.readAllStandardError());
    return ok;
}

class ServerLoss : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ready()) << server.error().toStdString();
        QString message;
        ASSERT_TRUE(serverSql(server.connInfo(), kTable, &message)) << message.toStdString();
    }
    PrivateServer server;
};

}  // namespace

// A restart in the middle of a transaction: the changes made before it are undone by the server, the
// statement that meets the broken connection says so with libpq's words, the rest of the unit is
// refused without repeating that, and the first action after the unit connects again, with the
// table's exclusive open taken back.
TEST_F(ServerLoss, ARestartInTheMiddleOfAUnitUndoesItAllAndTheNextActionReconnects) {
    ServerAlias alias(server.connInfo());
    auto session = alias.session();
    Table users("QUILLDB", "USERPREF.DB", "", *session);
    users.SetExclusive(true);
    users.Open();
    {
        Transaction unit(users);
        setName(users, "ADM", "Changed 1");
        setName(users, "BOB", "Changed 2");
        ASSERT_TRUE(server.restart()) << server.error().toStdString();
        const QString lost = failure([&] { setName(users, "CY", "Changed 3"); });
        EXPECT_TRUE(lost.startsWith("The connection to the database server of alias QUILLDB was lost while working on "
                                    "table USERPREF.DB; nothing of the unit at hand was stored: "))
            << lost.toStdString();
        EXPECT_TRUE(lost.contains("terminating connection") || lost.contains("server closed the connection"))
            << lost.toStdString();
        users.Cancel();
        // Told once: the rest of the unit is refused in other words, and never sent to a new connection.
        const QString refused = failure([&] { setName(users, "CY", "Changed 4"); });
        EXPECT_TRUE(refused.contains("an earlier change in the same group of changes failed")) << refused.toStdString();
        users.Cancel();
        EXPECT_FALSE(failure([&] { unit.Commit(); }).isEmpty());
    }
    // The next action connects again: nothing of the unit is there, and a change goes through.
    users.Refresh();
    setName(users, "CY", "After");
    // The open is exclusive again on the new connection.
    auto other = alias.session("BOB");
    Table shared("QUILLDB", "USERPREF.DB", "", *other);
    const QString inUse = failure([&] { shared.Open(); });
    EXPECT_TRUE(inUse.startsWith("Table USERPREF.DB is in use by losstest (user ADM)")) << inUse.toStdString();
    users.Close();
    EXPECT_EQ(names(*other), QStringList({"ADM=Admin", "BOB=Bob", "CY=After"}));
}

// An administrator ends the session's connection on the server (pg_terminate_backend) while a record
// is being edited: the post is refused, since the record's lock went with the connection and another
// user may have changed the record meanwhile; the edit begun again is stored. A lone post outside any
// unit fails by itself, and the next one goes through.
TEST_F(ServerLoss, AnEndedConnectionFailsTheEditAtHandAndTheNextEditIsStored) {
    ServerAlias alias(server.connInfo());
    auto session = alias.session();
    Table users("QUILLDB", "USERPREF.DB", "", *session);
    users.Open();
    auto endSessions = [&] {
        QString message;
        ASSERT_TRUE(serverSql(server.connInfo(),
                              "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name LIKE "
                              "'losstest;%'",
                              &message))
            << message.toStdString();
    };
    ASSERT_TRUE(users.FindKey({"BOB"}));
    users.Edit();
    endSessions();
    // The first statement meets the ended connection; the post after it reconnects and is refused.
    users.FieldByName("FullName").SetAsString("Lost edit");
    const QString lost = failure([&] { users.Post(); });
    EXPECT_TRUE(lost.contains("was lost while working on table USERPREF.DB")) << lost.toStdString();
    EXPECT_TRUE(lost.contains("terminating connection due to administrator command")) << lost.toStdString();
    const QString refused = failure([&] { users.Post(); });
    EXPECT_EQ(refused, "The record of table USERPREF.DB was not stored: the connection to the database server was "
                       "lost while it was being edited, and another user may have changed it meanwhile. Cancel, and "
                       "edit it again.");
    users.Cancel();
    setName(users, "BOB", "Edited again");

    endSessions();
    EXPECT_TRUE(failure([&] { setName(users, "CY", "First try"); }).contains("was lost"));
    users.Cancel();
    setName(users, "CY", "Second try");
    auto other = alias.session("BOB");
    EXPECT_EQ(names(*other), QStringList({"ADM=Admin", "BOB=Edited again", "CY=Second try"}));
}

// A server that is down is told at once in words; once it is back the same session goes on. With two
// hosts in CONNINFO, the first one down, libpq finds the second, which takes writes.
TEST_F(ServerLoss, AServerThatIsDownIsToldAtOnceAndAMultiHostStringFindsTheOtherHost) {
    ServerAlias alias(server.connInfo());
    auto session = alias.session();
    Table users("QUILLDB", "USERPREF.DB", "", *session);
    users.Open();
    ASSERT_TRUE(server.stop()) << server.error().toStdString();
    QElapsedTimer clock;
    clock.start();
    const QString lost = failure([&] { setName(users, "ADM", "While down"); });
    EXPECT_TRUE(lost.contains("was lost while working on table USERPREF.DB")) << lost.toStdString();
    users.Cancel();
    const QString down = failure([&] { users.Refresh(); });
    EXPECT_TRUE(down.startsWith("The database server of alias QUILLDB (" + server.connInfo() + ") cannot be reached: "))
        << down.toStdString();
    EXPECT_LT(clock.elapsed(), 5000);
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    setName(users, "ADM", "Back");
    users.Close();

    QTemporaryDir nowhere;  // a socket directory where no server listens
    ServerAlias twoHosts(QStringLiteral("host=%1,%2 port=%3,%3 dbname=postgres user=kelsom "
                                        "target_session_attrs=read-write")
                             .arg(nowhere.path(), server.socketDir())
                             .arg(server.port()));
    auto second = twoHosts.session();
    Table reached("QUILLDB", "USERPREF.DB", "", *second);
    reached.Open();
    setName(reached, "BOB", "Via second host");
    reached.Close();
    EXPECT_EQ(names(*second), QStringList({"ADM=Back", "BOB=Via second host", "CY=Cy"}));
}
