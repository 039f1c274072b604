// The close-time sweep against its floor, both measured in this run: 300 users x 100 databases with
// no PERM.DB or USERDB.DB records yet (60,000 records to add, journal active).
//  - Sweep: RecordSweep on the main window's four cursors, each new PERM.DB record journaled by the
//    permission cursor's before-post event, each new USERDB.DB record by the sweep.
//  - SweepFloor: one INSERT ... SELECT per table plus one INSERT ... SELECT of its journal rows, all
//    in one transaction over the three files.
//  - SweepPreparedFloor: the same records stored one at a time by plain SQL (a prepared INSERT per
//    record and per journal row, one transaction): what SQLite spends on storing record by record.
//  - SweepWithLogins: the sweep of 600 users x 300 databases while `quillsim login` runs again and
//    again in three other processes at once, and `quillsim probe` tries to begin a write transaction on
//    USERDB.DB every millisecond: the logins that failed (none may), the longest login against one
//    login alone, and the longest time the probe found the write lock taken.
//  - SweepLogins32 / SweepLogins32Alone: the sweep of 300 users x 100 databases while 32 host
//    sessions (`quillsim login` then `quillsim logout`, each loop its own users) log in and out again
//    and again; and the same 32 loops with nothing else running, for as long as the last plain sweep
//    took (at least 10 s): the logins that failed (none may) and the slowest login of each.
// Every iteration starts from a fresh copy of a prepared installation (made once, in
// $KELSOM_BENCH_DIR/sweep or bench-data/sweep beside the build's bin/).
//
// Server mode (bench/on-server, which sets $KELSOM_BENCH_PG inside a throwaway server): the same
// benchmarks named Server... run with the installation's tables in a schema of that server (the
// prepared installation made once per server in schema sweep_prepared_UxD, each iteration's copy in
// sweep_work); ServerSweepFloor is the same INSERT ... SELECT statements in one transaction there.

#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "HostSessions.h"
#include "Installation.h"
#include "Schema.h"
#include "common/Journal.h"
#include "common/Sweep.h"
#include "tables/AliasSettings.h"
#include "tables/Connection.h"
#include "tables/ServerConnection.h"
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

std::unique_ptr<tables::ServerConnection> serverAdmin() {
    return bench::ServerAdmin("sweep_bench");
}

// The prepared installation in a schema of the server, made once per server; its directory.
QString serverPrepared(int users, int databases) {
    const QString schema = QString("sweep_prepared_%1x%2").arg(users).arg(databases);
    const QString dir = bench::DataDir("sweep") + "/server-prepared";
    auto admin = serverAdmin();
    if (bench::ServerSchemaReady(*admin, schema))
        return bench::ServerInstallationDir(dir, schema);
    std::fprintf(stderr, "preparing %d users x %d databases in schema %s of the server (once)...\n", users,
                 databases, qPrintable(schema));
    admin->exec("DROP SCHEMA IF EXISTS " + schema + " CASCADE", {}, schema);
    QDir(dir).removeRecursively();
    quillsim::CreateOptions options;
    options.users = users;
    options.databases = databases;
    options.contacts = 10;
    options.events = 10;
    options.journal = true;
    options.postgres = bench::ServerConnInfo();
    options.schema = schema;
    quillsim::CreateInstallation(dir, options);
    admin->exec("DELETE FROM " + schema + ".perm", {}, schema);
    admin->exec("DELETE FROM " + schema + ".userdb", {}, schema);
    bench::MarkServerSchemaReady(*admin, schema);
    return dir;
}

constexpr const char* kServerWork = "sweep_work";

// A fresh working copy of the prepared installation in schema sweep_work, and a directory whose
// tables.ini names it.
QString serverFreshCopy(int users = kUsers, int databases = kDatabases) {
    const QString work = bench::DataDir("sweep") + "/server-work";
    quillsim::CopyInstallation(serverPrepared(users, databases), work, QString::fromLatin1(kServerWork));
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

struct Mode {
    bool server = false;
    bool withLogins = false;  // 600 x 300 with three login loops and the probe (table files only)
    int loops = 0;            // host sessions logging in and out meanwhile
    bool sweepToo = true;     // false: the login loops alone, for as long as a sweep took
};

double g_sweepMs[2] = {0, 0};  // the last plain sweep's time per backend: how long the loops alone run

void sweep(benchmark::State& state, const Mode& mode) {
    const bool withLogins = mode.withLogins;
    const int users = withLogins ? kLoginUsers : kUsers;
    const int databases = withLogins ? kLoginDatabases : kDatabases;
    double longestLogin = 0, baseLogin = 0, longestLock = 0, serverMs = 0;
    int logins = 0, failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString work = mode.server ? serverFreshCopy(users, databases) : freshCopy(users, databases);
        tables::Session session;
        quillsim::OpenSession(work, session);
        ResetJournalState();
        DecideJournalActive(session);
        deriveKeys(session);
        bench::HostLogins concurrent(work, bench::UsersOff(session));
        std::unique_ptr<Probe> probe;
        if (withLogins) {
            baseLogin = std::max(baseLogin, bench::HostLogins::loginOnce(work));
            probe = std::make_unique<Probe>(work);
            concurrent.start(3);
        }
        if (mode.loops > 0)
            concurrent.start(mode.loops, true);
        tables::Table databasesTable("QUILLDB", "DATABASE.DB", "", session),
            settings("QUILLDB", "USERDB.DB", "", session), usersTable("QUILLDB", "USERPREF.DB", "", session),
            permissions("QUILLDB", "PERM.DB", "", session);
        permissions.BeforePost = [](tables::Table& t) {
            if (t.State() == tables::DataSetState::Insert)
                JournalRecordChange(t, 2);
        };
        std::unique_ptr<tables::ServerConnection> watcher;
        qint64 serverPid = 0;
        if (mode.server) {
            watcher = serverAdmin();
            serverPid = watcher->exec("SELECT pg_backend_pid()", {}, "pid").text(0, 0).toLongLong();
            serverMs -= bench::ServerProcessorMs(serverPid);
        }
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        if (mode.sweepToo)
            RecordSweep(databasesTable, settings, usersTable, permissions);
        else
            QThread::msleep(std::max<unsigned long>(10000, (unsigned long)g_sweepMs[mode.server]));
        if (mode.sweepToo && mode.loops == 0 && !withLogins)
            g_sweepMs[mode.server] = clock.nsecsElapsed() / 1e6;
        state.PauseTiming();
        if (mode.server)
            serverMs += bench::ServerProcessorMs(serverPid);
        concurrent.stop();
        if (probe)
            longestLock = std::max(longestLock, probe->stop());
        longestLogin = std::max(longestLogin, concurrent.longest());
        logins += concurrent.count();
        failed += concurrent.failed();
        if (mode.sweepToo &&
            (settings.RecordCount() != users * databases || permissions.RecordCount() != users * databases))
            state.SkipWithError("the sweep did not add every record");
        state.ResumeTiming();
    }
    state.counters["records"] = mode.sweepToo ? 2.0 * users * databases : 0;
    if (mode.server)
        state.counters["server_cpu_ms"] = serverMs / double(state.iterations());
    if (withLogins || mode.loops > 0) {
        state.counters["logins"] = logins;
        state.counters["logins_failed"] = failed;
        state.counters["login_ms_longest"] = longestLogin;
    }
    if (withLogins) {
        state.counters["login_ms_alone"] = baseLogin;
        state.counters["lock_ms_longest"] = longestLock;
    }
}

void Sweep(benchmark::State& state) {
    sweep(state, {});
}
// 600 users x 300 databases with host logins arriving again and again meanwhile: failed logins, the
// longest login, the longest stretch of the write lock.
void SweepWithLogins(benchmark::State& state) {
    sweep(state, {false, true});
}
// 32 host sessions logging in and out during the sweep, and the same with nothing else running.
void SweepLogins32(benchmark::State& state) {
    sweep(state, {false, false, 32});
}
void SweepLogins32Alone(benchmark::State& state) {
    sweep(state, {false, false, 32, false});
}

void ServerSweep(benchmark::State& state) {
    sweep(state, {true});
}
void ServerSweepLogins32(benchmark::State& state) {
    sweep(state, {true, false, 32});
}
void ServerSweepLogins32Alone(benchmark::State& state) {
    sweep(state, {true, false, 32, false});
}

// The floor on the server: the same INSERT ... SELECT statements in one transaction.
void ServerSweepFloor(benchmark::State& state) {
    double serverMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        serverFreshCopy();
        auto admin = serverAdmin();
        const QString w = QString::fromLatin1(kServerWork);
        auto logicals = [&](const char* table) {
            QStringList names;
            const tables::ServerResult result = admin->exec(
                "SELECT column_name FROM information_schema.columns WHERE table_schema = $1 AND table_name = $2 "
                "AND data_type = 'boolean' ORDER BY ordinal_position",
                {w.toUtf8(), QByteArray(table)}, w);
            for (int row = 0; row < result.rows(); ++row) names << tables::quoteName(result.text(row, 0));
            return names;
        };
        const QStringList userdbLogicals = logicals("userdb"), permLogicals = logicals("perm");
        auto repeat = [](const QString& v, int n) { return QStringList(n, v).join(", "); };
        const QString pairs = " FROM " + w + ".database d, " + w + ".userpref u";
        const QString key = "upper(substr(md5(random()::text), 1, 24))";
        const QString journal = "INSERT INTO " + w +
                                ".merge (recno, \"dateGMT\", time, who, database, action, fieldname, \"to\", \"DB\") "
                                "SELECT twinfoldno, date '2023-03-15', time '00:00', NULL, %1, 2, NULL, NULL, \"DB\" FROM " +
                                w + ".%2";
        const qint64 serverPid = admin->exec("SELECT pg_backend_pid()", {}, w).text(0, 0).toLongLong();
        serverMs -= bench::ServerProcessorMs(serverPid);
        state.ResumeTiming();
        admin->beginTransaction(w);
        admin->exec("INSERT INTO " + w + ".userdb (\"DB\", \"Who\", twinfoldno, ntimes, \"FontDataSize\", " +
                        "\"FontDataColor\", \"FontDataStyle\", \"FontDataName\", \"FontLabelSize\", \"FontLabelColor\", "
                        "\"FontLabelStyle\", \"FontLabelName\", \"FontGridSize\", \"FontGridColor\", \"FontGridStyle\", "
                        "\"FontGridName\", " +
                        userdbLogicals.join(", ") + ") SELECT d.\"DB\", u.\"Who\", " + key +
                        ", 0, 9, 0, 0, 'Arial', 9, 0, 0, 'Arial', 9, 0, 0, 'Arial', " +
                        repeat("false", userdbLogicals.size()) + pairs,
                    {}, w);
        admin->exec(journal.arg(13).arg("userdb"), {}, w);
        admin->exec("INSERT INTO " + w + ".perm (\"DB\", \"Who\", twinfoldno, " + permLogicals.join(", ") +
                        ") SELECT d.\"DB\", u.\"Who\", " + key + ", " + repeat("true", permLogicals.size()) + pairs,
                    {}, w);
        admin->exec(journal.arg(10).arg("perm"), {}, w);
        admin->commitTransaction(w);
        state.PauseTiming();
        serverMs += bench::ServerProcessorMs(serverPid);
        state.ResumeTiming();
    }
    state.counters["records"] = 2.0 * kUsers * kDatabases;
    state.counters["server_cpu_ms"] = serverMs / double(state.iterations());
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

// The sweep's other files attached to PERM.DB with their own keys, each under its name in lower case
// without the extension, so that the floors' statements see every file.
void attachOthers(tables::SqlFile& perm, const QString& work) {
    for (const char* name : {"USERDB.DB", "DATABASE.DB", "USERPREF.DB", "merge.db"}) {
        const QString alias = QString(name).section('.', 0, 0).toLower();
        tables::SqlFile::Statement attach(perm, "ATTACH DATABASE ? AS " + alias + " KEY ?");
        attach.Bind(1, work + "/data/" + name);
        attach.Bind(2, quillsim::TablePassword(work, name));
        attach.Step();
    }
}

void SweepFloor(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const QString work = freshCopy();
        tables::SqlFile perm(work + "/data/PERM.DB", quillsim::TablePassword(work, "PERM.DB"));
        attachOthers(perm, work);
        const QString permTable = quillsim::SqlTableName("PERM.DB"), userdbTable = quillsim::SqlTableName("USERDB.DB"),
                      dbTable = quillsim::SqlTableName("DATABASE.DB"),
                      userTable = quillsim::SqlTableName("USERPREF.DB"),
                      mergeTable = quillsim::SqlTableName("merge.db");
        const QStringList permLogicals = logicalColumns(perm, "main", permTable);
        const QStringList userdbLogicals = logicalColumns(perm, "userdb", userdbTable);
        auto repeat = [](const QString& v, int n) { return QStringList(n, v).join(", "); };
        const QString pairs = " FROM database.\"" + dbTable + "\" d, userpref.\"" + userTable + "\" u";
        state.ResumeTiming();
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
    }
    state.counters["records"] = 2.0 * kUsers * kDatabases;
}

// The same records stored one at a time, as the sweep stores them, by plain SQL: per record one
// prepared INSERT and one of its journal row, all in one transaction over the three files, values
// that stay the same from one record to the next bound once. What SQLite itself spends on storing
// record by record, between the floor's INSERT ... SELECT and the sweep.
void SweepPreparedFloor(benchmark::State& state) {
    const QString permTable = quillsim::SqlTableName("PERM.DB"), userdbTable = quillsim::SqlTableName("USERDB.DB"),
                  mergeTable = quillsim::SqlTableName("merge.db");
    for (auto _ : state) {
        state.PauseTiming();
        const QString work = freshCopy();
        tables::SqlFile perm(work + "/data/PERM.DB", quillsim::TablePassword(work, "PERM.DB"));
        attachOthers(perm, work);
        QStringList codes, ids;
        {
            tables::SqlFile::Statement d(perm, "SELECT DB FROM database.\"" + quillsim::SqlTableName("DATABASE.DB") +
                                                   "\" ORDER BY DB");
            while (d.Step()) codes << d.Column(0).toString();
            tables::SqlFile::Statement u(perm, "SELECT Who FROM userpref.\"" + quillsim::SqlTableName("USERPREF.DB") +
                                                   "\" ORDER BY Who");
            while (u.Step()) ids << u.Column(0).toString();
        }
        const QStringList permLogicals = logicalColumns(perm, "main", permTable);
        const QStringList userdbLogicals = logicalColumns(perm, "userdb", userdbTable);
        auto params = [](int from, int count) {
            QStringList list;
            for (int i = 0; i < count; ++i) list << QString("?%1").arg(from + i);
            return list.join(", ");
        };
        // Raw statements: reset without clearing what is bound.
        sqlite3* db = perm.handle();
        auto prepare = [db](const QString& sql) {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr);
            return statement;
        };
        sqlite3_stmt* userdb = prepare(
            "INSERT INTO userdb.\"" + userdbTable + "\" (DB, Who, twinfoldno, ntimes, FontDataSize, FontDataColor, " +
            "FontDataStyle, FontDataName, FontLabelSize, FontLabelColor, FontLabelStyle, FontLabelName, " +
            "FontGridSize, FontGridColor, FontGridStyle, FontGridName, " + userdbLogicals.join(", ") + ") VALUES (" +
            params(1, 16 + int(userdbLogicals.size())) + ")");
        sqlite3_stmt* permissions = prepare("INSERT INTO main.\"" + permTable + "\" (DB, Who, twinfoldno, " +
                                            permLogicals.join(", ") + ") VALUES (" +
                                            params(1, 3 + int(permLogicals.size())) + ")");
        sqlite3_stmt* journal = prepare("INSERT INTO merge.\"" + mergeTable +
                                        "\" (recno, dateGMT, time, who, database, action, fieldname, \"to\", DB) " +
                                        "VALUES (?1, ?2, ?3, NULL, ?4, 2, NULL, NULL, ?5)");
        if (!userdb || !permissions || !journal) {
            state.SkipWithError(sqlite3_errmsg(db));
            break;
        }
        const int fontSizes[] = {0, 9, 0, 0};  // ntimes, then size, color and style per area
        for (int area = 0; area < 3; ++area) {
            for (int i = 1; i < 4; ++i) sqlite3_bind_int(userdb, 5 + area * 4 + i - 1, fontSizes[i]);
            sqlite3_bind_text(userdb, 8 + area * 4, "Arial", -1, SQLITE_STATIC);
        }
        sqlite3_bind_int(userdb, 4, fontSizes[0]);
        for (int i = 0; i < userdbLogicals.size(); ++i) sqlite3_bind_int(userdb, 17 + i, 0);
        for (int i = 0; i < permLogicals.size(); ++i) sqlite3_bind_int(permissions, 4 + i, 1);
        sqlite3_bind_double(journal, 2, 45000.0);
        QList<QByteArray> codeTexts, idTexts;
        for (const QString& code : codes) codeTexts << code.toUtf8();
        for (const QString& id : ids) idTexts << id.toUtf8();
        quint64 counter = 0;
        int failed = 0;
        state.ResumeTiming();
        perm.Exec("BEGIN IMMEDIATE");
        for (sqlite3_stmt* target : {userdb, permissions}) {
            sqlite3_bind_int(journal, 4, target == userdb ? 13 : 10);
            for (const QByteArray& code : codeTexts) {
                sqlite3_bind_text(target, 1, code.constData(), int(code.size()), SQLITE_STATIC);
                sqlite3_bind_text(journal, 5, code.constData(), int(code.size()), SQLITE_STATIC);
                for (const QByteArray& id : idTexts) {
                    char key[32];
                    std::snprintf(key, sizeof key, "%024llX", (unsigned long long)(++counter * 0x9E3779B97F4A7C15ull));
                    sqlite3_bind_text(target, 2, id.constData(), int(id.size()), SQLITE_STATIC);
                    sqlite3_bind_text(target, 3, key, 24, SQLITE_TRANSIENT);
                    failed += sqlite3_step(target) != SQLITE_DONE;
                    sqlite3_reset(target);
                    sqlite3_bind_text(journal, 1, key, 24, SQLITE_TRANSIENT);
                    sqlite3_bind_double(journal, 3, 0.5);
                    failed += sqlite3_step(journal) != SQLITE_DONE;
                    sqlite3_reset(journal);
                }
            }
        }
        perm.Exec("COMMIT");
        state.PauseTiming();
        for (sqlite3_stmt* statement : {userdb, permissions, journal}) sqlite3_finalize(statement);
        if (failed > 0)
            state.SkipWithError("a record was not stored");
        state.ResumeTiming();
    }
    state.counters["records"] = 2.0 * kUsers * kDatabases;
}

}  // namespace

BENCHMARK(SweepFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(false);
BENCHMARK(SweepPreparedFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(false);
BENCHMARK(Sweep)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(false);
BENCHMARK(SweepWithLogins)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseRealTime();
BENCHMARK(SweepLogins32)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseRealTime();
BENCHMARK(SweepLogins32Alone)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseRealTime();

int main(int argc, char** argv) {
    // The server's benchmarks exist only where there is a server (bench/on-server).
    if (!qEnvironmentVariableIsEmpty("KELSOM_BENCH_PG")) {
        benchmark::RegisterBenchmark("ServerSweepFloor", ServerSweepFloor)
            ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(false);
        benchmark::RegisterBenchmark("ServerSweep", ServerSweep)
            ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(false);
        benchmark::RegisterBenchmark("ServerSweepLogins32", ServerSweepLogins32)
            ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseRealTime();
        benchmark::RegisterBenchmark("ServerSweepLogins32Alone", ServerSweepLogins32Alone)
            ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseRealTime();
    }
    return bench::RunAll(argc, argv);
}
