#include "WriteTurns.h"

#include <sqlcipher/sqlite3.h>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "LockFile.h"
#include "TableCursor.h"

namespace tables {

namespace {

struct Turn {
    int openWrites = 0;     // write transactions open now, on any connection of the process
    bool running = false;   // a turn runs: the last write ended less than kHandOverMs ago, or one is open
    QElapsedTimer clock;    // since the turn began
    QElapsedTimer sinceEnd; // since the last write transaction ended
    qint64 lastCommitMs = 0;

    // The files have been free for a whole hand-over since the last write: the turn is over.
    bool lapsed() const { return openWrites == 0 && sinceEnd.isValid() && sinceEnd.elapsed() >= kHandOverMs; }
};

Turn& turn() {
    static Turn t;
    return t;
}

int pollWhileBusy(void* timeout, int count) {
    return BusyWaitStep(count, int(reinterpret_cast<std::intptr_t>(timeout)));
}

}  // namespace

qint64 TurnElapsedMs() {
    const Turn& t = turn();
    return t.running && !t.lapsed() ? t.clock.elapsed() : 0;
}

bool HandOverDue() {
    const Turn& t = turn();
    if (!t.running || t.lapsed())
        return false;
    // The commit that ends the group holds the lock as well: keep back what the last one took, but
    // leave a group at least half the turn: a commit's time is mostly the disk's, whatever its size,
    // so smaller groups on a slow disk would cost more commits and shorten the turn but little.
    const qint64 budget = std::max<qint64>(kTurnMs / 2, kTurnMs - t.lastCommitMs);
    return t.clock.elapsed() >= budget;
}

int BusyWaitStep(int count, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // One wait at a time per thread: SQLite calls the handler again and again for one statement,
    // count 0 first.
    thread_local Clock::time_point start;
    const Clock::time_point now = Clock::now();
    if (count == 0)
        start = now;
    if (now - start >= std::chrono::milliseconds(timeoutMs))
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

void SetBusyWait(sqlite3* db, int timeoutMs) {
    sqlite3_busy_handler(db, pollWhileBusy, reinterpret_cast<void*>(std::intptr_t(timeoutMs)));
}

WaitingMark::WaitingMark(Table& table) : m_lock(table.cursor().lock) {
    if (m_lock)
        m_lock->markWaiting();
}

WaitingMark::~WaitingMark() {
    if (m_lock)
        m_lock->unmarkWaiting();
}

namespace turns {

void beforeBegin(const std::function<bool()>& othersWaiting) {
    Turn& t = turn();
    if (t.openWrites > 0)
        return;  // part of the write already open
    if (t.running && t.lapsed())
        t.running = false;
    if (t.running && HandOverDue()) {
        // The turn has used its time and its last commit has let the files go. A writer of another
        // session that met the lock meanwhile has marked its lock file (BusyWait's caller does so at
        // its first refusal) and goes first below. When nobody waits and commits are quick, the next
        // turn begins at once: a pause that nobody takes would only lengthen the work, and a writer
        // that comes a moment later waits one turn and one quick commit, well within a statement's
        // wait. After a slow commit (a busy disk) the files stay free for the whole hand-over, counted
        // from the end of the last write: readers that the commit kept out (a host login reads before
        // it writes) then get their writes in before the next turn and its slow commit.
        if (!othersWaiting || t.lastCommitMs > kQuickCommitMs) {
            const qint64 left = kHandOverMs - t.sinceEnd.elapsed();
            if (left > 0)
                QThread::msleep(quint64(left));
        }
        t.running = false;
    }
    // A writer that already waits goes first, whether or not it found the hand-over (it may not have
    // had the processor then): its mark goes when its statement has the lock and is done.
    if (!othersWaiting)
        return;
    QElapsedTimer waited;
    waited.start();
    while (othersWaiting() && waited.elapsed() < kStatementWaitMs) {
        QThread::msleep(1);
        t.running = false;
    }
}

void beforeServerBegin() {
    Turn& t = turn();
    if (t.openWrites > 0)
        return;
    if (t.running && (t.lapsed() || HandOverDue()))
        t.running = false;
}

void begun() {
    Turn& t = turn();
    if (t.openWrites++ > 0)
        return;
    if (t.running && t.lapsed())
        t.running = false;
    if (!t.running) {
        t.running = true;
        t.clock.start();
    }
}

void ended(qint64 commitMs) {
    Turn& t = turn();
    if (t.openWrites == 0)
        return;
    // A slow commit is remembered for a few more: one fast commit says little about the next group's.
    t.lastCommitMs = std::max(commitMs, t.lastCommitMs * 3 / 4);
    if (--t.openWrites == 0)
        t.sinceEnd.start();
}

}  // namespace turns

}  // namespace tables
