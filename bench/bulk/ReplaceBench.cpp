// Replacing one user ID in a 1,000,000-record CONTACT.DB with 100,000 records of that ID, journal
// active, against its floor, both measured in this run (medians of three):
//  - ReplaceFloor: one UPDATE of the matching records and one INSERT ... SELECT of their journal rows,
//    in one transaction over CONTACT.DB and merge.db;
//  - ReplaceFlow: the replace dialog's flow (bulk::ReplaceUserIds) with a progress callback that keeps
//    the status text and a stubbed message pump; also its peak memory (VmHWM, reset before each run).
//  - ReplaceLogins32 / ReplaceLogins32Alone: the flow once while 32 host sessions (`quillsim login`
//    then `quillsim logout`, each loop its own users) log in and out again and again; and the same 32
//    loops with nothing else running, for as long as the last plain flow took (at least 10 s): the
//    logins that failed (none may), the slowest login of each, and the flow's own time.
// The data is made once (several minutes) in $KELSOM_BENCH_DIR/bulk, default bench-data/bulk beside
// the build's bin/ (an installation that `quillsim create DIR --users 10 --databases 3 --contacts N
// --events 0 --journal` made there is used as it is), and reused; every tenth contact in key order is
// given to "BEN". Each run hands BEN's records to "NEW" or back. $KELSOM_BENCH_CONTACTS sets N for a
// smaller trial (default 1,000,000). The login loops need 32 users who are off: host users H00, H01,
// ... are added to USERPREF.DB where the installation has fewer.
//
// Server mode (bench/on-server, which sets $KELSOM_BENCH_PG inside a throwaway server): the same
// benchmarks named Server... run with the installation's tables in schema bulk_N of that server, made
// once per server (its time is printed and given as the counter make_s); ServerReplaceFloor is the same
// UPDATE and INSERT ... SELECT in one transaction there. Before each run the journal is emptied and the
// contacts vacuumed, so that every run finds the table alike.

#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "HostSessions.h"
#include "Installation.h"
#include "bulk/ReplaceUserIds.h"
#include "common/Journal.h"
#include "tables/Connection.h"
#include "tables/ServerConnection.h"
#include "tables/Session.h"
#include "tables/SqlFile.h"
#include "tables/Table.h"

namespace {

int contactCount() {
    const int configured = qEnvironmentVariableIntValue("KELSOM_BENCH_CONTACTS");
    return configured > 0 ? configured : 1000000;
}

// The installation the flow runs on, on table files or on a server: ten users, three databases, the
// contacts and the journal.
quillsim::CreateOptions installationOptions() {
    quillsim::CreateOptions options;
    options.users = 10;
    options.databases = 3;
    options.contacts = contactCount();
    options.events = 0;
    options.journal = true;
    return options;
}

tables::SqlFile tableFile(const QString& dir, const QString& fileName) {
    return tables::SqlFile(dir + "/data/" + fileName, quillsim::TablePassword(dir, fileName));
}

// Gives every tenth contact in key order to BEN, in one transaction.
void markMatchingContacts(const QString& dir) {
    tables::SqlFile contact = tableFile(dir, "CONTACT.DB");
    QStringList keys;
    {
        tables::SqlFile::Statement keysInOrder(contact, "SELECT recno FROM CONTACT ORDER BY recno");
        for (qint64 n = 0; keysInOrder.Step(); ++n)
            if (n % 10 == 0)
                keys.append(keysInOrder.Column(0).toString());
    }
    contact.Exec("BEGIN");
    tables::SqlFile::Statement give(contact, "UPDATE CONTACT SET who = 'BEN' WHERE recno = ?");
    for (const QString& key : keys) {
        give.Bind(1, key);
        give.Step();
        give.Reset();
    }
    contact.Exec("COMMIT");
}

const QString& dataDir() {
    static const QString dir = [] {
        const QString path = bench::DataDir("bulk");
        if (QFile::exists(path + "/marked"))
            return path;
        if (!QFile::exists(path + "/data/CONTACT.DB")) {
            std::fprintf(stderr, "making %d contacts in %s (once)...\n", contactCount(), qPrintable(path));
            quillsim::CreateInstallation(path, installationOptions());
        }
        markMatchingContacts(path);
        QFile marked(path + "/marked");
        marked.open(QIODevice::WriteOnly);
        return path;
    }();
    return dir;
}

void emptyJournal() {
    tableFile(dataDir(), "merge.db").Exec("DELETE FROM merge");
}

// The same installation in schema bulk_N of the benchmark server, made once per server: the sample
// office with N contacts, every tenth in key order given to BEN. Its directory (a tables.ini naming it).
double g_serverMakeSeconds = 0;
QString serverSchema() {
    return QString("bulk_%1").arg(contactCount());
}
const QString& serverDir() {
    static const QString dir = [] {
        const QString schema = serverSchema();
        const QString path = bench::DataDir("bulk") + "/server";
        auto admin = bench::ServerAdmin("bulk_bench");
        if (bench::ServerSchemaReady(*admin, schema))
            return bench::ServerInstallationDir(path, schema);
        std::fprintf(stderr, "making %d contacts in schema %s of the server (once per server)...\n", contactCount(),
                     qPrintable(schema));
        QElapsedTimer clock;
        clock.start();
        admin->exec("DROP SCHEMA IF EXISTS " + schema + " CASCADE", {}, schema);
        QDir(path).removeRecursively();
        quillsim::CreateOptions options = installationOptions();
        options.postgres = bench::ServerConnInfo();
        options.schema = schema;
        quillsim::CreateInstallation(path, options);
        admin->exec("UPDATE " + schema + ".contact c SET who = 'BEN' FROM (SELECT recno, row_number() OVER (ORDER BY " +
                        "recno COLLATE \"C\") - 1 AS n FROM " + schema + ".contact) k WHERE c.recno = k.recno AND " +
                        "k.n % 10 = 0",
                    {}, schema);
        admin->exec("VACUUM ANALYZE " + schema + ".contact", {}, schema);
        bench::MarkServerSchemaReady(*admin, schema);
        g_serverMakeSeconds = clock.nsecsElapsed() / 1e9;
        std::fprintf(stderr, "made in %.0f s\n", g_serverMakeSeconds);
        return path;
    }();
    return dir;
}

// Before each run on the server: an empty journal, and the contacts without the dead rows of the
// previous run's changes.
void prepareServerRun() {
    serverDir();
    auto admin = bench::ServerAdmin("bulk_bench");
    const QString schema = serverSchema();
    admin->exec("DELETE FROM " + schema + ".merge", {}, schema);
    admin->exec("VACUUM ANALYZE " + schema + ".contact", {}, schema);
    admin->exec("VACUUM ANALYZE " + schema + ".merge", {}, schema);
}

// Whose records the next run hands over, and to whom; flips after each run so that every run has work.
QString g_from = "BEN";
QString g_to = "NEW";
void flip() {
    std::swap(g_from, g_to);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Resets the peak resident memory of this process (Linux: clear_refs 5) and reads it back, in MiB.
void resetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
double peakMemoryMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

double g_floor[2] = {0, 0};  // the floor's median per backend

void ReplaceFloor(benchmark::State& state) {
    const QString dir = dataDir();
    std::vector<double> times;
    qint64 changed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        emptyJournal();
        tables::SqlFile contact = tableFile(dir, "CONTACT.DB");
        {
            tables::SqlFile::Statement attach(contact, "ATTACH DATABASE ? AS journal KEY ?");
            attach.Bind(1, dir + "/data/merge.db");
            attach.Bind(2, quillsim::TablePassword(dir, "merge.db"));
            attach.Step();
        }
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        contact.Exec("BEGIN IMMEDIATE");
        {
            tables::SqlFile::Statement update(contact, "UPDATE CONTACT SET who = ? WHERE who = ?");
            update.Bind(1, g_to);
            update.Bind(2, g_from);
            update.Step();
            changed = sqlite3_changes(contact.handle());
            tables::SqlFile::Statement journal(
                contact,
                "INSERT INTO journal.merge (recno, dateGMT, \"time\", who, \"database\", \"action\", fieldname, "
                "\"to\", memo, DB) SELECT recno, 46000, 43200000, NULL, 0, 0, 'who', who, NULL, DB FROM CONTACT "
                "WHERE who = ?");
            journal.Bind(1, g_to);
            journal.Step();
        }
        contact.Exec("COMMIT");
        times.push_back(clock.nsecsElapsed() / 1e9);
        state.PauseTiming();
        flip();
        state.ResumeTiming();
    }
    g_floor[0] = median(times);
    state.counters["median_s"] = g_floor[0];
    state.counters["changes"] = double(changed);
}

struct Mode {
    bool server = false;
    int loops = 0;          // host sessions logging in and out meanwhile
    bool replaceToo = true;  // false: the login loops alone, for as long as the last plain flow took
};

double g_flowSeconds[2] = {0, 0};  // the last plain flow's median per backend: how long the loops alone run

void flow(benchmark::State& state, const Mode& mode) {
    const QString dir = mode.server ? serverDir() : dataDir();
    std::vector<double> times;
    double peak = 0, longestLogin = 0;
    int changed = 0, logins = 0, failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (mode.server)
            prepareServerRun();
        else
            emptyJournal();
        tables::Session session;
        quillsim::OpenSession(dir, session);
        ResetJournalState();
        if (!DecideJournalActive(session))
            state.SkipWithError("no merge.db");
        // The session derives each table's key once, when it first opens the table: done before timing,
        // as the floor's are by its attaches.
        for (const char* name : {"CONTACT.DB", "merge.db"}) tables::Table("QUILLDB", name, "", session).Open();
        std::unique_ptr<bench::HostLogins> hosts;
        if (mode.loops > 0) {
            bench::EnsureUsersOff(session, mode.loops);
            hosts = std::make_unique<bench::HostLogins>(dir, bench::UsersOff(session));
            hosts->start(mode.loops, true);
        }
        bulk::ReplaceRequest request;
        request.searchId = g_from;
        request.replacement = g_to;
        request.contacts = true;
        QString status;  // what the status panel would show
        bulk::ReplaceProgress progress{[&status](const QString& text) { status = text; }, [] { return true; }};
        resetPeakMemory();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        if (mode.replaceToo) {
            const bulk::ReplaceOutcome outcome = bulk::ReplaceUserIds(session, request, progress);
            times.push_back(clock.nsecsElapsed() / 1e9);
            state.PauseTiming();
            if (outcome.status != bulk::ReplaceOutcome::Finished)
                state.SkipWithError(qPrintable(outcome.error));
            changed = outcome.changed();
            flip();
        } else {
            QThread::msleep(std::max<unsigned long>(10000, (unsigned long)(g_flowSeconds[mode.server] * 1000)));
            state.PauseTiming();
        }
        peak = std::max(peak, peakMemoryMiB());
        if (hosts) {
            hosts->stop();
            longestLogin = std::max(longestLogin, hosts->longest());
            logins += hosts->count();
            failed += hosts->failed();
        }
        benchmark::DoNotOptimize(status);
        ResetJournalState();
        state.ResumeTiming();
    }
    if (mode.replaceToo) {
        const double t = median(times);
        if (mode.loops == 0)
            g_flowSeconds[mode.server] = t;
        state.counters["median_s"] = t;
        state.counters["changes"] = changed;
        state.counters["us_per_change"] = changed ? t * 1e6 / changed : 0;
        if (mode.loops == 0) {
            state.counters["floor_s"] = g_floor[mode.server];
            state.counters["ratio"] = g_floor[mode.server] > 0 ? t / g_floor[mode.server] : 0;
            state.counters["peak_MiB"] = peak;
        } else {
            state.counters["alone_s"] = g_flowSeconds[mode.server];
        }
    }
    if (mode.loops > 0) {
        state.counters["logins"] = logins;
        state.counters["logins_failed"] = failed;
        state.counters["login_ms_longest"] = longestLogin;
    }
    if (mode.server && g_serverMakeSeconds > 0)
        state.counters["make_s"] = g_serverMakeSeconds;
}

void ReplaceFlow(benchmark::State& state) {
    flow(state, {});
}
// The flow while 32 host sessions log in and out, and the same sessions with nothing else running.
void ReplaceLogins32(benchmark::State& state) {
    flow(state, {false, 32});
}
void ReplaceLogins32Alone(benchmark::State& state) {
    flow(state, {false, 32, false});
}

// The floor on the server: the same UPDATE and INSERT ... SELECT of the journal rows in one transaction.
void ServerReplaceFloor(benchmark::State& state) {
    std::vector<double> times;
    int changed = 0;
    const QString schema = serverSchema();
    for (auto _ : state) {
        state.PauseTiming();
        prepareServerRun();
        auto admin = bench::ServerAdmin("bulk_bench");
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        admin->beginTransaction(schema);
        changed = admin->exec("UPDATE " + schema + ".contact SET who = $1 WHERE who = $2",
                              {g_to.toUtf8(), g_from.toUtf8()}, schema)
                      .changed();
        admin->exec("INSERT INTO " + schema + ".merge (recno, \"dateGMT\", \"time\", who, \"database\", \"action\", " +
                        "fieldname, \"to\", memo, \"DB\") SELECT recno, date '2025-12-10', time '12:00', NULL, 0, 0, " +
                        "'who', who, NULL, \"DB\" FROM " + schema + ".contact WHERE who = $1",
                    {g_to.toUtf8()}, schema);
        admin->commitTransaction(schema);
        times.push_back(clock.nsecsElapsed() / 1e9);
        state.PauseTiming();
        flip();
        state.ResumeTiming();
    }
    g_floor[1] = median(times);
    state.counters["median_s"] = g_floor[1];
    state.counters["changes"] = changed;
    if (g_serverMakeSeconds > 0)
        state.counters["make_s"] = g_serverMakeSeconds;
}

void ServerReplaceFlow(benchmark::State& state) {
    flow(state, {true});
}
void ServerReplaceLogins32(benchmark::State& state) {
    flow(state, {true, 32});
}
void ServerReplaceLogins32Alone(benchmark::State& state) {
    flow(state, {true, 32, false});
}

}  // namespace

BENCHMARK(ReplaceFloor)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReplaceFlow)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReplaceLogins32)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReplaceLogins32Alone)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // The server's benchmarks exist only where there is a server (bench/on-server).
    if (!qEnvironmentVariableIsEmpty("KELSOM_BENCH_PG")) {
        benchmark::RegisterBenchmark("ServerReplaceFloor", ServerReplaceFloor)
            ->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark("ServerReplaceFlow", ServerReplaceFlow)
            ->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark("ServerReplaceLogins32", ServerReplaceLogins32)
            ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark("ServerReplaceLogins32Alone", ServerReplaceLogins32Alone)
            ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    return bench::RunAll(argc, argv);
}
