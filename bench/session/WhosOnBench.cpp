// One refresh of the who-is-on list against its floor, both measured in this run: 500 users, all of
// them logged in, and 100 contact databases (50,000 USERDB.DB records).
//  - WhosOnRefresh: readWhosOn on three open cursors, as every timer tick of the list runs it.
//  - PlainScanFloor: the same cursors walking USERDB.DB (Who, datelastlogin, timelastlogin of every
//    record) and USERSON.DB (Who) once, doing nothing else.
//  - SqlScanFloor: the same two scans as plain SELECT statements on the table files.
//  - PerUserWalk/N: a walk of the whole of USERDB.DB for each of the first N logged-in users, as a
//    list built user by user would do; multiply by 500/N for the whole list.
// The installation is made once, in $KELSOM_BENCH_DIR/whoson or bench-data/whoson beside the build's bin/.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdio>

#include "BenchSupport.h"
#include "Installation.h"
#include "Schema.h"
#include "session/WhosOn.h"
#include "tables/Session.h"
#include "tables/SqlFile.h"
#include "tables/Table.h"

namespace {

constexpr int kUsers = 500;
constexpr int kDatabases = 100;

// The installation: every user logged in once, in the order of the user IDs.
const QString& installation() {
    static const QString path = [] {
        const QString dir = bench::DataDir("whoson") + "/office";
        if (QFile::exists(dir + "/ready"))
            return dir;
        QDir(dir).removeRecursively();
        std::fprintf(stderr, "preparing %d users x %d databases in %s (once)...\n", kUsers, kDatabases,
                     qPrintable(dir));
        quillsim::CreateOptions options;
        options.users = kUsers;
        options.databases = kDatabases;
        options.contacts = 10;
        options.events = 10;
        options.usersOn = 0;
        options.sweepWork = false;
        quillsim::CreateInstallation(dir, options);
        tables::SqlFile usersOn(dir + "/data/USERSON.DB", quillsim::TablePassword(dir, "USERSON.DB"));
        tables::SqlFile::Statement attach(usersOn, "ATTACH DATABASE ? AS userpref KEY ?");
        attach.Bind(1, dir + "/data/USERPREF.DB");
        attach.Bind(2, quillsim::TablePassword(dir, "USERPREF.DB"));
        attach.Step();
        usersOn.Exec("INSERT INTO \"" + quillsim::SqlTableName("USERSON.DB") +
                     "\" (Who, MachineName) SELECT Who, 'PC-' || Who FROM " + "userpref.\"" +
                     quillsim::SqlTableName("USERPREF.DB") + "\" ORDER BY Who");
        QFile ready(dir + "/ready");
        ready.open(QIODevice::WriteOnly);
        return dir;
    }();
    return path;
}

struct Cursors {
    tables::Session session;
    tables::Table usersOn{"QUILLDB", "USERSON.DB", "", session};
    tables::Table userPref{"QUILLDB", "USERPREF.DB", "", session};
    tables::Table userDb{"QUILLDB", "USERDB.DB", "", session};
    Cursors() {
        quillsim::OpenSession(installation(), session);
        usersOn.Open();
        userPref.Open();
        userDb.Open();
    }
};

void WhosOnRefresh(benchmark::State& state) {
    Cursors c;
    qsizetype rows = 0;
    for (auto _ : state) rows = session::readWhosOn(c.usersOn, c.userPref, c.userDb).size();
    if (rows != kUsers)
        state.SkipWithError("not every user listed");
    state.counters["rows"] = double(rows);
}

void PlainScanFloor(benchmark::State& state) {
    Cursors c;
    qsizetype records = 0;
    for (auto _ : state) {
        records = 0;
        double sum = 0;
        for (tables::Table* table : {&c.userPref, &c.userDb, &c.usersOn}) table->Refresh();
        tables::Field& onWho = c.usersOn.FieldByName("Who");
        for (c.usersOn.First(); !c.usersOn.Eof(); c.usersOn.Next()) records += onWho.AsString().size() > 0;
        tables::Field& who = c.userDb.FieldByName("Who");
        tables::Field& date = c.userDb.FieldByName("datelastlogin");
        tables::Field& time = c.userDb.FieldByName("timelastlogin");
        for (c.userDb.First(); !c.userDb.Eof(); c.userDb.Next()) {
            records += who.AsString().size() > 0;
            sum += date.AsDateTime() + time.AsDateTime();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["records"] = double(records);
}

void SqlScanFloor(benchmark::State& state) {
    const QString dir = installation();
    tables::SqlFile userDb(dir + "/data/USERDB.DB", quillsim::TablePassword(dir, "USERDB.DB"));
    tables::SqlFile usersOn(dir + "/data/USERSON.DB", quillsim::TablePassword(dir, "USERSON.DB"));
    qsizetype records = 0;
    for (auto _ : state) {
        records = 0;
        double sum = 0;
        tables::SqlFile::Statement on(usersOn, "SELECT Who FROM \"" + quillsim::SqlTableName("USERSON.DB") + "\"");
        while (on.Step()) records += on.Column(0).toString().size() > 0;
        tables::SqlFile::Statement all(
            userDb, "SELECT Who, datelastlogin, timelastlogin FROM \"" + quillsim::SqlTableName("USERDB.DB") + "\"");
        while (all.Step()) {
            records += all.Column(0).toString().size() > 0;
            sum += all.Column(1).toDouble() + all.Column(2).toDouble();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["records"] = double(records);
}

void PerUserWalk(benchmark::State& state) {
    Cursors c;
    const int users = int(state.range(0));
    for (auto _ : state) {
        int done = 0;
        for (c.usersOn.First(); !c.usersOn.Eof() && done < users; c.usersOn.Next(), ++done) {
            const QString user = c.usersOn.FieldByName("Who").AsString();
            double latest = 0;
            for (c.userDb.First(); !c.userDb.Eof(); c.userDb.Next())
                if (c.userDb.FieldByName("Who").AsString() == user)
                    latest = std::max(latest, c.userDb.FieldByName("datelastlogin").AsDateTime() +
                                                  c.userDb.FieldByName("timelastlogin").AsDateTime());
            benchmark::DoNotOptimize(latest);
        }
    }
    state.counters["users"] = double(users);
}

}  // namespace

BENCHMARK(SqlScanFloor)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(PlainScanFloor)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(WhosOnRefresh)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(PerUserWalk)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    return bench::RunAll(argc, argv);
}
