// Journaled changes against their floor, both measured in this run (medians of three):
//  - ReplaceJournaled: a walk over a 1,000,000-record CONTACT.DB opened exclusively, with 100,000
//    journaled field changes (Edit, set who, Post, JournalFieldChange) committed in groups;
//    ReplaceFloor: one UPDATE of the same records and one INSERT ... SELECT of their journal rows in
//    one transaction over both files.
//    ReplaceUnjournaled: the same walk and changes without the journal, for the engine's share.
//  - JournalCall: one journal call on its own (open merge.db, append, close); JournalCallOpen: the
//    same append while the journal table stays open. Both on a small installation of their own, with
//    the session's keys derived before timing.
// The data is made once (it takes a few minutes) in $KELSOM_BENCH_DIR/journal, default
// bench-data/journal beside the build's bin/, and reused by later runs. Every tenth contact belongs to
// "BEN"; each iteration hands them to "NEW" or back.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "BenchSupport.h"
#include "Installation.h"
#include "common/Journal.h"
#include "common/JournaledChange.h"
#include "tables/EngineError.h"
#include "tables/Session.h"
#include "tables/SqlFile.h"
#include "tables/Table.h"

namespace {

constexpr int kContacts = 1000000;
constexpr int kEveryNth = 10;

// Opens a table file of the installation directly, with the password that protects it.
std::unique_ptr<tables::SqlFile> openFile(const QString& root, const QString& fileName) {
    return std::make_unique<tables::SqlFile>(root + "/data/" + fileName, quillsim::TablePassword(root, fileName));
}

const QString& root() {
    static const QString path = [] {
        const QString dir = bench::DataDir("journal");
        if (QFile::exists(dir + "/ready"))
            return dir;
        QDir(dir).removeRecursively();
        std::fprintf(stderr, "making %d contacts in %s (once)...\n", kContacts, qPrintable(dir));
        quillsim::CreateOptions options;
        options.users = 10;
        options.databases = 3;
        options.contacts = kContacts;
        options.journal = true;
        quillsim::CreateInstallation(dir, options);
        // Every tenth contact in key order belongs to BEN.
        auto contact = openFile(dir, "CONTACT.DB");
        QStringList keys;
        {
            tables::SqlFile::Statement walk(*contact, "SELECT recno FROM \"CONTACT\" ORDER BY recno");
            for (int i = 0; walk.Step(); ++i)
                if (i % kEveryNth == 0)
                    keys << walk.Column(0).toString();
        }
        contact->Exec("BEGIN");
        tables::SqlFile::Statement update(*contact, "UPDATE \"CONTACT\" SET who = 'BEN' WHERE recno = ?");
        for (const QString& key : keys) {
            update.Bind(1, key);
            update.Step();
            update.Reset();
        }
        contact->Exec("COMMIT");
        QFile ready(dir + "/ready");
        ready.open(QIODevice::WriteOnly);
        return dir;
    }();
    return path;
}

// A small installation for the journal calls alone: they touch only USERPREF.DB and merge.db.
const QString& callRoot() {
    static const QString path = [] {
        const QString dir = bench::DataDir("journal") + "-calls";
        if (QFile::exists(dir + "/ready"))
            return dir;
        QDir(dir).removeRecursively();
        quillsim::CreateOptions options;
        options.users = 10;
        options.journal = true;
        quillsim::CreateInstallation(dir, options);
        QFile ready(dir + "/ready");
        ready.open(QIODevice::WriteOnly);
        return dir;
    }();
    return path;
}

void clearJournal(const QString& dir = root()) {
    auto merge = openFile(dir, "merge.db");
    merge->Exec("DELETE FROM \"merge\"");
}

// Whose contacts are handed over in the next pass, and to whom: alternates so every pass has work.
struct Handover {
    QString from = "BEN";
    QString to = "NEW";
    void flip() { std::swap(from, to); }
};
Handover& handover() {
    static Handover h;
    return h;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double g_replaceFloor = 0;
double g_callFloor = 0;

void ReplaceFloor(benchmark::State& state) {
    const QString dir = root();
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        clearJournal();
        auto contact = openFile(dir, "CONTACT.DB");
        {
            tables::SqlFile::Statement attach(*contact, "ATTACH DATABASE ? AS j KEY ?");
            attach.Bind(1, dir + "/data/merge.db");
            attach.Bind(2, quillsim::TablePassword(dir, "merge.db"));
            attach.Step();
        }
        const Handover h = handover();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        contact->Exec("BEGIN");
        contact->Exec(QString("UPDATE \"CONTACT\" SET who = '%1' WHERE who = '%2'").arg(h.to, h.from));
        contact->Exec(QString("INSERT INTO j.\"merge\" (recno, dateGMT, \"time\", who, \"database\", \"action\", "
                              "fieldname, \"to\", memo, DB) SELECT recno, 45364, 37800000, NULL, 0, 0, 'who', "
                              "'%1', NULL, DB FROM \"CONTACT\" WHERE who = '%1'")
                          .arg(h.to));
        contact->Exec("COMMIT");
        times.push_back(timer.nsecsElapsed() / 1e9);
        state.PauseTiming();
        handover().flip();
        contact.reset();
        state.ResumeTiming();
    }
    g_replaceFloor = median(times);
    state.counters["median_s"] = g_replaceFloor;
}

// journal: with JournalFieldChange after each Post; without, the same walk and changes alone (the
// part of the time that is the engine's).
void replace(benchmark::State& state, bool journal) {
    const QString dir = root();
    const int groupSize = int(state.range(0));
    std::vector<double> times;
    qint64 changes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        clearJournal();
        tables::Session session;
        quillsim::OpenSession(dir, session);
        ResetJournalState();
        if (journal)
            DecideJournalActive(session);
        tables::Table contacts("QUILLDB", "CONTACT.DB", QString(), session);
        contacts.SetExclusive(true);
        contacts.Open();
        const Handover h = handover();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        {
            JournaledRun run(contacts, groupSize);
            contacts.DisableControls();
            tables::Field& who = contacts.FieldByName("who");
            changes = 0;
            for (contacts.First(); !contacts.Eof(); contacts.Next()) {
                if (who.AsString() != h.from)
                    continue;
                contacts.Edit();
                who.SetAsString(h.to);
                contacts.Post();
                if (journal)
                    JournalFieldChange(contacts, "who", kJournalFieldChanged);
                run.ChangeDone();
                ++changes;
            }
            run.Commit();
            contacts.EnableControls();
        }
        times.push_back(timer.nsecsElapsed() / 1e9);
        state.PauseTiming();
        contacts.Close();
        handover().flip();
        state.ResumeTiming();
    }
    const double t = median(times);
    state.counters["median_s"] = t;
    state.counters["changes"] = double(changes);
    state.counters["us_per_change"] = changes ? t * 1e6 / changes : 0;
    state.counters["floor_s"] = g_replaceFloor;
    state.counters["ratio"] = g_replaceFloor > 0 ? t / g_replaceFloor : 0;
}

void ReplaceJournaled(benchmark::State& state) {
    replace(state, true);
}
void ReplaceUnjournaled(benchmark::State& state) {
    replace(state, false);
}

// One journal call per iteration on USERPREF.DB (alternating fields, so no call repeats the last).
void journalCalls(benchmark::State& state, bool keepOpen) {
    const QString dir = callRoot();
    clearJournal(dir);
    tables::Session session;
    quillsim::OpenSession(dir, session);
    ResetJournalState();
    DecideJournalActive(session);
    tables::Table users("QUILLDB", "USERPREF.DB", QString(), session);
    users.Open();
    if (keepOpen) {
        // A call that fails while the journal is open keeps it open for the rest of the run.
        try {
            JournalFieldChange(users, "NoSuchField", kJournalFieldChanged);
        } catch (const tables::EngineError&) {
        }
    }
    // One call before timing: the session derives the keys of USERPREF.DB and merge.db once (a cold
    // open's key derivation is no part of a journal call) and attaches merge.db to the table.
    JournalFieldChange(users, "FullName", kJournalFieldChanged);
    bool alternate = false;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        JournalFieldChange(users, alternate ? "FullName" : "Password", kJournalFieldChanged);
        alternate = !alternate;
    }
    const double perCall = timer.nsecsElapsed() / 1e9 / double(state.iterations());
    state.counters["us_per_call"] = perCall * 1e6;
    if (keepOpen) {
        g_callFloor = perCall;
    } else if (g_callFloor > 0) {
        state.counters["ratio"] = perCall / g_callFloor;
    }
    ResetJournalState();
}

void JournalCallOpen(benchmark::State& state) {
    journalCalls(state, true);
}
void JournalCall(benchmark::State& state) {
    journalCalls(state, false);
}

}  // namespace

BENCHMARK(ReplaceFloor)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReplaceJournaled)->Arg(1000)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReplaceUnjournaled)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JournalCallOpen)->MinTime(2)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(JournalCall)->MinTime(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
    return bench::RunAll(argc, argv);
}
