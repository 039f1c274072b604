#pragma once
// A change to a journaled table and the journal entries that report it, stored as one unit: both or
// neither. The merge add-on replicates what the journal says, so an entry must never claim a change
// that was not stored (a Post that fails after its entry was written), and a stored change must never
// lack its entry, even when the program is killed between the two. The unit is a transaction of the
// engine on the changed table; the journal opens merge.db through that table's connection, so the
// transaction covers both files.
//
// How flows pair a change with its entry:
//  - entry after the change (Post, then JournalFieldChange / JournalRecordChange):
//        PostJournaled(table, kJournalRecordAdded);             // or
//        PostJournaled(table, {"Fullname", "Password"});        // one field entry each
//  - entry written by the table's BeforePost handler (JournalRecordChange(table, 6) in edit state):
//        PostJournaled(table);      // a Post that fails rolls the entry back with it
//  - entry before deleting (action 3):
//        DeleteJournaled(table);
//  - anything else: a JournaledChange around the change and its journal calls, then Commit().
//  - a run of many changes to a table opened exclusively: a JournaledRun around the loop, calling
//    ChangeDone() after each change and its entries; it commits them in groups.
//  - a bulk pass that adds or changes thousands of records, each to be skipped on its own when it
//    cannot be stored: a JournaledPass (JournaledPass.h).
// Journal calls refused or failing inside a unit raise EngineError, and the unit then stores
// nothing: the change stays in the cursor's buffer (edit state) where the Post failed.

#include <QStringList>
#include <memory>

#include "common/Journal.h"
#include "common/JournalInternal.h"
#include "common/JournaledPass.h"
#include "tables/Table.h"

class JournaledChange {
public:
    explicit JournaledChange(tables::Table& table);
    // Without Commit, the change and its entries are rolled back.
    ~JournaledChange();
    JournaledChange(const JournaledChange&) = delete;
    JournaledChange& operator=(const JournaledChange&) = delete;

    // Stores the change with its entries. Raises EngineError, storing nothing, when an entry of the
    // unit had to be given up.
    void Commit();

private:
    std::unique_ptr<tables::Transaction> m_transaction;
    journal_internal::UnitMark m_mark;
    bool m_done = false;
};

// Post, with the entries that the table's BeforePost handler writes, as one unit.
void PostJournaled(tables::Table& table);
// Post, then JournalRecordChange(table, action), as one unit.
void PostJournaled(tables::Table& table, int action);
// Post, then JournalFieldChange(table, name, kJournalFieldChanged) for each name in order, as one unit.
void PostJournaled(tables::Table& table, const QStringList& fieldNames);
// JournalRecordChange(table, kJournalRecordDeleted) while the record exists, then Delete, as one unit.
void DeleteJournaled(tables::Table& table);

// Groups the commits of a run of changes to one table: each group holds whole changes together with
// their entries, at most changesPerCommit of them and at most about 200 ms of write lock (a
// JournaledPass). Groups of several changes are used only while the table is open exclusively; on a
// shared table every change is committed on its own. If the run ends without Commit (an error), the
// open group is rolled back: the changes committed in earlier groups stay stored with their entries,
// the ones of the open group are neither stored nor journaled.
class JournaledRun {
public:
    explicit JournaledRun(tables::Table& table, int changesPerCommit = 1000);
    ~JournaledRun();
    JournaledRun(const JournaledRun&) = delete;
    JournaledRun& operator=(const JournaledRun&) = delete;

    // After one change and its journal calls: commits the group when it is full or its time is up.
    void ChangeDone();
    // Commits the open group and ends the run.
    void Commit();
    // The changes stored so far: those of the groups committed, never those of a group undone.
    int ChangesCommitted() const;

private:
    std::unique_ptr<JournaledPass> m_pass;
};
