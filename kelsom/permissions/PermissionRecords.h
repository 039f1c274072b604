#pragma once
// The permission flows that store records: making and completing every user's permission record for
// every database, storing a shown record, applying one user's system permissions to all others,
// copying one permission record over others (shortcuts) and setting a whole row's data rights. No
// widgets and no boxes: the windows and the command line call these on their own cursors. Every stored
// record is journaled in the same unit as its write. Errors of the engine pass to the caller; records
// stored before the error stay stored with their entries.

#include <QString>

#include "permissions/PermissionFields.h"

namespace tables {
class Table;
}

namespace perms {

// The events every PERM.DB cursor of the permission windows has: a new record gets a new twinfoldno,
// and a record stored from edit state is journaled as changed (an inserted one is journaled by whoever
// inserts it).
void preparePermissionCursor(tables::Table& perm);
void permNewRecord(tables::Table& perm);
void permBeforePost(tables::Table& perm);

// Stores a pending change of the shown record with its journal entry (changed as a whole); does
// nothing when the record is not being edited or inserted.
void storeShown(tables::Table& table);

struct InitializeCounts {
    int added = 0;      // records made, every logical field true, journaled as added
    int completed = 0;  // records whose logical fields holding no value were set true, journaled as changed
};

// Makes sure that the user has a permission record for every database of the database cursor: a
// missing one is inserted with every logical field true (journaled as added), an existing one whose
// logical fields all hold values is left alone, and any other gets true in the fields that hold none
// (journaled as changed). Existing values never change. The permission cursor must be prepared
// (preparePermissionCursor).
InitializeCounts InitializePermSetting(tables::Table& databases, tables::Table& perm, const QString& who);

// InitializePermSetting for every user of the user cursor, in key order. The records are read once and
// stored in grouped commits. Afterwards the user cursor stands on editedWho (when it exists), the
// database cursor on its first record and the permission cursor on that database's record of
// editedWho. The display of the three cursors' bound controls stops meanwhile.
InitializeCounts InitializeAllUsers(tables::Table& users, tables::Table& databases, tables::Table& perm,
                                    const QString& editedWho);

// A SuperUser holding no value becomes false, stored with its field-change journal entry. True when
// it was written.
bool settleSuperUser(tables::Table& user);

// Copies the system run of the shown user's record (the current record of shown) to every other user
// record of others, each stored with its journal entry; the shown user's record is not rewritten and
// SuperUser is not copied. Returns the number of users written.
int ApplyToAll(tables::Table& shown, tables::Table& others);

// Sets every logical field of target's current record to source's value of the same field and stores
// it with its journal entry, even when nothing differs. DB, Who and twinfoldno stay.
void AssignPermissions(tables::Table& source, tables::Table& target);

enum class ShortcutScope {
    AllDatabasesOfUser,  // every record whose Who equals the user ID exactly
    AllUsersOfDatabase,  // every record whose DB equals the database code exactly
};
struct ShortcutResult {
    bool sourceFound = false;
    int written = 0;
};
// What the shortcuts tell when the record to copy is missing.
inline const QString kShortcutNoSource = QStringLiteral("Could not position the database!  Operation aborted.");

// Copies the record (databaseCode, userId) of source over every record of target in the scope, the
// source record itself included. Nothing is written when the source record is missing.
ShortcutResult copyPermissions(tables::Table& source, tables::Table& target, const QString& databaseCode,
                               const QString& userId, ShortcutScope scope);

// Sets the 32 data rights of the current record to value (Access untouched) and stores it with its
// journal entry.
void SetRow(tables::Table& perm, bool value);

}  // namespace perms
