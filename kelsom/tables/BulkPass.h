#pragma once
// Grouped, time-bounded commits for bulk passes: work that changes thousands of records of one table
// (the close-time sweep, the creation of missing permission records, replacing a user ID) stores them
// in groups of whole changes. Each group is one transaction over the table's file and the files opened
// with it as host (the change journal), so a change and its companion rows are stored together. A
// group ends with the process's turn at the write lock (WriteTurns.h): it holds the lock for at most
// about kTurnMs, its commit included, and the next group begins only after the hand-over, in which a
// writer of another workstation that waits meanwhile gets the file.
//
// A pass whose changes are decided one by one (add a record unless its key is taken, skip one that its
// events refuse) hands the pass a function for change i and lets the pass run them in order:
//
//   tables::BulkPass pass(table);
//   pass.BeforeGroup = [&] { /* open the tables that join the groups (SetHost) before a group begins */ };
//   pass.Run(int(pairs.size()), [&](int i) {
//       if (taken(pairs[i])) return tables::BulkPass::Skipped;        // nothing written
//       ...insert, companion rows...
//       return stored ? tables::BulkPass::Stored : tables::BulkPass::Undo;   // Undo: remove what it wrote
//   });
//
// A change that returns Undo is undone alone: the group goes back to its last checkpoint (a savepoint
// at the start of each group, and after the pass's first undo also every few hundred changes, so that
// thousands of changes do not each pay for one) and the changes since then are made again without it. A change must
// therefore give the same result when it is made again. An exception from a change ends the run at once with the group
// still open: the caller commits what was done before it (after an error of its own) or lets the pass undo the group.
//
// A pass whose changes never need undoing one by one opens the first group and reports each change:
//
//   pass.Open();
//   for (...) { ...change...; pass.ChangeDone(); }
//   pass.Commit();
//
// The destructor undoes the open group and never raises. A failed commit raises EngineError after
// undoing its group; the groups committed before it stay stored. Nothing here shows anything.

#include <QElapsedTimer>
#include <functional>
#include <memory>

namespace tables {

class Connection;
class Table;
class Transaction;

class BulkPass {
public:
    struct Options {
        int maxChanges = 0;  // changes per group at most; 0: no limit but the turn's time
    };

    explicit BulkPass(Table& table);
    BulkPass(Table& table, const Options& options);
    ~BulkPass();
    BulkPass(const BulkPass&) = delete;
    BulkPass& operator=(const BulkPass&) = delete;

    // Runs before each group's transaction begins: files that join the group are attached then (the
    // engine attaches files only outside a transaction). May raise; the group then does not begin.
    std::function<void()> BeforeGroup;
    // Runs after a group's transaction has begun.
    std::function<void()> GroupBegun;
    // Runs before a group commits; an exception from it undoes the group and passes to the caller.
    std::function<void()> BeforeCommit;
    // Runs when Run sets a checkpoint, and when it goes back to the last one (what was done since
    // then is undone).
    std::function<void()> CheckpointSet;
    std::function<void()> CheckpointRestored;
    // Runs after each group ends, committed or undone (also when its transaction could not begin).
    std::function<void(bool committed)> GroupEnded;

    enum Outcome { Stored, Skipped, Undo };
    // Makes changes 0 .. count-1 in order, in groups, and commits the last group.
    void Run(int count, const std::function<Outcome(int)>& change);
    void ChangeDone();
    void Open();      // opens a group now unless one is open
    void Commit();    // commits the open group, if any
    void Rollback();  // undoes the open group, if any; never raises
    // After an error: commits the open group while its transaction still runs, so that what the pass
    // did before the error stays stored as far as the file takes it. Never raises: the first error is
    // the one to report, and a commit that fails undoes its group.
    void KeepWhatWasDone();

    bool GroupOpen() const;
    // The open group's transaction still runs: false after SQLite undid it by itself (disk full, I/O
    // error), when only undoing the change and ending the pass are left.
    bool GroupAlive() const;

    // The changes (ChangeDone calls, or changes of Run) of the groups committed so far: what is stored,
    // never counting the changes of a group that was undone or whose commit failed.
    int ChangesCommitted() const { return m_changesCommitted; }

    // For measurements: groups committed, the longest time a group held the write lock.
    int GroupsCommitted() const { return m_groupsCommitted; }
    qint64 LongestGroupMs() const { return m_longestGroupMs; }

private:
    void openGroup();
    void endGroup(bool commit);
    bool afterChange();  // false: the group must be made again from its checkpoint (passedOver)
    bool passedOver();   // reads the group's outstanding answers: whether an insert was passed over
    void stopDeferring();
    void runStatement(const char* sql);
    void setCheckpoint();
    void restoreCheckpoint();

    Table& m_table;
    Options m_options;
    std::unique_ptr<Transaction> m_group;
    bool m_checkpoint = false;
    bool m_tempInMemory = false;
    std::shared_ptr<Connection> m_spillOff;  // the connection whose page cache keeps a group's changes
    bool m_inRun = false;
    bool m_replaying = false;  // the group is being made again, each change with its answer
    QElapsedTimer m_groupClock;
    int m_changesInGroup = 0;
    int m_groupsCommitted = 0;
    int m_changesCommitted = 0;
    qint64 m_longestGroupMs = 0;
};

}  // namespace tables
