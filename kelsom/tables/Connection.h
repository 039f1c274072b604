#pragma once
// One SQLite connection of a session to a table file (its "main" schema), with the files attached to
// it for hosted tables, the prepared statements of every cursor that works through it, and the
// field lists read from each schema. Private to the engine.

#include <sys/types.h>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>
#include <vector>

#include "Field.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tables {

class LockFile;

// The shape of the one SQL table in a file: its name and fields as declared.
struct SchemaInfo {
    struct Column {
        QString name;
        FieldType type;
        int size;
    };
    QString tableName;                // the SQL table's name as the file spells it
    QVector<Column> columns;          // in the file's field order
    QVector<int> keyColumns;          // primary-key fields in key order; empty: keyless, rowid order
    QHash<QString, int> byLowerName;  // field index by lower-case name
};

// The field type of a column's declared type in a table file ("VARCHAR(3)", "LOGICAL", ...); *size
// gets an alpha field's width.
FieldType typeOfDeclared(const QString& declared, int* size);

// Raises EngineError for an SQLite failure, in words: what happened to which table, never SQL.
[[noreturn]] void raiseSqlError(int rc, sqlite3* db, const QString& tableLabel);

class Connection {
public:
    Connection(sqlite3* db, const QString& path, const QByteArray& key, dev_t device, ino_t inode);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* db() const { return m_db; }
    const QString& path() const { return m_path; }
    bool sameFile(dev_t device, ino_t inode) const { return m_device == device && m_inode == inode; }

    // Runs statements without results; an error raises EngineError naming tableLabel.
    void exec(const char* sql, const QString& tableLabel);
    // A prepared statement for sql, kept for the connection's life. Callers bind, step and reset it
    // at once (no callback runs in between), so cursors can share it.
    sqlite3_stmt* statement(const QString& sql, const QString& tableLabel);

    // The schema name under which a file is reachable on this connection: "main" for its own file,
    // "sN" for an attached one; empty when the file is not attached.
    QString schemaOf(const QString& path) const;
    // Attaches a file. SQLite attaches files only outside a transaction: while one runs, attaching a
    // file not attached yet raises EngineError (callers attach first, then begin).
    QString attach(const QString& path, const QByteArray& key, const QString& tableLabel);
    QStringList files() const;  // its own file and every attached one

    // The field list of the table in schema, read once.
    std::shared_ptr<const SchemaInfo> schemaInfo(const QString& schema, const QString& tableLabel);

    // Exclusive locking mode for a schema while any cursor of the session holds its file exclusively:
    // SQLite then keeps its file locks (and its page cache) between statements.
    void addExclusive(const QString& schema, const QString& tableLabel);
    void removeExclusive(const QString& schema);

    // What cursors without a filter on a schema share (their SQL and prepared statements), so that
    // opening a table again costs no statement building. Owned here, shaped by the cursor code.
    std::shared_ptr<void>& cursorShared(const QString& schema) { return m_cursorShared[schema]; }

    // Runs one write statement with its values (parameter number, stored value) and returns the
    // number of records it changed. Outside a Transaction the write is its own short transaction, begun
    // deferred so that files attached to the connection are not reserved by a write that does not touch
    // them. Inside one it refuses to run once the transaction is aborted.
    using Binds = QVector<QPair<int, QVariant>>;
    int runWrite(sqlite3_stmt* statement, const Binds& binds, const QString& tableLabel);

    // The Transaction objects open on this connection: the outer one (BEGIN IMMEDIATE: every attached
    // file is reserved before the first change, so a journaled unit never finds its journal busy half
    // way) and the savepoints of nested ones.
    void beginTransaction(const QString& tableLabel);
    // Commits the outer transaction. Raises EngineError when it is aborted (after rolling it back) or
    // the commit fails; a busy commit leaves the transaction as it was, to be committed again.
    void commitTransaction(const QString& tableLabel);
    void rollbackTransaction();
    QByteArray pushSavepoint(const QString& tableLabel);
    void releaseSavepoint(const QString& tableLabel);
    void rollbackSavepoint();
    bool inTransaction() const { return m_inTransaction; }
    // A statement failed inside the transaction: SQLite may have undone the whole transaction by itself
    // (disk full, input/output error, out of memory), so nothing more is written until it ends.
    bool aborted() const { return m_aborted; }

    // The lock files of the tables opened through this connection (its own file and attached ones).
    // While a write of this connection waits for another session, they say so (LockFile::markWaiting),
    // and before a write transaction begins, a writer of another session that waits goes first.
    void addLockFile(const std::shared_ptr<LockFile>& lock);
    bool othersWaiting() const;

    // Raises EngineError for a failed statement of this connection. Inside a transaction the
    // transaction is marked aborted first. A busy error names the file that another session holds.
    [[noreturn]] void fail(int rc, const QString& tableLabel);

private:
    sqlite3* m_db;
    QString m_path;
    QByteArray m_key;
    dev_t m_device;
    ino_t m_inode;
    QHash<QString, QString> m_attached;  // file path -> schema
    int m_nextSchema = 1;
    QHash<QString, sqlite3_stmt*> m_statements;
    QHash<QString, std::shared_ptr<const SchemaInfo>> m_schemas;
    QHash<QString, int> m_exclusive;  // schema -> cursors holding its file exclusively
    QHash<QString, std::shared_ptr<void>> m_cursorShared;
    // Runs a statement without values or results through the prepared-statement cache.
    int runPrepared(const QByteArray& sql, const QString& tableLabel);
    std::vector<std::shared_ptr<LockFile>> m_lockFiles;
    bool m_writing = false;  // a write statement, BEGIN IMMEDIATE or COMMIT runs
    bool m_marked = false;   // ... and waits: the lock files say so
    static int onBusy(void* self, int count);
    friend class WriteWait;
    QString attachNow(const QString& path, const QByteArray& key, const QString& tableLabel);
    [[noreturn]] void raiseAborted(const QString& tableLabel) const;
    QString busyLabel(const QString& fallback) const;

    bool m_inTransaction = false;
    bool m_turnOpen = false;  // the outer transaction counts in the process's turn at the write lock
    void endTurn(qint64 commitMs);
    bool m_aborted = false;
    // Depth of savepoints when the transaction was aborted by a failure that SQLite undoes by the
    // statement alone (a broken rule); rolling back a savepoint taken before it makes it whole again.
    int m_abortedDepth = -1;
    QList<QByteArray> m_savepoints;
};

// Binds a value in the engine's stored form (text, integer, real, blob or null).
void bindStored(sqlite3_stmt* statement, int index, const QVariant& value);
// Reads a column in the stored form; NULL gives an invalid QVariant.
QVariant columnStored(sqlite3_stmt* statement, int index);
// SQL identifier quoting: "name" with inner quotes doubled.
QString quoteName(const QString& name);

// Resets a statement however the scope that used it ends, so no read transaction outlives a call.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement) : m_statement(statement) {}
    ~StatementUse();
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    sqlite3_stmt* get() const { return m_statement; }

private:
    sqlite3_stmt* m_statement;
};

}  // namespace tables
