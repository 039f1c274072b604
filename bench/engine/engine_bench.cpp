// Walking every record of a 1,000,000-record CONTACT.DB with First/Next reading three fields, against
// the floor: one prepared statement stepping over the same rows in key order, reading the same three
// columns, on the same protected file, in the same run. The ratio engine/floor is what is quoted.

#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>
#include <QFile>
#include <cstdio>

#include "ContactTable.h"
#include "tables/AliasSettings.h"
#include "tables/ServerConnection.h"
#include "tables/SqlFile.h"
#include "tables/Table.h"

namespace {

int recordCount() {
    return qEnvironmentVariableIntValue("KELSOM_BENCH_RECORDS") > 0
               ? qEnvironmentVariableIntValue("KELSOM_BENCH_RECORDS")
               : 1000000;
}

const bench::ContactInstallation& installation() {
    static const bench::ContactInstallation made = bench::prepareContacts(recordCount());
    return made;
}

void BM_Floor_PreparedStatement(benchmark::State& state) {
    tables::SqlFile file(installation().contactFile, QString::fromLatin1(bench::kPassword));
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(file.handle(), "SELECT \"who\", \"LastName\", \"City\" FROM \"contact\" ORDER BY \"recno\"", -1,
                       &statement, nullptr);
    qint64 rows = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int c = 0; c < 3; ++c) {
                const unsigned char* text = sqlite3_column_text(statement, c);
                bytes += sqlite3_column_bytes(statement, c) + (text ? 1 : 0);
            }
            ++rows;
        }
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    benchmark::DoNotOptimize(bytes);
    state.counters["records"] = double(rows) / double(state.iterations());
    state.SetItemsProcessed(rows);
}

// Server mode ($KELSOM_BENCH_PG, set by bench/on-server): the same walk over the same kind of records
// in a table of the database server, against one SELECT of the same three fields in key order.
const bench::ContactInstallation& serverInstallation() {
    static const bench::ContactInstallation made = bench::prepareServerContacts(recordCount());
    return made;
}

void BM_Server_Floor_Select(benchmark::State& state) {
    serverInstallation();
    const tables::AliasSettings alias = tables::ReadAliasSettings(
        QStringLiteral("QUILLDB"),
        {QStringLiteral("DRIVER=POSTGRES"), QStringLiteral("CONNINFO=") + qEnvironmentVariable("KELSOM_BENCH_PG")},
        QStringLiteral("KELSOM_BENCH_PG"));
    tables::ServerConnection server(alias, {QStringLiteral("bench_engine"), QString(), QStringLiteral("bench")});
    qint64 rows = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        const tables::ServerResult result = server.exec(
            QStringLiteral("SELECT \"who\", \"LastName\", \"City\" FROM engine_bench.contact ORDER BY \"recno\""), {},
            QStringLiteral("contact"));
        for (int r = 0; r < result.rows(); ++r) {
            for (int c = 0; c < 3; ++c) bytes += result.text(r, c).size();
            ++rows;
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["records"] = double(rows) / double(state.iterations());
    state.SetItemsProcessed(rows);
}

void walk(benchmark::State& state, bool exclusive, bool server = false) {
    tables::Session session;
    bench::configure(session, server ? serverInstallation() : installation());
    tables::Table table(QStringLiteral("QUILLDB"), QStringLiteral("CONTACT.DB"), QString(), session);
    table.SetExclusive(exclusive);
    table.Open();
    tables::Field& who = table.FieldByName(QStringLiteral("who"));
    tables::Field& name = table.FieldByName(QStringLiteral("LastName"));
    tables::Field& city = table.FieldByName(QStringLiteral("City"));
    qint64 rows = 0;
    qint64 chars = 0;
    for (auto _ : state) {
        for (table.First(); !table.Eof(); table.Next()) {
            chars += who.AsString().size() + name.AsString().size() + city.AsString().size();
            ++rows;
        }
    }
    benchmark::DoNotOptimize(chars);
    state.counters["records"] = double(rows) / double(state.iterations());
    state.SetItemsProcessed(rows);
}

// Replacing one user ID throughout CONTACT.DB with a journal entry per changed record: the table held
// exclusively, one transaction over the table and the journal per 1,000 changes, the journal table
// opened through the contact table and closed again for every entry. Against the floor of one UPDATE
// and one INSERT ... SELECT of the journal rows in one transaction over both files. The two runs
// change the user ID back and forth, so each changes the same records.
constexpr const char* kUserA = "ADM";
constexpr const char* kUserB = "ZZZ";

void BM_Floor_UpdateAndJournal(benchmark::State& state) {
    tables::SqlFile file(installation().contactFile, QString::fromLatin1(bench::kPassword));
    const QByteArray journalKey = QByteArray(bench::kJournalPassword);
    tables::SqlFile::Statement attach(file, QStringLiteral("ATTACH DATABASE ?1 AS journal KEY ?2"));
    attach.Bind(1, installation().journalFile);
    attach.Bind(2, QString::fromLatin1(journalKey));
    attach.Step();
    qint64 changed = 0;
    for (auto _ : state) {
        file.Exec(QStringLiteral("BEGIN IMMEDIATE"));
        file.Exec(QStringLiteral("UPDATE \"contact\" SET \"who\" = '%1' WHERE \"who\" = '%2'").arg(kUserB, kUserA));
        changed += sqlite3_changes(file.handle());
        file.Exec(
            QStringLiteral("INSERT INTO journal.\"merge\" (\"recno\", \"dateGMT\", \"time\", \"who\", \"database\", "
                           "\"action\", \"fieldname\", \"to\") SELECT \"recno\", 46000, 43200000, 'ADM', 1, 6, 'who', "
                           "'%1' FROM \"contact\" WHERE \"who\" = '%1'")
                .arg(kUserB));
        file.Exec(QStringLiteral("COMMIT"));
    }
    state.counters["changes"] = double(changed) / double(state.iterations());
    state.counters["us_per_change"] =
        benchmark::Counter(double(changed), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Engine_ChangeAndJournal(benchmark::State& state) {
    tables::Session session;
    bench::configure(session, installation());
    tables::Table contacts(QStringLiteral("QUILLDB"), QStringLiteral("CONTACT.DB"), QString(), session);
    contacts.SetExclusive(true);
    contacts.Open();
    tables::Field& who = contacts.FieldByName(QStringLiteral("who"));
    tables::Field& recno = contacts.FieldByName(QStringLiteral("recno"));
    // merge.db joins the contacts' connection before any change waits to be stored, as the journaled
    // units of the program attach it; each change below then opens and closes the journal table.
    tables::Table attached(QStringLiteral("QUILLDB"), QStringLiteral("merge.db"), QString(), session);
    attached.SetHost(&contacts);
    attached.Open();
    qint64 changed = 0;
    for (auto _ : state) {
        std::unique_ptr<tables::Transaction> group;
        int inGroup = 0;
        for (contacts.First(); !contacts.Eof(); contacts.Next()) {
            if (who.AsString() != QLatin1String(kUserB))
                continue;
            if (!group)
                group = std::make_unique<tables::Transaction>(contacts);
            contacts.Edit();
            who.SetAsString(QString::fromLatin1(kUserA));
            contacts.Post();
            tables::Table journal(QStringLiteral("QUILLDB"), QStringLiteral("merge.db"), QString(), session);
            journal.SetHost(&contacts);
            journal.Open();
            journal.Append();
            journal.FieldByName(QStringLiteral("recno")).SetAsString(recno.AsString());
            journal.FieldByName(QStringLiteral("dateGMT")).SetAsDateTime(46000);
            journal.FieldByName(QStringLiteral("time")).SetAsDateTime(0.5);
            journal.FieldByName(QStringLiteral("who")).SetAsString(QStringLiteral("ADM"));
            journal.FieldByName(QStringLiteral("database")).SetAsInteger(1);
            journal.FieldByName(QStringLiteral("action")).SetAsInteger(6);
            journal.FieldByName(QStringLiteral("fieldname")).SetAsString(QStringLiteral("who"));
            journal.FieldByName(QStringLiteral("to")).SetAsString(QString::fromLatin1(kUserA));
            journal.Post();
            journal.Close();
            ++changed;
            if (++inGroup == 1000) {
                group->Commit();
                group.reset();
                inGroup = 0;
            }
        }
        if (group)
            group->Commit();
    }
    state.counters["changes"] = double(changed) / double(state.iterations());
    state.counters["us_per_change"] =
        benchmark::Counter(double(changed), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A walk over a key of two fields whose first field holds one value for every record: the cost per
// record must stay flat from 10,000 to 1,000,000 records.
void BM_Engine_WalkTwoFieldKey(benchmark::State& state) {
    const int records = int(state.range(0));
    const QString name = bench::preparePairs(installation(), records);
    tables::Session session;
    bench::configure(session, installation());
    tables::Table table(QStringLiteral("QUILLDB"), name, QString(), session);
    table.Open();
    tables::Field& who = table.FieldByName(QStringLiteral("Who"));
    qint64 rows = 0;
    qint64 chars = 0;
    for (auto _ : state) {
        for (table.First(); !table.Eof(); table.Next()) {
            chars += who.AsString().size();
            ++rows;
        }
    }
    benchmark::DoNotOptimize(chars);
    state.counters["records"] = double(rows) / double(state.iterations());
    state.counters["per_record"] =
        benchmark::Counter(double(rows), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Engine_WalkShared(benchmark::State& state) {
    walk(state, false);
}
void BM_Server_WalkShared(benchmark::State& state) {
    walk(state, false, true);
}
void BM_Engine_WalkExclusive(benchmark::State& state) {
    walk(state, true);
}

}  // namespace

BENCHMARK(BM_Floor_PreparedStatement)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Engine_WalkShared)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Engine_WalkExclusive)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Engine_WalkTwoFieldKey)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_Floor_UpdateAndJournal)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Engine_ChangeAndJournal)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty("KELSOM_BENCH_PG")) {
        std::fprintf(stderr, "server mode: tables on the PostgreSQL server of KELSOM_BENCH_PG (%s)\n",
                     qPrintable(qEnvironmentVariable("KELSOM_BENCH_PG")));
        benchmark::RegisterBenchmark("BM_Server_Floor_Select", BM_Server_Floor_Select)
            ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
        benchmark::RegisterBenchmark("BM_Server_WalkShared", BM_Server_WalkShared)
            ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
