// Losing the database server: a connection that breaks in the middle of a unit of changes (the server
// restarted, or the session's connection ended by an administrator) fails that unit as a whole and
// says so once, with libpq's words; the next action connects again and takes the tables' locks back;
// a server that is down is told at once, never waited for; and a multi-host CONNINFO whose first host
// is down reaches the second.
//
// Restarts run on a private server of the test's own (its own data directory and socket directory in
// a temporary directory), so that the shared test server stays undisturbed for the other tests.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "PrivateServer.h"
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

class ServerLoss : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ready()) << server.error().toStdString();
        QString message;
        ASSERT_TRUE(RunServerSql(server.connInfo(), kTable, &message)) << message.toStdString();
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
        EXPECT_TRUE(
            lost.startsWith("The connection to the database server of alias QUILLDB was lost while working on "
                            "table USERPREF.DB; nothing of the unit at hand was stored: "))
            << lost.toStdString();
        EXPECT_TRUE(lost.contains("terminating connection") || lost.contains("server closed the connection"))
            << lost.toStdString();
        users.Cancel();
        // The rest of the unit is refused without being sent to a new connection, naming the cause.
        const QString refused = failure([&] { setName(users, "CY", "Changed 4"); });
        EXPECT_TRUE(
            refused.startsWith("Table USERPREF.DB cannot be written: the connection to the database server of "
                               "alias QUILLDB was lost in the middle of this group of changes, and the server "
                               "undid all of it. Nothing of it was stored: "))
            << refused.toStdString();
        users.Cancel();
        const QString notStored = failure([&] { unit.Commit(); });
        EXPECT_TRUE(
            notStored.startsWith("The changes to table USERPREF.DB were not stored: the connection to the "
                                 "database server of alias QUILLDB was lost in the middle of them"))
            << notStored.toStdString();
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
        ASSERT_TRUE(RunServerSql(server.connInfo(),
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
    EXPECT_EQ(refused,
              "The record of table USERPREF.DB was not stored: the connection to the database server was "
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
