// The grid model over a table of 100,000 records, against its floor, both measured in this run:
//  - GridJumps: open the table and show it in a grid model, read the shown rows; jump to the last
//    record (Last), read the shown rows; back to the first (First), read them again.
//  - GridJumpsBoundFirst: the same with the grid bound before the table opens, as the program's
//    windows do.
//  - GridFloor: the shown rows read with one statement each time: the first rows, the last rows, the
//    first rows again.
//  - CountAndOffset: what a grid that counts the table and skips to a row by number pays for the jump
//    to the end alone (count, position, rows read with OFFSET), for comparison.
// The table is made once in $KELSOM_BENCH_DIR/grid or bench-data/grid beside the build's bin/.

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

#include "BenchSupport.h"
#include "tables/Session.h"
#include "tables/SqlFile.h"
#include "tables/Table.h"
#include "ui/DBGridModel.h"
#include "ui/DataSource.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kShownRows = 20;

// The table and the engine configuration that names it, made once.
const QString& prepared() {
    static const QString root = [] {
        const QString dir = bench::DataDir("grid");
        if (QFile::exists(dir + "/ready"))
            return dir;
        QDir(dir).removeRecursively();
        QDir().mkpath(dir + "/data");
        QDir().mkpath(dir + "/netctl");
        std::fprintf(stderr, "preparing %d records in %s (once)...\n", kRecords, qPrintable(dir));
        tables::SqlFile sql(dir + "/data/ITEMS.DB", QString(), tables::SqlFile::Mode::Create);
        sql.Exec(
            "CREATE TABLE items (Code VARCHAR(8) PRIMARY KEY, Name VARCHAR(40), Flag LOGICAL, Notes TEXT) "
            "WITHOUT ROWID");
        sql.Exec("BEGIN");
        tables::SqlFile::Statement insert(sql, "INSERT INTO items VALUES (?1, ?2, ?3, ?4)");
        for (int n = 0; n < kRecords; ++n) {
            insert.Bind(1, QString("C%1").arg(n, 6, 10, QChar('0')));
            insert.Bind(2, QString("Item number %1 of the bench table").arg(n));
            insert.Bind(3, n % 3 == 0 ? 1 : 0);
            insert.Bind(4, QString("notes of item %1, a little longer than the other fields").arg(n));
            insert.Step();
            insert.Reset();
        }
        sql.Exec("COMMIT");
        QFile config(dir + "/tables.ini");
        config.open(QIODevice::WriteOnly);
        config.write(("[QUILLDB]\nPATH=" + dir + "/data\n").toUtf8());
        QFile ready(dir + "/ready");
        ready.open(QIODevice::WriteOnly);
        return dir;
    }();
    return root;
}

void configure(tables::Session& session) {
    session.SetConfigFile(prepared() + "/tables.ini");
    session.SetNetFileDir(prepared() + "/netctl");
    session.SetPrivateDir(prepared());
}

// What a view shows: the texts of the rows around the current one.
void readShown(ui::DBGridModel& model) {
    const int current = std::max(0, model.currentRow());
    const int first = std::max(0, std::min(current, model.rowCount() - kShownRows));
    for (int row = first; row < std::min(model.rowCount(), first + kShownRows); ++row)
        for (int column = 0; column < model.columnCount(); ++column)
            benchmark::DoNotOptimize(model.data(model.index(row, column)));
}

void GridJumps(benchmark::State& state) {
    tables::Session session;
    configure(session);
    for (auto _ : state) {
        tables::Table table("QUILLDB", "ITEMS.DB", QString(), session);
        table.Open();
        ui::DataSource source(&table);
        ui::DBGridModel model;
        model.setColumns({{"Code", "Code", 8}, {"Name", "Name", 40}, {"Flag", "Flag", 5, true}});
        model.setDataSource(&source);
        readShown(model);
        table.Last();
        readShown(model);
        table.First();
        readShown(model);
        if (model.currentRow() != 0)
            state.SkipWithError("the grid did not follow the table");
        model.setDataSource(nullptr);
    }
}

// The same, in the order of the program's windows: the grid is bound to the table before the table
// opens (the forms bind their grids when they are made and open their tables when they are shown).
void GridJumpsBoundFirst(benchmark::State& state) {
    tables::Session session;
    configure(session);
    for (auto _ : state) {
        tables::Table table("QUILLDB", "ITEMS.DB", QString(), session);
        ui::DataSource source(&table);
        ui::DBGridModel model;
        model.setColumns({{"Code", "Code", 8}, {"Name", "Name", 40}, {"Flag", "Flag", 5, true}});
        model.setDataSource(&source);
        table.Open();
        readShown(model);
        table.Last();
        readShown(model);
        table.First();
        readShown(model);
        if (model.currentRow() != 0 || model.rowCount() == 0)
            state.SkipWithError("the grid did not follow the table");
        model.setDataSource(nullptr);
    }
}

void GridFloor(benchmark::State& state) {
    tables::SqlFile sql(prepared() + "/data/ITEMS.DB", QString());
    const QString columns = "Code, Name, Flag";
    tables::SqlFile::Statement first(sql, "SELECT " + columns + " FROM items ORDER BY Code LIMIT 20");
    tables::SqlFile::Statement last(sql, "SELECT " + columns + " FROM items ORDER BY Code DESC LIMIT 20");
    auto read = [](tables::SqlFile::Statement& statement) {
        while (statement.Step())
            for (int c = 0; c < 3; ++c) benchmark::DoNotOptimize(statement.Column(c));
        statement.Reset();
    };
    for (auto _ : state) {
        read(first);
        read(last);
        read(first);
    }
}

void CountAndOffset(benchmark::State& state) {
    tables::Session session;
    configure(session);
    tables::Table table("QUILLDB", "ITEMS.DB", QString(), session);
    table.Open();
    for (auto _ : state) {
        const int count = table.RecordCount();
        table.Last();
        benchmark::DoNotOptimize(table.RecNo());
        benchmark::DoNotOptimize(table.ReadRecords(count - kShownRows, kShownRows, {0, 1, 2}));
    }
}

}  // namespace

BENCHMARK(GridFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(GridJumps)->Unit(benchmark::kMicrosecond);
BENCHMARK(GridJumpsBoundFirst)->Unit(benchmark::kMicrosecond);
BENCHMARK(CountAndOffset)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    prepared();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
