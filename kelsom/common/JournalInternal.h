#pragma once
// What the journal units (JournaledChange, JournaledRun) need from the journal state: the entries a
// unit writes are stored with its transaction or not at all, so when a unit rolls back the journal
// must forget them too (the last signature goes back to what it was when the unit began). Private to
// kelsom/common.

#include <QString>
#include <functional>

namespace tables {
class Table;
}

namespace journal_internal {

struct UnitMark {
    QString lastSignature;
    int entriesGivenUp = 0;
};

// Makes merge.db reachable through the table's connection before a unit's transaction begins (the
// engine attaches a file to a connection only while nothing waits to be stored): opens the journal
// through the table and closes it again, as a journal call would. A journal that cannot be had (missing,
// damaged, held exclusively) warns and switches journaling off here, before the change, instead of at
// the first entry. One that another writer is using is waited for; when the wait runs out, the busy
// EngineError passes to the caller and the unit does not begin.
void AttachJournal(tables::Table& table);

// Runs step (beginning or committing a unit's transaction) again while it fails because another
// program holds one of its files for a moment, pausing between attempts as the journal does (events are
// processed; a change started meanwhile is refused). Other errors, and the last busy one, pass through.
void WaitWhileBusy(const std::function<void()>& step);

// Opens a unit: while any unit is open, an entry that cannot be stored after every attempt raises
// EngineError, so that the change it reports is not stored without it.
UnitMark BeginUnit();
// Closes a unit; rolledBack: its entries were dropped with its transaction.
void EndUnit(const UnitMark& mark, bool rolledBack);
// Entries given up since the mark.
int EntriesGivenUpSince(const UnitMark& mark);
// The error that undoes a unit whose entry could not be stored.
[[noreturn]] void RaiseEntryNotStored();
// Runs step (a group of a journaled pass, or its commit) and words a failure of the journal's table as
// RaiseEntryNotStored does. On a database server the entries of a group are sent without waiting for
// each answer, so an entry the server refuses is told when the group's answers are read, not by the
// journal's own store.
void WordJournalFailures(const std::function<void()>& step);

}  // namespace journal_internal
