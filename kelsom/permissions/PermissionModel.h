#pragma once
// The permission model on the record an editor has made current: the set-all and clear-all rules of
// each family, the copy between a permission list's ticks and a field run, the count text and the two
// supervisor checks. No widgets here; the editors (and the command line) call these on their cursors.
// "Edit state" is the cursor's edit mode: an operation that leaves the record in it does not store it.

#include <QList>
#include <QString>

#include "permissions/PermissionFields.h"

namespace tables {
class Table;
}

namespace perms {

// The two supervisor warnings: three sentences separated by two carriage returns (no line feed).
extern const QString kDBSupervisorWarning;
extern const QString kSysSupervisorWarning;

// Puts the current record into edit state unless it is being edited or inserted.
void ensureEditing(tables::Table& table);
bool isEditing(const tables::Table& table);

// Edit state; the 32 data rights := value. Access is not touched. Not stored.
void setAllDB(tables::Table& perm, bool value);
// Edit state; the 13 tab flags := value. Not stored.
void setAllTabs(tables::Table& perm, bool value);
// Edit state; every field whose name starts with "Act" (compared with case) := value. Not stored.
void setAllActions(tables::Table& perm, bool value);
// Edit state; every field whose name starts with "sys" in any case := value; then stores the user
// record with its journal entry (record changed) as one unit.
void setAllSysActions(tables::Table& users, bool value);

// The run's fields as ticks, item k for field first + k; a field holding no value reads as unticked.
QList<bool> runTicks(tables::Table& table, FieldRun run);
// Edit state; field first + k := ticks[k] for every item. Not stored.
void setRunTicks(tables::Table& table, FieldRun run, const QList<bool>& ticks);

// "%d set, %d clear".
QString numberSetText(int set, int total);

// The database editor's supervisor check, for the permission record shown: due when the user's
// SuperUser is true and an action of the run is false, or, with every action true, one of the
// database editor's boxes is not ticked (Access, the 31 data rights shown, the 13 tabs).
bool dbSupervisorWarningDue(tables::Table& user, tables::Table& perm, FieldRun actions);
// The system editor's: due when the user's SuperUser is true and a field of the system run is false.
bool sysSupervisorWarningDue(tables::Table& user, FieldRun system);

}  // namespace perms
