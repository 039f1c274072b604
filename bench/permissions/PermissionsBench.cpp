// Opening the database permission editor (InitializeAllUsers) on 300 users x 100 databases, against its
// floor, both measured in this run:
//  - OpenComplete: every PERM.DB record present and complete, so nothing is written.
//    Floor (ScanFloor): one full scan of PERM.DB reading every logical field of every record.
//  - OpenEmpty: no PERM.DB record yet: 30,000 records made, each journaled as added.
//    Floor (InsertFloor): one INSERT ... SELECT of the records plus one of their journal rows, in one
//    transaction over both files.
// Every iteration starts from a fresh copy of a prepared installation, made once in
// $KELSOM_BENCH_DIR/permissions or bench-data/permissions beside the build's bin/.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

#include "BenchSupport.h"
#include "Installation.h"
#include "Schema.h"
#include "common/Journal.h"
#include "permissions/PermissionRecords.h"
#include "tables/Session.h"
#include "tables/SqlFile.h"
#include "tables/Table.h"

namespace {

constexpr int kUsers = 300;
constexpr int kDatabases = 100;
constexpr int kRecords = kUsers * kDatabases;

// Every logical column of PERM.DB, quoted.
QStringList permLogicals() {
    QStringList names;
    for (const quillsim::FieldDef& field : quillsim::FindTableDef("PERM.DB")->fields)
        if (field.type == "LOGICAL")
            names << "\"" + field.name + "\"";
    return names;
}

// Opens PERM.DB of an installation with merge.db, DATABASE.DB and USERPREF.DB attached.
std::unique_ptr<tables::SqlFile> openPermWithOthers(const QString& dir) {
    auto perm = std::make_unique<tables::SqlFile>(dir + "/data/PERM.DB", quillsim::TablePassword(dir, "PERM.DB"));
    for (const char* name : {"DATABASE.DB", "USERPREF.DB", "merge.db"}) {
        const QString alias = QString(name).section('.', 0, 0).toLower();
        tables::SqlFile::Statement attach(*perm, "ATTACH DATABASE ? AS " + alias + " KEY ?");
        attach.Bind(1, dir + "/data/" + name);
        attach.Bind(2, quillsim::TablePassword(dir, name));
        attach.Step();
    }
    return perm;
}

// The record of every pair with every logical field true.
QString insertAllPairs() {
    const QStringList logicals = permLogicals();
    return "INSERT INTO main.\"" + quillsim::SqlTableName("PERM.DB") + "\" (DB, Who, twinfoldno, " +
           logicals.join(", ") + ") SELECT d.DB, u.Who, upper(hex(randomblob(12))), " +
           QStringList(logicals.size(), "1").join(", ") + " FROM database.\"" + quillsim::SqlTableName("DATABASE.DB") +
           "\" d, userpref.\"" + quillsim::SqlTableName("USERPREF.DB") + "\" u";
}

// The prepared installations: PERM.DB empty, or complete (every pair, every logical field true).
QString prepared(bool complete) {
    const QString dir = bench::DataDir("permissions") + (complete ? "/complete" : "/empty");
    if (QFile::exists(dir + "/ready"))
        return dir;
    QDir(dir).removeRecursively();
    std::fprintf(stderr, "preparing %d users x %d databases in %s (once)...\n", kUsers, kDatabases, qPrintable(dir));
    quillsim::CreateOptions options;
    options.users = kUsers;
    options.databases = kDatabases;
    options.contacts = 10;
    options.events = 10;
    options.journal = true;
    quillsim::CreateInstallation(dir, options);
    {
        auto perm = openPermWithOthers(dir);
        perm->Exec("DELETE FROM main.\"" + quillsim::SqlTableName("PERM.DB") + "\"");
        if (complete)
            perm->Exec(insertAllPairs());
    }
    QFile ready(dir + "/ready");
    ready.open(QIODevice::WriteOnly);
    return dir;
}

// A fresh working copy of a prepared installation, with its paths rewritten.
QString freshCopy(bool complete) {
    const QString work = bench::DataDir("permissions") + "/work";
    quillsim::CopyInstallation(prepared(complete), work);
    return work;
}

void openEditor(benchmark::State& state, bool complete) {
    for (auto _ : state) {
        state.PauseTiming();
        const QString work = freshCopy(complete);
        tables::Session session;
        quillsim::OpenSession(work, session);
        ResetJournalState();
        DecideJournalActive(session);
        tables::Table users("QUILLDB", "USERPREF.DB", "", session), databases("QUILLDB", "Database.DB", "", session),
            perm("QUILLDB", "Perm.DB", "", session);
        databases.SetCachedUpdates(true);
        perms::preparePermissionCursor(perm);
        for (tables::Table* t : {&users, &databases, &perm}) t->Open();
        {
            // The journal's key is derived before timing, as the floor's attaches are: the program's
            // session has journaled other changes long before the editor opens.
            tables::Table journal("QUILLDB", "merge.db", "", session);
            journal.Open();
        }
        state.ResumeTiming();
        const perms::InitializeCounts counts = perms::InitializeAllUsers(users, databases, perm, "ADM");
        state.PauseTiming();
        if (counts.added != (complete ? 0 : kRecords) || perm.RecordCount() != kRecords)
            state.SkipWithError("the editor did not leave every record");
        state.ResumeTiming();
    }
    state.counters["records"] = kRecords;
}

void OpenComplete(benchmark::State& state) {
    openEditor(state, true);
}
void OpenEmpty(benchmark::State& state) {
    openEditor(state, false);
}

void ScanFloor(benchmark::State& state) {
    const QStringList logicals = permLogicals();
    for (auto _ : state) {
        state.PauseTiming();
        const QString work = freshCopy(true);
        tables::SqlFile perm(work + "/data/PERM.DB", quillsim::TablePassword(work, "PERM.DB"));
        state.ResumeTiming();
        tables::SqlFile::Statement scan(perm, "SELECT DB, Who, " + logicals.join(", ") + " FROM \"" +
                                                  quillsim::SqlTableName("PERM.DB") + "\" ORDER BY DB, Who");
        int nulls = 0, rows = 0;
        while (scan.Step()) {
            ++rows;
            for (int i = 2; i < scan.ColumnCount(); ++i) nulls += !scan.Column(i).isValid();
        }
        benchmark::DoNotOptimize(nulls);
        if (rows != kRecords)
            state.SkipWithError("the scan did not see every record");
    }
    state.counters["records"] = kRecords;
}

void InsertFloor(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const QString work = freshCopy(false);
        auto perm = openPermWithOthers(work);
        state.ResumeTiming();
        perm->Exec("BEGIN IMMEDIATE");
        perm->Exec(insertAllPairs());
        perm->Exec("INSERT INTO merge.\"" + quillsim::SqlTableName("merge.db") +
                   "\" (recno, dateGMT, time, who, database, action, " +
                   "fieldname, \"to\", DB) SELECT twinfoldno, 45000, 0, NULL, 10, 2, NULL, NULL, DB FROM main.\"" +
                   quillsim::SqlTableName("PERM.DB") + "\"");
        perm->Exec("COMMIT");
    }
    state.counters["records"] = kRecords;
}

}  // namespace

BENCHMARK(ScanFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(OpenComplete)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(InsertFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(OpenEmpty)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

int main(int argc, char** argv) {
    return bench::RunAll(argc, argv);
}
