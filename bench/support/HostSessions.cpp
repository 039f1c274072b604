/*
 * Runs quillsim login and logout as child processes on worker threads and records each login's
 * wall time, lists or adds users who are not logged in, and prepares schemas on the benchmark
 * server. HostLogins::start launches the threads. Each thread checks the shared m_stop flag
 * between logins and appends to m_times under m_mutex. stop sets the flag and joins the threads,
 * so longest, count and failed are read after stop. The server helpers mark a finished schema with
 * a comment and write the tables.ini that points a directory at that schema.
 */
#include "HostSessions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdio>

#include "BenchSupport.h"
#include "tables/AliasSettings.h"
#include "tables/Connection.h"
#include "tables/ServerConnection.h"
#include "tables/Session.h"
#include "tables/Table.h"

namespace bench {

void HostLogins::start(int loops, bool logout) {
    for (int loop = 0; loop < loops; ++loop) {
        m_threads.emplace_back([this, loop, loops, logout] {
            for (int i = 0; !m_stop; ++i) {
                bool ok = false;
                // Each loop logs in its own users: two logins of one user would meet at its record lock.
                const int own = qMax(1, int(m_ids.size()) / loops);
                const QString who = logout ? m_ids.at((loop + loops * (i % own)) % m_ids.size())
                                           : m_ids.at((loop * 211 + i) % m_ids.size());
                const double ms = loginOnce(m_work, who, &ok);
                QByteArray logoutErrors;
                if (logout && !run("logout", {m_work, who}, &logoutErrors))
                    std::fprintf(stderr, "logout failed: %s\n", logoutErrors.constData());
                // Without logouts, a login that ends after stop is left out of the counts. With
                // logouts it is still recorded.
                if (m_stop && !logout)
                    break;
                std::lock_guard<std::mutex> lock(m_mutex);
                m_times.push_back(ms);
                if (!ok)
                    ++m_failed;
            }
        });
    }
}

void HostLogins::stop() {
    m_stop = true;
    for (std::thread& thread : m_threads)
        if (thread.joinable())
            thread.join();
}

double HostLogins::longest() const {
    return m_times.empty() ? 0 : *std::max_element(m_times.begin(), m_times.end());
}

bool HostLogins::run(const char* command, const QStringList& args, QByteArray* errors) {
    QProcess process;
    process.start(QCoreApplication::applicationDirPath() + "/quillsim", QStringList{command} + args);
    // Waits up to 60 s. The result is true only for a normal exit with code 0.
    process.waitForFinished(60000);
    if (errors)
        *errors = process.readAllStandardError().trimmed();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

double HostLogins::loginOnce(const QString& work, const QString& who, bool* ok) {
    QElapsedTimer clock;
    clock.start();
    QByteArray errors;
    const bool done = run("login", {work, who, "MAIN"}, &errors);
    const double ms = clock.nsecsElapsed() / 1e6;
    if (ok)
        *ok = done;
    if (!done)
        std::fprintf(stderr, "login failed: %s\n", errors.constData());
    return ms;
}

QStringList UsersOff(tables::Session& session) {
    QStringList ids;
    tables::Table users("QUILLDB", "USERPREF.DB", "", session);
    users.Open();
    for (users.First(); !users.Eof(); users.Next()) ids << users.FieldByName("Who").AsString();
    tables::Table usersOn("QUILLDB", "USERSON.DB", "", session);
    usersOn.Open();
    for (usersOn.First(); !usersOn.Eof(); usersOn.Next()) ids.removeAll(usersOn.FieldByName("Who").AsString());
    return ids;
}

void EnsureUsersOff(tables::Session& session, int count) {
    int missing = count - int(UsersOff(session).size());
    if (missing <= 0)
        return;
    tables::Table users("QUILLDB", "USERPREF.DB", "", session);
    users.Open();
    // Tries at most H00 to H99 and skips those that already exist, so fewer than count users may
    // be off afterwards.
    for (int n = 0; missing > 0 && n < 100; ++n) {
        const QString who = QString("H%1").arg(n, 2, 10, QChar('0'));
        if (users.FindKey({who}))
            continue;
        users.Append();
        users.FieldByName("Who").SetAsString(who);
        users.FieldByName("FullName").SetAsString(QString("Host session %1").arg(n));
        users.Post();
        --missing;
    }
}

std::unique_ptr<tables::ServerConnection> ServerAdmin(const char* program) {
    const tables::AliasSettings alias = tables::ReadAliasSettings(
        "QUILLDB", {"DRIVER=POSTGRES", "CONNINFO=" + ServerConnInfo()}, "KELSOM_BENCH_PG");
    return std::make_unique<tables::ServerConnection>(alias, tables::SessionIdentity{program, "", "bench"});
}

bool ServerSchemaReady(tables::ServerConnection& admin, const QString& schema) {
    // A schema without the 'ready' comment, such as one whose preparation was cut short, reads as
    // not ready.
    const tables::ServerResult ready = admin.exec(
        "SELECT 1 FROM pg_namespace WHERE nspname = $1 AND obj_description(oid, 'pg_namespace') = 'ready'",
        {schema.toUtf8()}, schema);
    return ready.rows() > 0;
}

void MarkServerSchemaReady(tables::ServerConnection& admin, const QString& schema) {
    admin.exec("COMMENT ON SCHEMA " + tables::quoteName(schema) + " IS 'ready'", {}, schema);
}

QString ServerInstallationDir(const QString& dir, const QString& schema) {
    QDir().mkpath(dir);
    QFile ini(dir + "/tables.ini");
    ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // Truncate replaces any earlier tables.ini, so the directory names the schema given in the
    // latest call.
    ini.write(QString("[QUILLDB]\nDRIVER=POSTGRES\nCONNINFO=%1\nSCHEMA=%2\n").arg(ServerConnInfo(), schema).toUtf8());
    return dir;
}

}  // namespace bench
