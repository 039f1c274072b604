/*
 * Wraps one SQLite connection, opened through SQLCipher, on which table files are read and
 * written. It prepares statements once and caches them by their SQL text, attaches further files
 * under generated schema names, and reads each file's single table, with its columns and key
 * order. SQLite result codes become EngineError messages that name the table; a busy failure names
 * the file another session holds for writing. A write either runs as its own deferred transaction
 * or joins one opened by beginTransaction. Inside a transaction, m_aborted and m_abortedDepth link
 * fail, the savepoints and the commit: after a failure, each later write, savepoint or commit is
 * refused until a rollback restores the group.
 */
#include "Connection.h"

#include <sqlcipher/sqlite3.h>
#include <QElapsedTimer>
#include <algorithm>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstring>

#include "EngineError.h"
#include "LockFile.h"
#include "WriteTurns.h"

namespace tables {

// Matching ignores case and surrounding spaces, and *size is set only for the sized text forms.
// For example, " varchar( 30 ) " gives Alpha with size 30, and a bare "VARCHAR" gives Alpha with
// size 0. A type not listed here, such as "NUMERIC", gives Unknown.
FieldType typeOfDeclared(const QString& declared, int* size) {
    *size = 0;
    const QString type = declared.trimmed().toUpper();
    // The pattern must match the whole text, so anything after the closing parenthesis makes it
    // fail, and the text then falls through to the exact names below.
    static const QRegularExpression sized(QStringLiteral("^(VARCHAR|CHAR|CHARACTER|ALPHA)\\s*\\(\\s*(\\d+)\\s*\\)$"));
    const QRegularExpressionMatch match = sized.match(type);
    if (match.hasMatch()) {
        *size = match.captured(2).toInt();
        return FieldType::Alpha;
    }
    if (type == QLatin1String("VARCHAR") || type == QLatin1String("CHAR"))
        return FieldType::Alpha;
    if (type == QLatin1String("LOGICAL") || type == QLatin1String("BOOLEAN"))
        return FieldType::Logical;
    if (type == QLatin1String("SHORTINT") || type == QLatin1String("SMALLINT"))
        return FieldType::ShortInt;
    if (type == QLatin1String("INTEGER") || type == QLatin1String("INT") || type == QLatin1String("LONGINT"))
        return FieldType::Integer;
    if (type == QLatin1String("DOUBLE") || type == QLatin1String("REAL") || type == QLatin1String("FLOAT") ||
        type == QLatin1String("NUMBER"))
        return FieldType::Number;
    if (type == QLatin1String("MONEY"))
        return FieldType::Money;
    if (type == QLatin1String("DATE"))
        return FieldType::Date;
    if (type == QLatin1String("TIME"))
        return FieldType::Time;
    if (type == QLatin1String("TIMESTAMP") || type == QLatin1String("DATETIME"))
        return FieldType::DateTime;
    if (type == QLatin1String("TEXT") || type == QLatin1String("MEMO") || type == QLatin1String("CLOB"))
        return FieldType::Memo;
    return FieldType::Unknown;
}

namespace {

// The column name in SQLite's "NOT NULL constraint failed: t.col" message.
QString columnOfMessage(sqlite3* db) {
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    // The name is the text after the last dot, so "NOT NULL constraint failed: t.col" gives "col".
    // A message with no dot gives an empty name, and raiseSqlError then uses the general rule
    // message.
    const int dot = message.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? message.mid(dot + 1).trimmed() : QString();
}

}  // namespace

// Every branch throws. The primary code (the low byte of rc) picks the message, and the extended
// code refines it. With no db, the extended code is rc itself.
void raiseSqlError(int rc, sqlite3* db, const QString& tableLabel) {
    const int extended = db ? sqlite3_extended_errcode(db) : rc;
    auto raise = [&](const QString& text) { throw EngineError(text.arg(tableLabel)); };
    // Extended codes keep their primary code in the low byte. SQLITE_CONSTRAINT_UNIQUE (2067)
    // masked with 0xff gives 19, which is SQLITE_CONSTRAINT.
    switch (rc & 0xff) {
        case SQLITE_CONSTRAINT:
            if (extended == SQLITE_CONSTRAINT_PRIMARYKEY || extended == SQLITE_CONSTRAINT_UNIQUE)
                raise(QStringLiteral("Key violation in table %1."));
            // A NOT NULL failure whose message names no column falls through to the general rule
            // message below.
            if (extended == SQLITE_CONSTRAINT_NOTNULL) {
                const QString column = columnOfMessage(db);
                if (!column.isEmpty())
                    throw EngineError(
                        QStringLiteral("Field %1 of table %2 must have a value.").arg(column, tableLabel));
            }
            raise(QStringLiteral("A value breaks a rule of table %1."));
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            // This is the only message here that carries a Cause, which lets a caller tell a busy
            // file from other failures.
            throw EngineError(
                QStringLiteral("Table %1 is busy: another user is writing to it. Try again.").arg(tableLabel),
                EngineError::Cause::Busy);
        case SQLITE_READONLY:
            raise(QStringLiteral("Table %1 cannot be written: the file is read-only."));
        case SQLITE_FULL:
            raise(QStringLiteral("Table %1 cannot be written: the disk is full."));
        case SQLITE_NOTADB:
            raise(QStringLiteral("Table %1 is not a table file or cannot be decrypted."));
        case SQLITE_CORRUPT:
            raise(QStringLiteral("Table %1 is damaged."));
        case SQLITE_IOERR:
            // Only the write, fsync and truncate kinds point to the disk; any other I/O error gets
            // the general text.
            if (extended == SQLITE_IOERR_WRITE || extended == SQLITE_IOERR_FSYNC || extended == SQLITE_IOERR_TRUNCATE)
                raise(
                    QStringLiteral("Table %1 cannot be written: writing to the disk failed (the disk or a quota may "
                                   "be full, or the device failed)."));
            raise(QStringLiteral("Table %1 cannot be read or written: input/output error."));
        case SQLITE_CANTOPEN:
            // What the file system answered, where SQLite kept it (a missing or forbidden file).
            if (const int cause = db ? sqlite3_system_errno(db) : 0; cause != 0)
                throw EngineError(QStringLiteral("Table %1 cannot be opened: %2.")
                                      .arg(tableLabel, QString::fromLocal8Bit(std::strerror(cause))));
            raise(QStringLiteral("Table %1 cannot be opened."));
        case SQLITE_NOMEM:
            raise(QStringLiteral("Not enough memory to work on table %1."));
        case SQLITE_PERM:
        case SQLITE_AUTH:
            raise(QStringLiteral("Table %1 cannot be opened or written: access is denied."));
        case SQLITE_TOOBIG:
            raise(QStringLiteral("A value is too large to be stored in table %1."));
        case SQLITE_MISMATCH:
            raise(QStringLiteral("A value does not fit the type of its field in table %1."));
        case SQLITE_SCHEMA:
            raise(QStringLiteral("The structure of table %1 was changed by another program. Open it again."));
        case SQLITE_ABORT:
        case SQLITE_INTERRUPT:
            raise(QStringLiteral("The work on table %1 was stopped before it ended; nothing of it was stored."));
        case SQLITE_PROTOCOL:
        case SQLITE_NOLFS:
            raise(QStringLiteral("Table %1 cannot be locked or written on this file system."));
        case SQLITE_ERROR:
            raise(QStringLiteral("Table %1 does not have the structure this program expects."));
        default:
            // No SQLite text: its short phrases are not meant for the administrator.
            throw EngineError(QStringLiteral("Table %1 could not be read or written (engine error %2).")
                                  .arg(tableLabel)
                                  .arg(rc & 0xff));
    }
}

QString quoteName(const QString& name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void bindStored(sqlite3_stmt* statement, int index, const QVariant& value) {
    // The stored forms that records hold, bound without converting: bulk writes bind millions.
    switch (value.typeId()) {
        case QMetaType::LongLong:
            sqlite3_bind_int64(statement, index, *static_cast<const qlonglong*>(value.constData()));
            return;
        case QMetaType::Bool:
            sqlite3_bind_int64(statement, index, *static_cast<const bool*>(value.constData()) ? 1 : 0);
            return;
        default:
            break;
    }
    if (!value.isValid() || value.isNull()) {
        sqlite3_bind_null(statement, index);
        return;
    }
    switch (value.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::Bool:
            sqlite3_bind_int64(statement, index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            sqlite3_bind_double(statement, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes before the local QByteArray goes away.
            // The same holds for the texts below.
            sqlite3_bind_blob(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QString: {
            // Most texts of the tables are short and plain ASCII: written into a buffer on the stack
            // instead of a UTF-8 copy of their own, which SQLite would copy once more.
            const QString& text = *static_cast<const QString*>(value.constData());
            char buffer[256];
            const qsizetype size = text.size();
            if (size <= qsizetype(sizeof buffer)) {
                const ushort* letters = text.utf16();
                qsizetype i = 0;
                // Copies UTF-16 units while each is below 0x80. "café" stops at é (0xE9) with i =
                // 3 < 4, so it goes through toUtf8. A text over 256 units skips the buffer
                // entirely.
                for (; i < size && letters[i] < 0x80; ++i) buffer[i] = char(letters[i]);
                if (i == size) {
                    // SQLite copies the buffer here, because it leaves scope when the case ends.
                    sqlite3_bind_text(statement, index, buffer, int(size), SQLITE_TRANSIENT);
                    break;
                }
            }
            const QByteArray utf8 = text.toUtf8();
            sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            // Any other type is bound as the UTF-8 of QVariant::toString.
            const QByteArray text = value.toString().toUtf8();
            sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
    }
}

// Integers always come back as qlonglong, so a value read here takes bindStored's direct path when
// it is written again. SQL NULL gives an invalid QVariant.
QVariant columnStored(sqlite3_stmt* statement, int index) {
    switch (sqlite3_column_type(statement, index)) {
        case SQLITE_INTEGER:
            return QVariant(qlonglong(sqlite3_column_int64(statement, index)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(statement, index));
        case SQLITE_TEXT:
            // The byte count is passed explicitly rather than relying on a terminating zero.
            return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, index)),
                                              sqlite3_column_bytes(statement, index)));
        case SQLITE_BLOB: {
            const char* data = static_cast<const char*>(sqlite3_column_blob(statement, index));
            return QVariant(QByteArray(data, sqlite3_column_bytes(statement, index)));
        }
        default:
            return QVariant();
    }
}

// Resetting ends the statement's run and clearing its bindings drops the values of this use. The
// cached statement then starts from the beginning at its next use, and a read statement holds no
// read transaction open after its use.
StatementUse::~StatementUse() {
    if (m_statement) {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
}

Connection::Connection(sqlite3* db, const QString& path, const QByteArray& key, dev_t device, ino_t inode)
    : m_db(db), m_path(path), m_key(key), m_device(device), m_inode(inode) {
    // SQLite calls onBusy with this object whenever a lock it needs is held elsewhere.
    sqlite3_busy_handler(m_db, &Connection::onBusy, this);
}

// While a write of this connection waits, its tables' lock files say so; the mark goes when the write
// statement ends (WriteWait), however it ends.
class WriteWait {
public:
    // m_writing limits the marking in onBusy to writes; a read that waits marks nothing.
    explicit WriteWait(Connection& connection) : m_connection(connection) { m_connection.m_writing = true; }
    ~WriteWait() {
        m_connection.m_writing = false;
        // Lock files are unmarked only if onBusy marked them during this write.
        if (!m_connection.m_marked)
            return;
        m_connection.m_marked = false;
        for (const auto& lock : m_connection.m_lockFiles) lock->unmarkWaiting();
    }
    WriteWait(const WriteWait&) = delete;
    WriteWait& operator=(const WriteWait&) = delete;

private:
    Connection& m_connection;
};

// The lock files are marked once per write, at the first busy call. A non-zero result from
// BusyWaitStep makes SQLite try again; zero makes the statement fail with SQLITE_BUSY.
int Connection::onBusy(void* self, int count) {
    auto* connection = static_cast<Connection*>(self);
    if (connection->m_writing && !connection->m_marked) {
        connection->m_marked = true;
        for (const auto& lock : connection->m_lockFiles) lock->markWaiting();
    }
    return BusyWaitStep(count, kStatementWaitMs);
}

void Connection::addLockFile(const std::shared_ptr<LockFile>& lock) {
    // Each lock file is kept once, compared by pointer, so it is marked and unmarked once per
    // wait.
    if (std::find(m_lockFiles.begin(), m_lockFiles.end(), lock) == m_lockFiles.end())
        m_lockFiles.push_back(lock);
}

// turns::beforeBegin asks this question to learn whether another session waits on any of this
// connection's files.
bool Connection::othersWaiting() const {
    return std::any_of(m_lockFiles.begin(), m_lockFiles.end(),
                       [](const std::shared_ptr<LockFile>& lock) { return lock->othersWaiting(); });
}

Connection::~Connection() {
    m_cursorShared.clear();
    // The cached statements are finalized first, then any open transaction is rolled back, and
    // only then is the connection closed.
    for (sqlite3_stmt* statement : std::as_const(m_statements)) sqlite3_finalize(statement);
    if (sqlite3_get_autocommit(m_db) == 0)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    // This reports a turn opened by beginTransaction as ended, if one is still open.
    endTurn(0);
    sqlite3_close_v2(m_db);
}

void Connection::exec(const char* sql, const QString& tableLabel) {
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    // The failure goes through fail, so inside a transaction it also aborts the group.
    if (rc != SQLITE_OK)
        fail(rc, tableLabel);
}

// The same SQL text always returns the same statement object, so two uses of one text at a time
// share it. A text that fails to prepare is not cached, and the failure is raised with the table's
// label.
sqlite3_stmt* Connection::statement(const QString& sql, const QString& tableLabel) {
    auto it = m_statements.constFind(sql);
    if (it != m_statements.constEnd())
        return it.value();
    sqlite3_stmt* statement = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        raiseSqlError(rc, m_db, tableLabel);
    }
    m_statements.insert(sql, statement);
    return statement;
}

QString Connection::schemaOf(const QString& path) const {
    if (path == m_path)
        return QStringLiteral("main");
    // An unknown path gives an empty string, and attach takes that to mean the file is not
    // attached yet.
    return m_attached.value(path);
}

QStringList Connection::files() const {
    QStringList result{m_path};
    result += m_attached.keys();
    return result;
}

// A path that is already attached returns its schema, compared as an exact string. SQLite cannot
// ATTACH inside a transaction, so attaching then is refused with a message that names both tables.
QString Connection::attach(const QString& path, const QByteArray& key, const QString& tableLabel) {
    const QString existing = schemaOf(path);
    if (!existing.isEmpty())
        return existing;
    if (m_inTransaction || !sqlite3_get_autocommit(m_db))
        throw EngineError(QStringLiteral("Table %1 cannot be opened with table %2 while changes to it wait to be "
                                         "stored; open it before the changes begin.")
                              .arg(tableLabel, QFileInfo(m_path).fileName()));
    return attachNow(path, key, tableLabel);
}

QString Connection::attachNow(const QString& path, const QByteArray& key, const QString& tableLabel) {
    // Schema names come from a counter that only grows ("s0", "s1", ...), so a name is never
    // reused. A failed attach still uses up its number.
    const QString schema = QStringLiteral("s%1").arg(m_nextSchema++);
    sqlite3_stmt* statement = nullptr;
    const QByteArray sql = QStringLiteral("ATTACH DATABASE ?1 AS %1 KEY ?2").arg(quoteName(schema)).toUtf8();
    int rc = sqlite3_prepare_v2(m_db, sql.constData(), -1, &statement, nullptr);
    if (rc == SQLITE_OK) {
        const QByteArray file = path.toUtf8();
        sqlite3_bind_text(statement, 1, file.constData(), int(file.size()), SQLITE_TRANSIENT);
        // The key text goes in as a bound value: it never becomes part of any SQL text.
        sqlite3_bind_text(statement, 2, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(statement);
        // ATTACH ends with SQLITE_DONE. Mapping it to OK lets one check cover both the prepare and
        // the step.
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_OK)
        raiseSqlError(rc, m_db, tableLabel);
    // The schema is recorded only after the attach has succeeded.
    m_attached.insert(path, schema);
    // The rollback journal, never WAL: only a rollback journal commits atomically across files.
    exec(QStringLiteral("PRAGMA %1.journal_mode=DELETE").arg(quoteName(schema)).toUtf8().constData(), tableLabel);
    return schema;
}

// The result is cached per schema name. The first call requires exactly one user table in the
// file, then reads its columns, their types and the primary key order.
std::shared_ptr<const SchemaInfo> Connection::schemaInfo(const QString& schema, const QString& tableLabel) {
    auto cached = m_schemas.constFind(schema);
    if (cached != m_schemas.constEnd())
        return cached.value();
    auto info = std::make_shared<SchemaInfo>();
    {
        StatementUse tablesQuery(statement(
            QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                           "ESCAPE '\\'")
                .arg(quoteName(schema)),
            tableLabel));
        QStringList names;
        int rc;
        while ((rc = sqlite3_step(tablesQuery.get())) == SQLITE_ROW)
            names << columnStored(tablesQuery.get(), 0).toString();
        if (rc != SQLITE_DONE)
            raiseSqlError(rc, m_db, tableLabel);
        // A file with no table, or with two or more, is refused, and the message gives the count.
        if (names.size() != 1)
            throw EngineError(QStringLiteral("Table %1 is not a table file: it holds %2 tables instead of one.")
                                  .arg(tableLabel)
                                  .arg(names.size()));
        info->tableName = names.first();
    }
    QVector<QPair<int, int>> keyOrder;  // (position in the key, column)
    {
        // The table name goes in quoted; PRAGMA arguments cannot be bound.
        StatementUse columnsQuery(statement(
            QStringLiteral("PRAGMA %1.table_info(%2)").arg(quoteName(schema), quoteName(info->tableName)), tableLabel));
        int rc;
        while ((rc = sqlite3_step(columnsQuery.get())) == SQLITE_ROW) {
            SchemaInfo::Column column;
            column.name = columnStored(columnsQuery.get(), 1).toString();
            column.type = typeOfDeclared(columnStored(columnsQuery.get(), 2).toString(), &column.size);
            // In table_info, column 1 is the name, column 2 the declared type and column 5 the
            // primary key position: 0 outside the key, otherwise 1-based.
            const int keyPosition = sqlite3_column_int(columnsQuery.get(), 5);
            if (keyPosition > 0)
                keyOrder.append({keyPosition, int(info->columns.size())});
            info->byLowerName.insert(column.name.toLower(), int(info->columns.size()));
            info->columns.append(column);
        }
        if (rc != SQLITE_DONE)
            raiseSqlError(rc, m_db, tableLabel);
    }
    // The pairs are sorted by key position. For example, with columns (DB, Who, X) and key
    // positions Who = 1, DB = 2, the pairs (2,0),(1,1) sort to (1,1),(2,0), so keyColumns becomes
    // [1, 0].
    std::sort(keyOrder.begin(), keyOrder.end());
    for (const auto& key : keyOrder) info->keyColumns.append(key.second);
    m_schemas.insert(schema, info);
    return info;
}

namespace {
// SQLite undoes only the failed statement for these; for the others it may undo the transaction.
bool statementOnly(int rc) {
    // fail uses this to decide whether rolling back a savepoint can restore the group.
    return (rc & 0xff) == SQLITE_CONSTRAINT;
}
}  // namespace

QString Connection::busyLabel(const QString& fallback) const {
    // The file another session holds for writing (RESERVED or more), if one of this connection's files
    // is so held; a commit that waits for readers finds none and keeps the statement's own table.
    QVector<QPair<QByteArray, QString>> schemas{{"main", QFileInfo(m_path).fileName()}};
    for (auto it = m_attached.constBegin(); it != m_attached.constEnd(); ++it)
        schemas.append({it.value().toUtf8(), QFileInfo(it.key()).fileName()});
    // The main file is checked first, then each attached file. A schema with no open file is
    // skipped, and the first file found reserved names the message.
    for (const auto& schema : schemas) {
        sqlite3_file* file = nullptr;
        if (sqlite3_file_control(m_db, schema.first.constData(), SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
            !file || !file->pMethods)
            continue;
        int reserved = 0;
        if (file->pMethods->xCheckReservedLock(file, &reserved) == SQLITE_OK && reserved)
            return schema.second;
    }
    return fallback;
}

void Connection::fail(int rc, const QString& tableLabel) {
    // Only the first failure in a transaction is recorded. m_abortedDepth is the savepoint depth
    // when only the failed statement was undone and the transaction is still open; otherwise it is
    // -1, and only rollbackTransaction clears the abort.
    if (m_inTransaction && !m_aborted) {
        m_aborted = true;
        m_abortedDepth = statementOnly(rc) && !sqlite3_get_autocommit(m_db) ? int(m_savepoints.size()) : -1;
    }
    const int code = rc & 0xff;
    // This always throws. A busy or locked failure names the file another session holds.
    raiseSqlError(rc, m_db, code == SQLITE_BUSY || code == SQLITE_LOCKED ? busyLabel(tableLabel) : tableLabel);
}

void Connection::raiseAborted(const QString& tableLabel) const {
    throw EngineError(QStringLiteral("Table %1 cannot be written: an earlier change in the same group of changes "
                                     "failed, and the whole group was undone. Nothing of it was stored.")
                          .arg(tableLabel));
}

// Returns the number of rows the statement changed. Outside a transaction it runs deferred BEGIN,
// the step and COMMIT as one turn. Inside a transaction it joins the caller's, and a failure
// aborts the group.
int Connection::runWrite(sqlite3_stmt* statement, const Binds& binds, const QString& tableLabel) {
    if (m_aborted)
        raiseAborted(tableLabel);
    const bool own = !m_inTransaction;
    // Deferred: only the file this statement writes is reserved, never a journal attached beside it.
    // Its own transaction takes a turn at the write lock like any other (WriteTurns.h).
    if (own) {
        turns::beforeBegin([this] { return othersWaiting(); });
        exec("BEGIN", tableLabel);
        turns::begun();
    }
    int rc;
    int changes = 0;
    // The mark lives until the function returns, so a wait during the step or during the commit
    // marks the lock files.
    WriteWait wait(*this);
    {
        // This scope ends before COMMIT, so the statement is reset and its bindings cleared
        // whatever the step returned.
        StatementUse use(statement);
        for (const auto& bind : binds) bindStored(statement, bind.first, bind.second);
        rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE)
            changes = sqlite3_changes(m_db);
    }
    if (rc == SQLITE_DONE && own) {
        QElapsedTimer commitClock;
        commitClock.start();
        // The commit time is passed to turns::ended so the turns can allow for it.
        rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            turns::ended(commitClock.elapsed());
    }
    if (rc != SQLITE_DONE && rc != SQLITE_OK) {
        // raiseSqlError always throws, so an own transaction is rolled back and its turn ended in
        // the catch, then the error goes on. Only a write inside the caller's transaction reaches
        // fail below.
        if (own) {
            // The message first: the rollback would reset what SQLite tells about the failure.
            try {
                raiseSqlError(rc, m_db, (rc & 0xff) == SQLITE_BUSY ? busyLabel(tableLabel) : tableLabel);
            } catch (...) {
                if (!sqlite3_get_autocommit(m_db))
                    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
                turns::ended(0);
                throw;
            }
        }
        fail(rc, tableLabel);
    }
    return changes;
}

// BEGIN IMMEDIATE takes the write lock at once, unlike the deferred BEGIN of runWrite. If it
// fails, no state is set and no turn is counted, so the error is raised directly instead of
// through fail.
void Connection::beginTransaction(const QString& tableLabel) {
    turns::beforeBegin([this] { return othersWaiting(); });
    int rc;
    {
        WriteWait wait(*this);
        rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK)
        raiseSqlError(rc, m_db, (rc & 0xff) == SQLITE_BUSY ? busyLabel(tableLabel) : tableLabel);
    turns::begun();
    m_turnOpen = true;
    m_inTransaction = true;
    m_aborted = false;
    m_abortedDepth = -1;
    m_savepoints.clear();
}

// An aborted group is rolled back and refused. After a successful commit, rollbackTransaction only
// resets the bookkeeping. On any other failure, fail marks the group aborted and throws, leaving
// the transaction for the caller to roll back.
void Connection::commitTransaction(const QString& tableLabel) {
    if (m_aborted) {
        rollbackTransaction();
        throw EngineError(QStringLiteral("The changes to table %1 were not stored: one of them failed, and the "
                                         "whole group of changes was undone.")
                              .arg(tableLabel));
    }
    QElapsedTimer commitClock;
    commitClock.start();
    int rc;
    {
        WriteWait wait(*this);
        rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK) {
        endTurn(commitClock.elapsed());
        rollbackTransaction();  // only the bookkeeping: nothing is left to undo
        return;
    }
    const int code = rc & 0xff;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        raiseSqlError(rc, m_db, busyLabel(tableLabel));  // still open: the commit may be tried again
    fail(rc, tableLabel);
}

// m_turnOpen makes turns::ended run once for each beginTransaction, even when both the commit and
// the destructor reach here. runWrite's own transactions never set it and report their end
// themselves.
void Connection::endTurn(qint64 commitMs) {
    if (!m_turnOpen)
        return;
    m_turnOpen = false;
    turns::ended(commitMs);
}

// This may be called with nothing open: ROLLBACK runs only while SQLite holds a transaction, and
// endTurn only while a turn is open.
void Connection::rollbackTransaction() {
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    endTurn(0);
    m_inTransaction = false;
    m_aborted = false;
    m_abortedDepth = -1;
    m_savepoints.clear();
}

QByteArray Connection::pushSavepoint(const QString& tableLabel) {
    if (m_aborted)
        raiseAborted(tableLabel);
    // Named by depth, so that the statements are prepared once per connection: a bulk change sets and
    // releases one for each of thousands of records.
    const QByteArray name = "kelsom_" + QByteArray::number(m_savepoints.size() + 1);
    if (const int rc = runPrepared("SAVEPOINT " + name, tableLabel); rc != SQLITE_DONE)
        fail(rc, tableLabel);
    m_savepoints.append(name);
    return name;
}

// Returns the raw step code for the caller to check. StatementUse resets the statement as it
// returns.
int Connection::runPrepared(const QByteArray& sql, const QString& tableLabel) {
    StatementUse use(statement(QString::fromLatin1(sql), tableLabel));
    return sqlite3_step(use.get());
}

void Connection::releaseSavepoint(const QString& tableLabel) {
    // A savepoint of an aborted group cannot be released into the transaction.
    if (m_aborted)
        raiseAborted(tableLabel);
    if (m_savepoints.isEmpty())
        return;
    if (const int rc = runPrepared("RELEASE " + m_savepoints.last(), tableLabel); rc != SQLITE_DONE)
        fail(rc, tableLabel);
    m_savepoints.removeLast();
}

// The name is popped even if the rollback fails, and nothing is thrown. For example, after a key
// violation at depth 2, m_abortedDepth is 2; popping kelsom_2 leaves depth 1, 2 > 1, so the group
// is whole again. A failure at depth 0 is never cleared here.
void Connection::rollbackSavepoint() {
    if (m_savepoints.isEmpty())
        return;
    const QByteArray name = m_savepoints.takeLast();
    const bool whole =
        !sqlite3_get_autocommit(m_db) && sqlite3_exec(m_db, ("ROLLBACK TO " + name + "; RELEASE " + name).constData(),
                                                      nullptr, nullptr, nullptr) == SQLITE_OK;
    // A broken rule inside this savepoint undid only its statement; the rollback undid the rest of the
    // savepoint, so the transaction is whole again. Any other failure keeps it aborted.
    if (m_aborted && whole && m_abortedDepth > int(m_savepoints.size())) {
        m_aborted = false;
        m_abortedDepth = -1;
    }
}

void Connection::addExclusive(const QString& schema, const QString& tableLabel) {
    // A count per schema: only the first add sets EXCLUSIVE. After two adds, a single remove
    // leaves the count at 1 and changes nothing.
    if (m_exclusive[schema]++ == 0)
        exec(QStringLiteral("PRAGMA %1.locking_mode=EXCLUSIVE").arg(quoteName(schema)).toUtf8().constData(),
             tableLabel);
}

void Connection::removeExclusive(const QString& schema) {
    auto it = m_exclusive.find(schema);
    if (it == m_exclusive.end() || --it.value() > 0)
        return;
    m_exclusive.erase(it);
    // Normal mode releases SQLite's file locks only at the next access, so read once now (outside a
    // transaction; inside one the commit or rollback releases them).
    const QByteArray q = quoteName(schema).toUtf8();
    // Errors here are ignored, since removing a lock mode has no failure to report.
    sqlite3_exec(m_db, ("PRAGMA " + q + ".locking_mode=NORMAL").constData(), nullptr, nullptr, nullptr);
    if (sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, ("SELECT count(*) FROM " + q + ".sqlite_master").constData(), nullptr, nullptr, nullptr);
}

}  // namespace tables
