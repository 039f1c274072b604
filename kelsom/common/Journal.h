#pragma once
// The change journal of the merge add-on: one entry in the table "merge" (file merge.db in the alias
// QUILLDB) for every change that the program's dialogs make to a journaled table, naming the table
// by number, the record by its key and the change by an action code, stamped with the date and time
// in GMT. The add-on replicates what the journal says, so a change and its entry must be stored
// together: see JournaledChange.h for how flows pair them.
//
// The journal state is one for the whole program (the journal composes one entry at a time) and is
// used from the user-interface thread only. Journaling is on for a run only when merge.db existed
// when the main window was created (DecideJournalActive); it switches off for the rest of the run,
// after one warning, when the journal table cannot be opened.

#include <QString>
#include <functional>

namespace tables {
class Field;
class Session;
class Table;
}  // namespace tables

// Action codes of journal entries.
enum JournalAction : int {
    kJournalFieldChanged = 0,   // one field; the entry names it and gives its new value
    kJournalRecordAdded = 2,
    kJournalRecordDeleted = 3,  // journaled while the record still exists, before it is deleted
    kJournalRecordChanged = 6,  // several fields at once
};

// Table number of a table that is not journaled.
inline constexpr int kTableNotJournaled = 15;

// --- The run's switch -------------------------------------------------------------------------------

bool JournalActive();
void SetJournalActive(bool active);
// Sets JournalActive to whether merge.db exists in the directory of the alias QUILLDB now, and
// returns it. Called once, when the main window is created; nothing is shown either way.
bool DecideJournalActive(const tables::Session& session);
bool DecideJournalActive();  // the default session

// Where the journal's two warnings go ("preparetable() unable to create table", "preparetable()
// unable to open the merge.db, ..."). The program wires it to ShowWarning; without a handler the
// text goes to the diagnostic output.
void SetJournalWarningHandler(std::function<void(const QString&)> handler);

// Back to the state at program start: journaling off, the journal table closed and released, no
// entry remembered, the warning handler kept. For tests; call it while the session of the tables
// last journaled still exists (the journal may still be open through one of them).
void ResetJournalState();

// What the journal state holds now; for tests and diagnostics.
struct JournalStatus {
    bool active = false;
    bool isOpen = false;           // the journal table is (meant to be) open
    bool closeAfterEntry = true;   // false once a call ended with an error while the journal was open
    QString lastSignature;         // identifies the last entry stored
    int entriesGivenUp = 0;        // entries dropped after 1000 failed attempts in this run
};
JournalStatus CurrentJournalStatus();

// --- The journal calls ------------------------------------------------------------------------------

// Records that the named field of the table's current record now holds its current value (action is
// kJournalFieldChanged at every call site). Returns at once while JournalActive is false and writes
// nothing for a table that is not journaled. A field the table lacks, or an unreadable key field,
// raises the table layer's EngineError. A call made while another call waits between attempts to
// store its entry (the wait processes events) raises EngineError and writes nothing.
void JournalFieldChange(tables::Table& table, const QString& fieldName, int action);

// Records that the table's current record was added (2), is about to be deleted (3) or was changed
// as a whole (6). Otherwise as JournalFieldChange.
void JournalRecordChange(tables::Table& table, int action);

// --- Parts of an entry, also used on their own ------------------------------------------------------

// The journal's number of a table file: 0 contact.db ... 14 relate.db, compared without regard to
// case and with or without ".DB"; kTableNotJournaled (15) for any other name.
int TableKind(const QString& fileName);

// A field's value as the journal writes it: integers in decimal ("0" when empty), a date as its whole
// day number, a time as the fraction of a day (up to 15 significant digits, the locale's decimal
// separator), a logical as "True"/"False", anything else as its edit text; "" when it cannot be read
// and for an empty date, time or logical.
QString FieldValueText(const tables::Field& field);

// Now (ClockNow) in GMT as the host application and the add-on stamp it: local date and time plus
// the zone's standard bias only. During daylight-saving time this is an hour later than true UTC in
// zones that advance their clocks by an hour; the add-on reads the stamps the same way.
double NowGMT();
