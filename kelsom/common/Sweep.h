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
// PERM.DB. A new USERDB.DB record is journaled as added here; a new PERM.DB record is journaled by
// the permission cursor's before-post event. A record that cannot be stored is skipped together with
// its journal entry. Display updates of the bound controls stop during each pass.
void RecordSweep(tables::Table& databases, tables::Table& settings, tables::Table& users, tables::Table& permissions);

// Internal steps, exposed for tests.
void AddMissingUserDb(tables::Table& settings, const QString& databaseCode, const QString& userId);
void AddMissingPerm(tables::Table& permissions, const QString& databaseCode, const QString& userId);
// Puts the current record in edit state unless it is being edited or inserted, then sets every
// logical field, in field order, to value.
void SetAllLogicalFields(tables::Table& table, bool value);
