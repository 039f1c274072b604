#pragma once
// The host application's table definitions as the simulator makes them: every table file of the data
// directory with its complete field list in field order, declared types, primary key and the password
// that protects it. Callers (tests, benchmarks) use the named field runs to check what Kelsom relies on.

#include <QList>
#include <QString>
#include <QStringList>

namespace quillsim {

// One field: its name as stored in the file and its declared SQL type ("VARCHAR(3)", "LOGICAL", ...).
struct FieldDef {
    QString name;
    QString type;
};

// Which of the installation's two passwords protects a table file.
enum class Protection { Primary, Secondary };

struct TableDef {
    QString fileName;  // "USERPREF.DB"; merge.db is "merge.db"
    QString sqlName;   // the one SQL table inside the file
    QList<FieldDef> fields;
    QStringList key;  // primary-key fields in key order; empty: a keyless (rowid) table
    Protection protection = Protection::Primary;

    int indexOf(const QString& fieldName) const;  // case-blind; -1 when absent
    QStringList fieldNames() const;
    QString createStatement() const;  // CREATE TABLE, WITHOUT ROWID for keyed tables
    QString insertStatement() const;  // INSERT of every field, one ? per field
    // The same table in a schema of a database server: lower(NAME), the fields' server types, the same
    // primary key; a keyless table gets the identity column that keeps its insertion order.
    QString serverCreateStatement(const QString& schema) const;
    QString serverInsertStatement(const QString& schema) const;  // one $n per field
    QString serverName() const;                                   // lower(NAME)
};

// The action run of PERM.DB, ActBrowse to ActSetupScreen, one name per item of the action list.
const QStringList& ActionFieldNames();
// The system run of USERPREF.DB, sysBroadcast to sysSetupWP, one name per item of the system list.
const QStringList& SystemFieldNames();
// The 32 data rights of PERM.DB, kind by kind (C, N, P, L, M, T, Q, S): view, add, change, delete.
const QStringList& DataRightFieldNames();
// The 13 tab flags of PERM.DB in field order.
const QStringList& TabFieldNames();

// Every table of the data directory in creation order; merge.db (the journal) comes last and is
// made only when the merge add-on is "installed".
const QList<TableDef>& TableDefs();
const TableDef& JournalTableDef();
// The definition whose file name matches without regard to case, with or without ".DB"; nullptr if none.
const TableDef* FindTableDef(const QString& name);
// The SQL table inside a table file that FindTableDef knows.
QString SqlTableName(const QString& fileName);

}  // namespace quillsim
