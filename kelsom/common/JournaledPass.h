#pragma once
// A bulk pass over one journaled table: the engine's grouped, time-bounded commits (tables::BulkPass)
// with the change journal joined to every group, so that each change and the journal entries that
// report it are stored together or not at all, thousands of them in a few commits. merge.db is
// attached to the table's connection once, before the first group; within a group the journal calls
// (JournalRecordChange, JournalFieldChange, also from the table's BeforePost) cost no file work.
//
// Adding records that may be refused one by one (the close-time sweep, the permission editor's
// missing records):
//
//   JournaledPass pass(perm);
//   const tables::RecordTemplate grantAll = tables::CaptureNewRecord(perm, [&] { ... });   // once
//   pass.Run(int(pairs.size()), [&](int i) {
//       perm.Insert();
//       tables::ApplyTemplate(perm, grantAll);
//       perm.FieldByName("DB").SetAsString(pairs[i].code);
//       ...
//       if (!tables::StoreInserted(perm, tables::KeyViolation::Skip)) return tables::BulkPass::Skipped;  // taken
//       JournalRecordChange(perm, kJournalRecordAdded);     // or from perm's BeforePost
//       return tables::BulkPass::Stored;
//   });
//
// A change that raises (its BeforePost refused it, its journal entry could not be stored) is undone
// with its entries, as one that returns Undo; see BulkPass.h for how. The journal's memory of the last
// entry goes back with it, so a repeated change is journaled again.
//
// Changing many records of a table (replacing a user ID): pass.Open(), then after each change and its
// journal calls pass.ChangeDone(), and pass.Commit() at the end (JournaledRun does this). An entry
// given up there undoes the whole group: its commit raises. Without Commit the open group is undone.

#include "common/JournalInternal.h"
#include "tables/BulkPass.h"

namespace tables {
class Table;
}

class JournaledPass {
public:
    explicit JournaledPass(tables::Table& table);
    JournaledPass(tables::Table& table, const tables::BulkPass::Options& options);
    ~JournaledPass();
    JournaledPass(const JournaledPass&) = delete;
    JournaledPass& operator=(const JournaledPass&) = delete;

    void Run(int count, const std::function<tables::BulkPass::Outcome(int)>& change);
    void Open();
    void ChangeDone();
    void Commit();
    void KeepWhatWasDone() { m_pass.KeepWhatWasDone(); }

    bool GroupAlive() const { return m_pass.GroupAlive(); }
    const tables::BulkPass& pass() const { return m_pass; }

private:
    tables::Table& m_table;
    tables::BulkPass m_pass;
    journal_internal::UnitMark m_groupMark;
    journal_internal::UnitMark m_checkpointMark;
    bool m_groupUnit = false;
    bool m_checkpointUnit = false;
};
