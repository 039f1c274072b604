#pragma once
// A cursor on one table of an alias: open and close (shared or exclusive), navigation in primary-key
// order (keyless tables in insertion order), editing the current record, filters, events and the
// observers that data-aware controls attach. Navigation never holds the whole table in memory.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

#include "Field.h"
#include "Session.h"

namespace tables {

enum class DataSetState { Inactive, Browse, Edit, Insert };

class Table;

// Notified by a Table so that bound controls show the current values. Nothing is sent while
// controls are disabled (DisableControls); EnableControls sends one recordChanged.
class TableObserver {
public:
    virtual ~TableObserver() = default;
    // The current record, the table's state or its open/closed status changed.
    virtual void recordChanged(Table& table) = 0;
    // One field of the current record was given a new value.
    virtual void fieldChanged(Table& table, int fieldIndex) = 0;
};

class TableCursor;  // the engine's private part of a Table

class Table {
public:
    explicit Table(Session& session = Session::Default());
    Table(const QString& databaseName, const QString& tableName, const QString& indexName = QString(),
          Session& session = Session::Default());
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    Session& session() const { return m_session; }

    // Alias and table name; the name matches a file of the alias directory without regard to case,
    // with or without ".DB" ("Perm.DB", "PERM.DB" and "perm" name one file). Empty index: primary.
    void SetDatabaseName(const QString& alias);
    QString DatabaseName() const;
    void SetTableName(const QString& name);
    QString TableName() const;  // as given
    void SetIndexName(const QString& name);
    QString IndexName() const;
    QString FilePath() const;  // the resolved table file; empty while it has not been resolved

    // Set before opening. Exclusive: the open fails while another session has the table open.
    void SetExclusive(bool exclusive);
    bool Exclusive() const;
    // Cached updates: edits through this cursor are kept in its buffer and never written back.
    void SetCachedUpdates(bool cached);
    bool CachedUpdates() const;

    // Opens this table through another open table's file connection (same session), so that writes
    // to both can be one Transaction. Set before opening; nullptr (default) opens on its own.
    void SetHost(Table* host);

    // Open raises EngineError when the table is missing, cannot be decrypted with any registered
    // password, or is locked by another session (the message names the table and, where it can be
    // told, who holds it). After opening, the first record is current.
    void Open();
    void Close();  // cancels a pending edit or insert
    bool Active() const;
    void SetActive(bool active);

    void First();
    void Next();
    void Last();
    bool Eof() const;  // true after Next past the last record, or when the table is empty (not after Last)
    bool Bof() const;
    bool IsEmpty();

    // Key values in primary-key field order. True: that record is current. False: not found, the
    // current record is unchanged.
    bool FindKey(const QVariantList& keyValues);
    // Whether a record with these key values (the first n key fields) meets the filter, reading only
    // the key; the current record and the position stay as they are.
    bool HasKey(const QVariantList& keyValues);

    // Edit takes the record lock ("Record locked by another user" while another session edits it)
    // and re-reads the record. Insert and Append start a new record (OnNewRecord runs). Post runs
    // BeforePost (an exception from it stops the post, the record stays in edit or insert state),
    // then writes the changed fields only; a duplicate primary key raises EngineError and keeps the
    // state. Cancel drops the changes. Delete removes the current record; the following record
    // becomes current, the new last one when the last was deleted.
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    DataSetState State() const;

    Field& FieldByName(const QString& name);  // case-blind; EngineError naming table and field if absent
    Field* FindField(const QString& name);    // nullptr if absent
    int FieldCount() const;
    Field& Fields(int index);
    QStringList FieldNames() const;
    QStringList KeyFieldNames() const;  // primary-key fields in key order; empty for a keyless table

    int RecordCount();  // records meeting the filter
    // Re-reads the current record (and everything after it) from the file, so that changes made by
    // other cursors and sessions show. If the record is gone, the following one becomes current.
    void Refresh();

    // The current record's position among the records meeting the filter (0-based, -1 when empty),
    // and positioning by such a number; for grids.
    int RecNo();
    void MoveTo(int recNo);
    // Values of the given fields for count records from position first on; for grids.
    QVector<QVariantList> ReadRecords(int first, int count, const QList<int>& fieldIndexes);

    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const;
    void AddObserver(TableObserver* observer);
    void RemoveObserver(TableObserver* observer);

    // Equality filter: only records whose fields equal every given value show. Conditions collect
    // until FilterActivate applies them (the first record becomes current); ClearFilter removes them.
    void AddFilterCondition(const QString& fieldName, const QVariant& value);
    void ClearFilter();
    void FilterActivate();

    std::function<void(Table&)> OnNewRecord;
    std::function<void(Table&)> BeforePost;

    TableCursor& cursor() { return *m_cursor; }
    // The open table's layout of fields: the same object for as long as every field keeps its index
    // (null while closed). Holding it keeps it from being replaced by another at the same address, so
    // a caller that remembers indexes by field name can tell when they may have moved.
    std::shared_ptr<const void> Layout() const;
    const void* LayoutId() const;  // Layout() without taking a hold of it, to compare with one held

private:
    friend class Field;
    Session& m_session;
    std::unique_ptr<TableCursor> m_cursor;
};

// Groups the writes of one session to the table's file, and to the files of tables opened with it as
// host, into one atomic commit: all are stored or none. It begins immediate: every file attached to the
// connection is reserved at once. Nested transactions on the same file join the outer one (as
// savepoints: a nested one that is not committed undoes only its own writes). The destructor rolls back
// unless Commit was called. Tables opened with this table as host must be opened before the
// transaction begins: opening one whose file is not attached yet raises EngineError while it runs.
// After any failed statement inside it (disk full, input/output error, a broken rule) the transaction
// is aborted: SQLite may have undone it by itself, so every further write raises EngineError and Commit
// raises, storing nothing. (A broken rule inside a nested transaction that is then rolled back leaves
// the outer one whole.)
// Stops the display updates of the tables' bound controls for a scope (DisableControls) and turns them
// on again however it ends (EnableControls, which shows the current record once more).
class ControlsOff {
public:
    explicit ControlsOff(std::initializer_list<Table*> tables);
    ~ControlsOff();
    ControlsOff(const ControlsOff&) = delete;
    ControlsOff& operator=(const ControlsOff&) = delete;

private:
    QList<Table*> m_tables;
};

class Transaction {
public:
    explicit Transaction(Table& table);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace tables
