// Host logins on an installation kept on a database server, while the administrator's programs write:
// what the host writes is held by row locks only, so a login gets in while a group of changes of
// another session stays open on the same tables, and waits for a record that group holds no longer
// than one statement's busy wait, then says so (it never hangs). Logins from other processes, again
// and again, while a real sweep and a real replacement run in processes of their own all get in.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "TestInstallation.h"
#include "TestServer.h"
#include "tables/EngineError.h"
#include "tables/Table.h"

namespace {

struct ServerInstallation {
    explicit ServerInstallation(quillsim::CreateOptions options) {
        if (!schema.ready())
            return;
        options.postgres = schema.connInfo();
        options.schema = schema.name();
        inst = std::make_unique<TestInstallation>(options);
    }
    bool ready() const { return inst != nullptr; }
    TestSchema schema;
    std::unique_ptr<TestInstallation> inst;
};

QStringList column(tables::Session& session, const QString& tableName, const QString& field) {
    tables::Table table("QUILLDB", tableName, "", session);
    table.Open();
    QStringList values;
    for (table.First(); !table.Eof(); table.Next()) values << table.FieldByName(field).AsString();
    return values;
}

// `quillsim login` in loops of their own (several processes at once) until stop() is called;
// the error output of every login that failed is kept.
class LoginLoops {
public:
    LoginLoops(const QString& root, const QStringList& users, const QString& db, int loops) {
        for (int loop = 0; loop < loops; ++loop) {
            m_threads.emplace_back([this, root, users, db, loop] {
                for (int i = 0; m_running; ++i) {
                    QProcess login;
                    login.start(QuillsimPath(), {"login", root, users.at((loop * 7 + i) % users.size()), db});
                    login.closeWriteChannel();
                    if (!login.waitForFinished(60000))
                        login.kill();
                    ++m_logins;
                    if (login.exitStatus() != QProcess::NormalExit || login.exitCode() != 0) {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        m_failures << QString::fromLocal8Bit(login.readAllStandardError()).trimmed();
                    }
                }
            });
        }
    }
    ~LoginLoops() { stop(); }
    void stop() {
        m_running = false;
        for (std::thread& thread : m_threads)
            if (thread.joinable())
                thread.join();
    }
    int logins() const { return m_logins; }
    QStringList failures() const { return m_failures; }

private:
    std::atomic<bool> m_running{true};
    std::atomic<int> m_logins{0};
    std::mutex m_mutex;
    QStringList m_failures;
    std::vector<std::thread> m_threads;
};

// kelsomctl as a process of its own, to its end.
struct CtlResult {
    int exitCode = -1;
    QString err;
};
CtlResult runKelsomctl(const QString& root, const QStringList& arguments) {
    QProcess ctl;
    ctl.start(KELSOMCTL_PATH, QStringList{"--program-dir", root} + arguments);
    ctl.closeWriteChannel();
    CtlResult result;
    if (!ctl.waitForFinished(300000)) {
        ctl.kill();
        ctl.waitForFinished();
        result.err = "kelsomctl did not finish";
        return result;
    }
    result.exitCode = ctl.exitStatus() == QProcess::NormalExit ? ctl.exitCode() : -2;
    result.err = QString::fromLocal8Bit(ctl.readAllStandardError());
    return result;
}

}  // namespace

// A group of changes of the administrator's session stays open (as one of the sweep's groups would,
// longer): it has added a USERDB.DB record, changed another user's USERPREF.DB record and added a
// USERSON.DB record. A login of another user into the same tables goes through meanwhile; a login of
// the user whose record the group changed is told the table is busy after one statement's wait.
TEST(ServerHostLogins, AnOpenGroupOfChangesHoldsRowsNotTables) {
    ServerInstallation server(TestInstallation::Tiny());
    ASSERT_TRUE(server.ready()) << server.schema.error().toStdString();
    TestInstallation& inst = *server.inst;
    const QString db = column(inst.session, "DATABASE.DB", "DB").first();

    tables::Table userDb("QUILLDB", "USERDB.DB", "", inst.session);
    tables::Table users("QUILLDB", "USERPREF.DB", "", inst.session);
    tables::Table usersOn("QUILLDB", "USERSON.DB", "", inst.session);
    for (tables::Table* table : {&userDb, &users, &usersOn}) table->Open();
    {
        tables::Transaction group(userDb);
        ASSERT_TRUE(users.FindKey({"MKT"}));
        users.Edit();
        users.FieldByName("LogInMachineName").SetAsString("ADMIN-WS");
        users.Post();
        usersOn.Append();
        usersOn.FieldByName("Who").SetAsString("MKT");
        usersOn.Post();
        if (!userDb.FindKey({db, "MKT"})) {
            userDb.Append();
            userDb.FieldByName("DB").SetAsString(db);
            userDb.FieldByName("Who").SetAsString("MKT");
            userDb.Post();
        }

        const QuillsimRun other = RunQuillsim({"login", inst.root, "JS", db, "--machine", "WS-JS"});
        EXPECT_EQ(other.exitCode, 0) << other.err.toStdString();
        const QuillsimRun held = RunQuillsim({"login", inst.root, "MKT", db, "--machine", "WS-MKT"});
        EXPECT_NE(held.exitCode, 0);
        EXPECT_TRUE(held.err.contains("is busy: another user is writing to it. Try again.")) << held.err.toStdString();
        group.Commit();
    }
    const QStringList on = column(inst.session, "USERSON.DB", "Who");
    EXPECT_TRUE(on.contains("JS"));
    EXPECT_EQ(on.count("MKT"), 1);  // the group's, and none of the refused login
    users.Refresh();
    ASSERT_TRUE(users.FindKey({"JS"}));
    EXPECT_EQ(users.FieldByName("LogInMachineName").AsString(), "WS-JS");
    ASSERT_TRUE(users.FindKey({"MKT"}));
    EXPECT_EQ(users.FieldByName("LogInMachineName").AsString(), "ADMIN-WS");
}

// A real sweep (kelsomctl sweep, adding the USERDB.DB and PERM.DB records of every pair with their
// journal entries) and then a real replacement of a user ID in the contacts, each a process of its
// own, while three loops of host logins run: every login gets in, and both runs finish.
TEST(ServerHostLogins, LoginsDuringARealSweepAndARealReplacementAllGetIn) {
    quillsim::CreateOptions options = TestInstallation::Tiny();
    options.users = 40;
    options.databases = 15;
    options.contacts = 2000;
    options.events = 10;
    options.journal = true;
    ServerInstallation server(options);
    ASSERT_TRUE(server.ready()) << server.schema.error().toStdString();
    TestInstallation& inst = *server.inst;
    for (const char* table : {"perm", "userdb"})
        ASSERT_TRUE(server.schema.exec(QString("DELETE FROM %1.%2").arg(server.schema.name(), table)));
    const QStringList ids = column(inst.session, "USERPREF.DB", "Who");
    const QString db = column(inst.session, "DATABASE.DB", "DB").first();

    {
        LoginLoops loops(inst.root, ids, db, 3);
        const CtlResult sweep = runKelsomctl(inst.root, {"sweep"});
        loops.stop();
        EXPECT_EQ(sweep.exitCode, 0) << sweep.err.toStdString();
        EXPECT_GT(loops.logins(), 0);
        EXPECT_TRUE(loops.failures().isEmpty()) << loops.failures().join('\n').toStdString();
    }
    EXPECT_EQ(column(inst.session, "USERDB.DB", "Who").size(), ids.size() * 15);
    EXPECT_EQ(column(inst.session, "PERM.DB", "Who").size(), ids.size() * 15);

    const QStringList owners = column(inst.session, "CONTACT.DB", "who");
    const QString from = owners.first();
    ASSERT_GT(owners.count(from), 10);
    {
        // The replacement as the replace dialog runs it, journal on (replace_crash_child, to its end).
        LoginLoops loops(inst.root, ids, db, 3);
        QProcess replace;
        replace.start(QCoreApplication::applicationDirPath() + "/replace_crash_child", {inst.root, from, "ADM"});
        ASSERT_TRUE(replace.waitForFinished(300000));
        loops.stop();
        EXPECT_EQ(replace.exitCode(), 0) << replace.readAllStandardError().toStdString();
        EXPECT_GT(loops.logins(), 0);
        EXPECT_TRUE(loops.failures().isEmpty()) << loops.failures().join('\n').toStdString();
    }
    EXPECT_EQ(column(inst.session, "CONTACT.DB", "who").count(from), 0);
}
