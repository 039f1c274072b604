#pragma once
// The table events that the close-time sweep relies on, attached to the cursors that it works on:
// the main window's, or those of a command-line run of the sweep.

namespace tables {
class Table;
}

namespace users {

// The new-record event of a USERDB.DB cursor: the new record gets its twinfoldno.
void stampNewUserDb(tables::Table& settings);

// The before-post event of a PERM.DB cursor: a record being inserted is journaled as added.
void journalNewPerm(tables::Table& permissions);

// Attaches both events to the cursors.
void attachSweepEvents(tables::Table& settings, tables::Table& permissions);

}  // namespace users
