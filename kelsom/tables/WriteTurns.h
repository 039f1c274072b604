#pragma once
// Turns at the write lock, shared fairly with other workstations' writers.
//
// A table file has one write lock, and whoever asks while it is free gets it. A program that writes
// one group of changes after another (the close-time sweep, a bulk pass, replacing a user ID) would
// keep it for seconds, while a writer of another workstation waits out its busy time and fails. So
// every write transaction of this process (an outer Transaction, a Post's own transaction) belongs to
// a turn: write transactions that follow each other with less than kHandOverMs between them. A turn
// lasts at most about kTurnMs, its last commit included. Once a turn has lasted most of that, its
// commit lets the files go, and the next write transaction first lets every writer of another session
// that waits for them go first: such a writer says so in the table's lock file from its first refusal
// on (LockFile::markWaiting), polls every millisecond (BusyWait) and takes the lock. When none waits
// and the commits are quick, the next turn begins at once instead of leaving the files free for
// nobody; after slow commits every file stays free for kHandOverMs first. Bulk passes end their
// groups by the turn's time (HandOverDue).
//
// One turn per process: the program writes from its user-interface thread only.

#include <QtGlobal>
#include <functional>
#include <memory>

struct sqlite3;

namespace tables {

class LockFile;
class Table;

// The longest time a turn may hold the write lock, its commit included, and the pause between turns.
inline constexpr int kTurnMs = 120;
inline constexpr int kHandOverMs = 20;
// A commit at most this long lets the next turn begin at once when no writer of another session waits.
inline constexpr int kQuickCommitMs = 20;

// How long the current turn has lasted (0 when no turn runs).
qint64 TurnElapsedMs();
// The current turn has used its time, the last commit's duration kept back for the next commit: a
// group of changes should be committed now. False while no turn runs.
bool HandOverDue();

// How long one statement of a table's connection waits while another session holds its file.
inline constexpr int kStatementWaitMs = 250;

// The busy wait of every connection of the engine: while another session holds a file, the statement
// is tried again every millisecond, for at most timeoutMs in all. A finely polling wait finds the lock
// free within a millisecond of its release, so the short hand-over between another program's turns is
// enough for it; the growing sleeps of SQLite's own wait would miss such gaps.
void SetBusyWait(sqlite3* db, int timeoutMs);
// One step of that wait, for busy handlers of their own: count as SQLite gives it (0 at the first
// call of a wait); sleeps a millisecond and returns 1 to try again, 0 once timeoutMs have passed.
int BusyWaitStep(int count, int timeoutMs);

// Says in the table's lock file that a writer of this session waits for the table's file, as the
// engine's own writers do while their statements wait, so that the turns of other programs hand the
// lock over to it. For a writer that waits by its own means (a connection of its own that tries again
// and again); the mark goes with the object. Nothing for a table on a database server.
class WaitingMark {
public:
    explicit WaitingMark(Table& table);
    ~WaitingMark();
    WaitingMark(const WaitingMark&) = delete;
    WaitingMark& operator=(const WaitingMark&) = delete;

private:
    std::shared_ptr<LockFile> m_lock;
};

// For the engine's transactions. beforeBegin ends the turn when it has used its time, and waits while
// a writer of another session already waits for the files about to be written (othersWaiting, see
// LockFile::markWaiting), for at most kStatementWaitMs: it goes first. Without othersWaiting it leaves
// the files free for the whole hand-over (kHandOverMs from the end of the last write). begun and
// ended bracket every write transaction (ended with its commit's duration; 0 when it was rolled back).
namespace turns {
void beforeBegin(const std::function<bool()>& othersWaiting = {});
// The same for a transaction on a database server: a turn that has used its time ends, without the
// pause, since the server hands each record a waiting writer needs over at the commit.
void beforeServerBegin();
void begun();
void ended(qint64 commitMs);
}  // namespace turns

}  // namespace tables
