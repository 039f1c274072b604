#pragma once
// What the perm commands share: the boxes of the two permission editors (page, caption, field), the
// output records of a user's permissions, the NAME=true|false settings of the command line, and the
// editors' cursors opened as the windows open them.

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <memory>

#include "RecordWriter.h"
#include "permissions/PermissionFields.h"
#include "tables/Table.h"

namespace ctl {

class Invocation;

// One box or list item of an editor. A list item (the action list, the system list) stands for field
// run.first + item; the other boxes are bound to their field alone.
struct PermissionBox {
    QString page;     // "Data", "Visible Tabs", "Actions", or "System"
    QString caption;  // as the editor shows it; empty for a field the editor shows no box for
    QString field;    // the table's field name
    int item = -1;    // the list item, or -1 for a box of its own
};

// The database editor's boxes on its pages, and Contacts' view right, which has no box of its own.
QList<PermissionBox> databaseBoxes(tables::Table& perm, perms::FieldRun actions);
// The system editor's list and its supervisor box.
QList<PermissionBox> systemBoxes(tables::Table& users, perms::FieldRun system);

// Database (none for the system permissions), page, caption, field, value.
QList<Column> permissionColumns();
void addPermissionRecords(RecordWriter& writer, const QVariant& db, tables::Table& table,
                          const QList<PermissionBox>& boxes);

// One NAME=true|false of the command line, NAME a field name or a caption (without regard to case and
// to surrounding blanks), resolved to a box that can be ticked. A bad setting, or a box named twice, is
// a bad command line.
struct BoxSetting {
    PermissionBox box;
    bool value = false;
};
QList<BoxSetting> parseSettings(const QStringList& settings, const QList<PermissionBox>& boxes, const QString& editor);
// Ticks or unticks the box as a click in the editor does; the record stays in edit state.
void applySetting(tables::Table& table, perms::FieldRun run, const BoxSetting& setting);

// The user cursor of the installation on the user with exactly that ID (refused when there is none).
std::unique_ptr<tables::Table> openUser(Invocation& call, const QString& who);

// The database editor's cursors as its opening leaves them: every user's records made and completed,
// a SuperUser holding no value settled, the permission cursor on the record (db, who). Refused,
// before anything is written, when the user or the database does not exist.
struct DatabaseEditor {
    std::unique_ptr<tables::Table> users;
    std::unique_ptr<tables::Table> databases;
    std::unique_ptr<tables::Table> perm;
    perms::FieldRun actions;
};
// Opens the cursors and refuses an unknown user or database; writes nothing.
DatabaseEditor openDatabaseEditor(Invocation& call, const QString& who, const QString& db);
// What opening the editor on the user writes, then positions the permission cursor on (db, who).
void prepareDatabaseEditor(DatabaseEditor& editor, const QString& who, const QString& db);
// OK of the database editor: the supervisor warning on standard error, then the shown record and the
// user record stored with their journal entries.
void storeDatabaseEditor(Invocation& call, DatabaseEditor& editor);

// The database code given with --db, or a bad command line when it is missing or empty.
QString requiredDatabase(Invocation& call);

// The supervisor warning on standard error, its paragraphs on lines of their own.
void warnSupervisor(Invocation& call, const QString& warning);

// perm set-all (value true) and perm clear-all (false): the Set all / Clear all button of one family,
// --family data|tabs|actions with --db CODE, or --system; then the editor's OK.
int runSetAll(Invocation& call, bool value);
QList<QCommandLineOption> setAllOptions();
QString setAllDescription();

}  // namespace ctl
