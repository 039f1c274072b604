// Replacing one user ID in a 1,000,000-record CONTACT.DB with 100,000 records of that ID, journal
// active, against its floor, both measured in this run (medians of three):
//  - ReplaceFloor: one UPDATE of the matching records and one INSERT ... SELECT of their journal rows,
//    in one transaction over CONTACT.DB and merge.db;
//  - ReplaceFlow: the replace dialog's flow (bulk::ReplaceUserIds) with a progress callback that keeps
//    the status text and a stubbed message pump; also its peak memory (VmHWM, reset before each run).
// The data is made once (several minutes) in $KELSOM_BENCH_DIR/bulk, default bench-data/bulk beside
// the build's bin/ (an installation that `quillsim create DIR --users 10 --databases 3 --contacts N
// --events 0 --journal` made there is used as it is), and reused; every tenth contact in key order is
// given to "BEN". Each run hands BEN's records to "NEW" or back. $KELSOM_BENCH_CONTACTS sets N for a
// smaller trial (default 1,000,000).

#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "Installation.h"
#include "bulk/ReplaceUserIds.h"
#include "common/Journal.h"
#include "tables/Session.h"
#include "tables/SqlFile.h"

namespace {

int contactCount() {
    const int configured = qEnvironmentVariableIntValue("KELSOM_BENCH_CONTACTS");
    return configured > 0 ? configured : 1000000;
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
            quillsim::CreateOptions options;
            options.users = 10;
            options.databases = 3;
            options.contacts = contactCount();
            options.events = 0;
            options.journal = true;
            quillsim::CreateInstallation(path, options);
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

double g_floor = 0;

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
    g_floor = median(times);
    state.counters["median_s"] = g_floor;
    state.counters["changes"] = double(changed);
}

void ReplaceFlow(benchmark::State& state) {
    const QString dir = dataDir();
    std::vector<double> times;
    double peak = 0;
    int changed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        emptyJournal();
        tables::Session session;
        quillsim::OpenSession(dir, session);
        ResetJournalState();
        if (!DecideJournalActive(session))
            state.SkipWithError("no merge.db");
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
        const bulk::ReplaceOutcome outcome = bulk::ReplaceUserIds(session, request, progress);
        times.push_back(clock.nsecsElapsed() / 1e9);
        state.PauseTiming();
        peak = std::max(peak, peakMemoryMiB());
        if (outcome.status != bulk::ReplaceOutcome::Finished)
            state.SkipWithError(qPrintable(outcome.error));
        changed = outcome.changed();
        benchmark::DoNotOptimize(status);
        ResetJournalState();
        flip();
        state.ResumeTiming();
    }
    const double t = median(times);
    state.counters["median_s"] = t;
    state.counters["changes"] = changed;
    state.counters["us_per_change"] = changed ? t * 1e6 / changed : 0;
    state.counters["floor_s"] = g_floor;
    state.counters["ratio"] = g_floor > 0 ? t / g_floor : 0;
    state.counters["peak_MiB"] = peak;
}

}  // namespace

BENCHMARK(ReplaceFloor)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReplaceFlow)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    return bench::RunAll(argc, argv);
}
