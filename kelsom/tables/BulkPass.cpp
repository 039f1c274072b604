#include "BulkPass.h"

#include <sqlcipher/sqlite3.h>
#include <QSet>
#include <QThread>

#include "EngineError.h"
#include "ServerCursor.h"
#include "SessionState.h"
#include "Table.h"
#include "TableCursor.h"
#include "WriteTurns.h"

namespace tables {

namespace {

// Beginning a group waits for other workstations' writes; the connection's busy wait covers short
// ones, and a file busy for longer is asked again for this long before the pass gives up.
constexpr int kBeginAttemptsMs = 10000;
constexpr int kBeginRetryPauseMs = 10;

// Checkpoints are set only at the start of each group until a change asks to be undone; from then on
// every kCheckpointChanges changes, so that further undos make few changes again. A checkpoint in the
// middle of a group is not free: every page the group has already changed is copied (encrypted) once
// more when it is changed again after the checkpoint, which for records spread over a table's key
// costs more than the records themselves.
constexpr int kCheckpointChanges = 256;
constexpr const char* kSetCheckpoint = "SAVEPOINT kelsom_bulk_checkpoint";
constexpr const char* kReleaseCheckpoint = "RELEASE kelsom_bulk_checkpoint";
constexpr const char* kRestoreCheckpoint = "ROLLBACK TO kelsom_bulk_checkpoint";

bool busy(sqlite3* db) {
    const int code = sqlite3_errcode(db) & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

}  // namespace

BulkPass::BulkPass(Table& table) : BulkPass(table, Options()) {}

BulkPass::BulkPass(Table& table, const Options& options) : m_table(table), m_options(options) {}

BulkPass::~BulkPass() {
    Rollback();
    if (m_spillOff)
        sqlite3_exec(m_spillOff->db(), "PRAGMA cache_spill = ON", nullptr, nullptr, nullptr);
}

bool BulkPass::GroupOpen() const {
    return m_group != nullptr;
}

bool BulkPass::GroupAlive() const {
    if (!m_group || !m_table.Active())
        return false;
    if (const auto& server = m_table.cursor().server)
        return server->server()->inTransaction() && !server->server()->aborted();
    return sqlite3_get_autocommit(m_table.cursor().connection->db()) == 0;
}

void BulkPass::openGroup() {
    if (m_group)
        return;
    if (!m_tempInMemory && m_table.Active() && !m_table.cursor().server &&
        sqlite3_get_autocommit(m_table.cursor().connection->db())) {
        // The undo records of the changes' savepoints stay in memory instead of a temporary file.
        m_table.cursor().connection->exec("PRAGMA temp_store = MEMORY", m_table.cursor().label);
        m_tempInMemory = true;
        // A group's changed pages stay in memory until its commit instead of being written to the file
        // once they outgrow the page cache: such a write would sync the rollback journal, take the
        // file's exclusive lock (shutting out every other workstation's readers until the commit) and
        // write pages that the group changes again and the commit writes once more. A group is
        // bounded by the turn's time, so what it holds is too. Set back when the pass ends.
        m_table.cursor().connection->exec("PRAGMA cache_spill = OFF", m_table.cursor().label);
        m_spillOff = m_table.cursor().connection;
    }
    if (BeforeGroup)
        BeforeGroup();
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        try {
            m_group = std::make_unique<Transaction>(m_table);
            break;
        } catch (const EngineError& e) {
            const bool isBusy = m_table.Active() && (m_table.cursor().server ? e.isBusy()
                                                                              : busy(m_table.cursor().connection->db()));
            const bool retry = isBusy && waited.elapsed() < kBeginAttemptsMs;
            if (!retry) {
                if (GroupEnded) {
                    try {
                        GroupEnded(false);
                    } catch (...) {
                    }
                }
                throw;
            }
            QThread::msleep(kBeginRetryPauseMs);
        }
    }
    m_groupClock.start();
    m_changesInGroup = 0;
    // On a database server the group's new records go without waiting for each answer; inserts that
    // pass over a taken key only within Run, which can make the changes again when one was.
    if (const auto& server = m_table.cursor().server)
        server->server()->startDeferring(m_inRun && !m_replaying);
    if (GroupBegun)
        GroupBegun();
}

void BulkPass::endGroup(bool commit) {
    if (!m_group)
        return;
    m_checkpoint = false;  // ends with its group
    m_replaying = false;
    stopDeferring();
    bool committed = false;
    if (commit) {
        try {
            if (BeforeCommit)
                BeforeCommit();
            m_group->Commit();
            committed = true;
        } catch (...) {
            m_group.reset();  // undone
            if (GroupEnded)
                GroupEnded(false);
            throw;
        }
        ++m_groupsCommitted;
        m_changesCommitted += m_changesInGroup;
        m_longestGroupMs = std::max(m_longestGroupMs, m_groupClock.elapsed());
    }
    m_group.reset();
    if (GroupEnded)
        GroupEnded(committed);
}

bool BulkPass::afterChange() {
    ++m_changesInGroup;
    // The group ends with the process's turn at the write lock (its commit's time kept back); the next
    // group then begins after the hand-over (WriteTurns.h).
    const bool full = m_options.maxChanges > 0 && m_changesInGroup >= m_options.maxChanges;
    if (full || HandOverDue()) {
        if (passedOver())
            return false;
        endGroup(true);
    }
    return true;
}

void BulkPass::stopDeferring() {
    if (m_table.Active() && m_table.cursor().server)
        m_table.cursor().server->server()->stopDeferring();
}

bool BulkPass::passedOver() {
    if (!m_group || !m_table.Active() || !m_table.cursor().server)
        return false;
    return m_table.cursor().server->server()->settleDeferred();
}

// Checkpoints are savepoints run with statements prepared once. Their undo records stay in memory.
void BulkPass::runStatement(const char* sql) {
    TableCursor& cursor = m_table.cursor();
    if (cursor.server) {
        cursor.server->server()->exec(QString::fromLatin1(sql), {}, cursor.label);
        return;
    }
    StatementUse use(cursor.connection->statement(QString::fromLatin1(sql), cursor.label));
    const int rc = sqlite3_step(use.get());
    if (rc != SQLITE_DONE)
        raiseSqlError(rc, cursor.connection->db(), cursor.label);
}

void BulkPass::setCheckpoint() {
    if (m_checkpoint)
        runStatement(kReleaseCheckpoint);
    runStatement(kSetCheckpoint);
    m_checkpoint = true;
    if (CheckpointSet)
        CheckpointSet();
}

void BulkPass::restoreCheckpoint() {
    TableCursor& cursor = m_table.cursor();
    // ROLLBACK TO keeps the savepoint: it stays the checkpoint.
    runStatement(kRestoreCheckpoint);
    // Records that cursors read ahead may hold what was just undone.
    if (cursor.server)
        m_table.session().state().bumpServer(cursor.server->server()->alias().alias);
    else
        m_table.session().state().bumpAll(*cursor.connection);
    if (CheckpointRestored)
        CheckpointRestored();
}

void BulkPass::Run(int count, const std::function<Outcome(int)>& change) {
    QSet<int> undone;  // changes that asked to be undone: passed over when the others are made again
    int checkpointAt = 0;
    int sinceCheckpoint = 0;
    m_inRun = true;
    struct RunEnds {
        BulkPass& pass;
        ~RunEnds() { pass.m_inRun = false; }
    } runEnds{*this};
    // A new record sent without waiting for its answer (on a database server) turned out to have been
    // passed over, its key taken meanwhile by another workstation: what the change wrote with it (its
    // journal entry) must go too. The group goes back to the checkpoint, and the changes since then
    // are made again each with its answer, so that this one meets the taken key as it is made.
    auto replay = [&](int& i) {
        m_replaying = true;
        m_table.cursor().server->server()->startDeferring(false);
        restoreCheckpoint();
        i = checkpointAt;
        sinceCheckpoint = 0;
    };
    for (int i = 0;;) {
        if (i >= count) {
            if (passedOver()) {
                replay(i);
                continue;
            }
            break;
        }
        if (!m_group) {
            openGroup();
            m_checkpoint = false;
        }
        if (!m_checkpoint || (!undone.isEmpty() && sinceCheckpoint >= kCheckpointChanges)) {
            if (m_checkpoint && passedOver()) {
                replay(i);
                continue;
            }
            setCheckpoint();
            checkpointAt = i;
            sinceCheckpoint = 0;
        }
        if (undone.contains(i)) {
            ++i;
            continue;
        }
        const Outcome outcome = change(i);
        if (outcome == Undo) {
            undone.insert(i);
            restoreCheckpoint();
            passedOver();  // what was passed over since the checkpoint is undone with the rest
            i = checkpointAt;
            sinceCheckpoint = 0;
            continue;
        }
        ++i;
        ++sinceCheckpoint;
        if (!afterChange())  // may commit the group; the next change opens another
            replay(i);
    }
    Commit();
}

void BulkPass::ChangeDone() {
    if (!m_group)
        return;
    afterChange();
    if (!m_group)
        openGroup();
}

void BulkPass::Open() {
    openGroup();
}

void BulkPass::Commit() {
    endGroup(true);
}

void BulkPass::KeepWhatWasDone() {
    if (!GroupAlive())
        return;
    try {
        Commit();
    } catch (...) {
    }
}

void BulkPass::Rollback() {
    try {
        m_checkpoint = false;
        m_replaying = false;
        if (m_group)
            stopDeferring();
        if (m_group) {
            m_group.reset();
            if (GroupEnded)
                GroupEnded(false);
        }
    } catch (...) {
        // Undoing never raises: it runs in destructors and on the way out of errors.
    }
}

}  // namespace tables
