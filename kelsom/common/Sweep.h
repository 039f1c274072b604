#pragma once
// The record consistency sweep run as the main window closes: every pair of a contact database and a
// user gets one USERDB.DB record (per-user settings, defaults) and one PERM.DB record (every
// permission granted), and every record whose database or user no longer exists is deleted. It shows
// nothing and asks nothing.

#include <QString>

namespace tables {
class Table;
}

// Works on the caller's four cursors (opened here if closed): DATABASE.DB, USERDB.DB, USERPREF.DB,
// PERM.DB. Each pass reads the keys it decides on once (database codes, user IDs, the pairs the table
// holds), adds the missing records in grouped commits of at most about 200 ms (tables::BulkPass), each
// record with its journal entry, then deletes the orphans by key. A new record runs the cursor's
// events: OnNewRecord as it is inserted, BeforePost before it is stored; a new USERDB.DB record is
// journaled as added here, a new PERM.DB record by the permission cursor's before-post event. A record
// that cannot be stored (its key taken meanwhile, refused by the event) is skipped together with its
// journal entry. An error in filling the new records' fields, or one that the files raise (disk full),
// ends the sweep with that error, raised once; the records of the groups committed before it stay.
// Display updates of the bound controls stop during each pass.
void RecordSweep(tables::Table& databases, tables::Table& settings, tables::Table& users, tables::Table& permissions);

// One pair on its own, as the sweep adds it: nothing when the record exists; else the new record with
// its defaults, stored with its journal entry as one unit (a record that cannot be stored is skipped
// with its entry; an error in filling its fields passes to the caller).
void AddMissingUserDb(tables::Table& settings, const QString& databaseCode, const QString& userId);
void AddMissingPerm(tables::Table& permissions, const QString& databaseCode, const QString& userId);
// Puts the current record in edit state unless it is being edited or inserted, then sets every
// logical field, in field order, to value.
void SetAllLogicalFields(tables::Table& table, bool value);
