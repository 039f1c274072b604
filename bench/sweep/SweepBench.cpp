// The close-time sweep against its floor, both measured in this run: 300 users x 100 databases with
// no PERM.DB or USERDB.DB records yet (60,000 records to add, journal active).
//  - Sweep: RecordSweep on the main window's four cursors, each new PERM.DB record journaled by the
//    permission cursor's before-post event, each new USERDB.DB record by the sweep.
//  - SweepFloor: one INSERT ... SELECT per table plus one INSERT ... SELECT of its journal rows, all
//    in one transaction over the three files.
//  - SweepWithLogins: the sweep of 600 users x 300 databases while `quillsim login` runs again and
//    again in three other processes at once, and `quillsim probe` tries to begin a write transaction on
//    USERDB.DB every millisecond: the logins that failed (none may), the longest login against one
//    login alone, and the longest time the probe found the write lock taken.
// Every iteration starts from a fresh copy of a prepared installation (made once, in
// $KELSOM_BENCH_DIR/sweep or bench-data/sweep beside the build's bin/).

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <sys/resource.h>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "Installation.h"
#include "Schema.h"
#include "common/Journal.h"
#include "common/Sweep.h"
#include "tables/Session.h"
#include "tables/SqlFile.h"
#include "tables/Table.h"

namespace {

constexpr int kUsers = 300;
constexpr int kDatabases = 100;
constexpr int kLoginUsers = 600;
constexpr int kLoginDatabases = 300;

// A prepared installation: the users and databases, no PERM.DB or USERDB.DB records, empty journal.
QString prepared(int users, int databases) {
    const QString dir = bench::DataDir("sweep") + QString("/prepared-%1x%2").arg(users).arg(databases);
    if (QFile::exists(dir + "/ready"))
        return dir;
    {
        QDir(dir).removeRecursively();
        std::fprintf(stderr, "preparing %d users x %d databases in %s (once)...\n", users, databases,
                     qPrintable(dir));
        quillsim::CreateOptions options;
        options.users = users;
        options.databases = databases;
        options.contacts = 10;
        options.events = 10;
        options.journal = true;
        quillsim::CreateInstallation(dir, options);
        for (const char* name : {"PERM.DB", "USERDB.DB"}) {
            tables::SqlFile file(dir + "/data/" + name, quillsim::TablePassword(dir, name));
            file.Exec("DELETE FROM \"" + quillsim::SqlTableName(name) + "\"");
        }
        QFile ready(dir + "/ready");
        ready.open(QIODevice::WriteOnly);
    }
    return dir;
}

// A fresh working copy of the prepared installation, with its paths rewritten.
QString freshCopy(int users = kUsers, int databases = kDatabases) {
    const QString work = bench::DataDir("sweep") + "/work";
    quillsim::CopyInstallation(prepared(users, databases), work);
    return work;
}

// The table keys are derived before timing, as the floor's attaches are: a session derives each key
// once, and the program's session has opened the tables long before it closes.
void deriveKeys(tables::Session& session) {
    for (const char* name : {"DATABASE.DB", "USERDB.DB", "USERPREF.DB", "PERM.DB", "merge.db"}) {
        tables::Table table("QUILLDB", name, "", session);
        table.Open();
    }
}

// `quillsim login` in loops on threads of their own while the sweep runs: each login's wall time, the
// logins that failed, and the same login's time with nothing else running.
class Logins {
public:
    Logins(const QString& work, const QStringList& ids) : m_work(work), m_ids(ids) {}
    void start(int loops) {
        for (int loop = 0; loop < loops; ++loop) {
            m_threads.emplace_back([this, loop] {
                for (int i = 0; !m_stop; ++i) {
                    bool ok = false;
                    // Each loop logs in its own users: two logins of one user would meet at its record lock.
                    const double ms = loginOnce(m_work, m_ids.at((loop * 211 + i) % m_ids.size()), &ok);
                    if (m_stop)
                        break;
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_times.push_back(ms);
                    if (!ok)
                        ++m_failed;
                }
            });
        }
    }
    void stop() {
        m_stop = true;
        for (std::thread& thread : m_threads)
            if (thread.joinable())
                thread.join();
    }
    double longest() const { return m_times.empty() ? 0 : *std::max_element(m_times.begin(), m_times.end()); }
    int count() const { return int(m_times.size()); }
    int failed() const { return m_failed; }
    static double loginOnce(const QString& work, const QString& who = "ADM", bool* ok = nullptr) {
        QElapsedTimer clock;
        clock.start();
        QProcess login;
        login.start(QCoreApplication::applicationDirPath() + "/quillsim", {"login", work, who, "MAIN"});
        login.waitForFinished(60000);
        if (ok)
            *ok = login.exitStatus() == QProcess::NormalExit && login.exitCode() == 0;
        if (ok && !*ok)
            std::fprintf(stderr, "login failed: %s\n", login.readAllStandardError().trimmed().constData());
        return clock.nsecsElapsed() / 1e6;
    }

private:
    QString m_work;
    QStringList m_ids;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<double> m_times;
    int m_failed = 0;
};

// `quillsim probe WORK USERDB.DB` while the sweep runs: the longest time its attempts to begin a write
// transaction, one every millisecond, found the lock taken.
class Probe {
public:
    explicit Probe(const QString& work) {
        m_process.start(QCoreApplication::applicationDirPath() + "/quillsim", {"probe", work, "USERDB.DB"});
        m_process.waitForReadyRead(20000);
        m_process.readLine();  // "probing USERDB.DB"
    }
    double stop() {
        m_process.closeWriteChannel();
        m_process.waitForFinished(20000);
        static const QRegularExpression longest("longest wait for the write lock ([0-9.]+) ms");
        const QRegularExpressionMatch match = longest.match(QString::fromLocal8Bit(m_process.readAllStandardOutput()));
        return match.hasMatch() ? match.captured(1).toDouble() : -1;
    }

private:
    QProcess m_process;
};

void sweep(benchmark::State& state, bool withLogins) {
    const int users = withLogins ? kLoginUsers : kUsers;
    const int databases = withLogins ? kLoginDatabases : kDatabases;
    double longestLogin = 0, baseLogin = 0, longestLock = 0;
    int logins = 0, failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString work = freshCopy(users, databases);
        tables::Session session;
        quillsim::OpenSession(work, session);
        ResetJournalState();
        DecideJournalActive(session);
        deriveKeys(session);
        QStringList ids;
        {
            tables::Table users("QUILLDB", "USERPREF.DB", "", session);
            users.Open();
            for (users.First(); !users.Eof(); users.Next()) ids << users.FieldByName("Who").AsString();
        }
        Logins concurrent(work, ids);
        std::unique_ptr<Probe> probe;
        if (withLogins) {
            baseLogin = std::max(baseLogin, Logins::loginOnce(work));
            probe = std::make_unique<Probe>(work);
            concurrent.start(3);
        }
        tables::Table databasesTable("QUILLDB", "DATABASE.DB", "", session),
            settings("QUILLDB", "USERDB.DB", "", session), usersTable("QUILLDB", "USERPREF.DB", "", session),
            permissions("QUILLDB", "PERM.DB", "", session);
        permissions.BeforePost = [](tables::Table& t) {
            if (t.State() == tables::DataSetState::Insert)
                JournalRecordChange(t, 2);
        };
        state.ResumeTiming();
        struct rusage r0, r1; getrusage(RUSAGE_SELF, &r0);
        RecordSweep(databasesTable, settings, usersTable, permissions);
        getrusage(RUSAGE_SELF, &r1);
        if (getenv("XUSER")) fprintf(stderr, "XUSER sweep user %.1f sys %.1f\n", (r1.ru_utime.tv_sec-r0.ru_utime.tv_sec)*1e3+(r1.ru_utime.tv_usec-r0.ru_utime.tv_usec)/1e3, (r1.ru_stime.tv_sec-r0.ru_stime.tv_sec)*1e3+(r1.ru_stime.tv_usec-r0.ru_stime.tv_usec)/1e3);
        state.PauseTiming();
        concurrent.stop();
        if (probe)
            longestLock = std::max(longestLock, probe->stop());
        longestLogin = std::max(longestLogin, concurrent.longest());
        logins += concurrent.count();
        failed += concurrent.failed();
        if (settings.RecordCount() != users * databases || permissions.RecordCount() != users * databases)
            state.SkipWithError("the sweep did not add every record");
        state.ResumeTiming();
    }
    state.counters["records"] = 2.0 * users * databases;
    if (withLogins) {
        state.counters["logins"] = logins;
        state.counters["logins_failed"] = failed;
        state.counters["login_ms_alone"] = baseLogin;
        state.counters["login_ms_longest"] = longestLogin;
        state.counters["lock_ms_longest"] = longestLock;
    }
}

void Sweep(benchmark::State& state) {
    sweep(state, false);
}
// 600 users x 300 databases with host logins arriving again and again meanwhile: failed logins, the
// longest login, the longest stretch of the write lock.
void SweepWithLogins(benchmark::State& state) {
    sweep(state, true);
}

// Every logical column of a table as a comma list, for the floor's INSERT.
QStringList logicalColumns(tables::SqlFile& file, const QString& schema, const QString& table) {
    QStringList names;
    tables::SqlFile::Statement s(file, "PRAGMA " + schema + ".table_info(\"" + table + "\")");
    while (s.Step())
        if (s.Column(2).toString().compare("LOGICAL", Qt::CaseInsensitive) == 0)
            names << "\"" + s.Column(1).toString() + "\"";
    return names;
}

void SweepFloor(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const QString work = freshCopy();
        tables::SqlFile perm(work + "/data/PERM.DB", quillsim::TablePassword(work, "PERM.DB"));
        // Attached with their own keys: the statements below see every file.
        for (const char* name : {"USERDB.DB", "DATABASE.DB", "USERPREF.DB", "merge.db"}) {
            const QString alias = QString(name).section('.', 0, 0).toLower();
            tables::SqlFile::Statement attach(perm, "ATTACH DATABASE ? AS " + alias + " KEY ?");
            attach.Bind(1, work + "/data/" + name);
            attach.Bind(2, quillsim::TablePassword(work, name));
            attach.Step();
        }
        const QString permTable = quillsim::SqlTableName("PERM.DB"), userdbTable = quillsim::SqlTableName("USERDB.DB"),
                      dbTable = quillsim::SqlTableName("DATABASE.DB"),
                      userTable = quillsim::SqlTableName("USERPREF.DB"),
                      mergeTable = quillsim::SqlTableName("merge.db");
        const QStringList permLogicals = logicalColumns(perm, "main", permTable);
        const QStringList userdbLogicals = logicalColumns(perm, "userdb", userdbTable);
        auto repeat = [](const QString& v, int n) { return QStringList(n, v).join(", "); };
        const QString pairs = " FROM database.\"" + dbTable + "\" d, userpref.\"" + userTable + "\" u";
        state.ResumeTiming();
        struct rusage r0, r1; getrusage(RUSAGE_SELF, &r0);
        perm.Exec("BEGIN IMMEDIATE");
        perm.Exec("INSERT INTO userdb.\"" + userdbTable + "\" (DB, Who, twinfoldno, ntimes, FontDataSize, " +
                  "FontDataColor, FontDataStyle, FontDataName, FontLabelSize, FontLabelColor, FontLabelStyle, " +
                  "FontLabelName, FontGridSize, FontGridColor, FontGridStyle, FontGridName, " +
                  userdbLogicals.join(", ") +
                  ") SELECT d.DB, u.Who, upper(hex(randomblob(12))), 0, 9, 0, 0, 'Arial', " +
                  "9, 0, 0, 'Arial', 9, 0, 0, 'Arial', " + repeat("0", userdbLogicals.size()) + pairs);
        perm.Exec("INSERT INTO merge.\"" + mergeTable + "\" (recno, dateGMT, time, who, database, action, fieldname, " +
                  "\"to\", DB) SELECT twinfoldno, 45000, 0, NULL, 13, 2, NULL, NULL, DB FROM userdb.\"" + userdbTable +
                  "\"");
        perm.Exec("INSERT INTO main.\"" + permTable + "\" (DB, Who, twinfoldno, " + permLogicals.join(", ") +
                  ") SELECT d.DB, u.Who, upper(hex(randomblob(12))), " + repeat("1", permLogicals.size()) + pairs);
        perm.Exec("INSERT INTO merge.\"" + mergeTable + "\" (recno, dateGMT, time, who, database, action, fieldname, " +
                  "\"to\", DB) SELECT twinfoldno, 45000, 0, NULL, 10, 2, NULL, NULL, DB FROM main.\"" + permTable +
                  "\"");
        perm.Exec("COMMIT");
        getrusage(RUSAGE_SELF, &r1);
        if (getenv("XUSER")) fprintf(stderr, "XUSER floor user %.1f sys %.1f\n", (r1.ru_utime.tv_sec-r0.ru_utime.tv_sec)*1e3+(r1.ru_utime.tv_usec-r0.ru_utime.tv_usec)/1e3, (r1.ru_stime.tv_sec-r0.ru_stime.tv_sec)*1e3+(r1.ru_stime.tv_usec-r0.ru_stime.tv_usec)/1e3);
    }
    state.counters["records"] = 2.0 * kUsers * kDatabases;
}

}  // namespace

BENCHMARK(SweepFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(false);
BENCHMARK(Sweep)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(false);
BENCHMARK(SweepWithLogins)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseRealTime();

int main(int argc, char** argv) {
    return bench::RunAll(argc, argv);
}
