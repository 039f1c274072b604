#include "KeyWindow.h"

#include <sqlcipher/sqlite3.h>
#include <QVarLengthArray>
#include <algorithm>
#include <functional>

#include "EngineError.h"
#include "ServerCursor.h"
#include "SessionState.h"
#include "TableCursor.h"

namespace tables {

QVariantList KeyedRows::key(int row) const {
    const QVariant* cells = m_cells.constData() + qsizetype(row) * m_width;
    return QVariantList(cells, cells + m_keyCount);
}

bool KeyedRows::hasKey(int row, const QVariantList& key) const {
    if (row < 0 || row >= size() || key.size() != m_keyCount)
        return false;
    const QVariant* cells = m_cells.constData() + qsizetype(row) * m_width;
    for (int i = 0; i < m_keyCount; ++i) {
        if (cells[i] != key[i])
            return false;
    }
    return true;
}

const QVariant& KeyedRows::noValue() {
    static const QVariant none;
    return none;
}

QVariant* KeyedRows::appendRow() {
    const qsizetype at = m_cells.size();
    m_cells.resize(at + m_width);
    return m_cells.data() + at;
}

void KeyedRows::adoptShape(const KeyedRows& rows) {
    if (m_cells.isEmpty()) {
        m_keyCount = rows.m_keyCount;
        m_width = rows.m_width;
    }
}

void KeyedRows::append(const KeyedRows& rows) {
    adoptShape(rows);
    m_cells += rows.m_cells;
}

void KeyedRows::prepend(const KeyedRows& rows) {
    adoptShape(rows);
    m_cells = rows.m_cells + m_cells;
}

void KeyedRows::reverse(int from, int to) {
    QVariant* cells = m_cells.data();
    for (int low = from, high = to - 1; low < high; ++low, --high) {
        QVariant* a = cells + qsizetype(low) * m_width;
        QVariant* b = cells + qsizetype(high) * m_width;
        for (int i = 0; i < m_width; ++i) a[i].swap(b[i]);
    }
}

KeyedRows KeyedRows::mid(int from, int count) const {
    KeyedRows rows(m_keyCount, fieldCount());
    rows.m_cells = m_cells.mid(qsizetype(from) * m_width, qsizetype(count) * m_width);
    return rows;
}

namespace {

// The parts of a statement that reads the records next to a key: the key's expressions (the rowid of
// a keyless table) and the columns read, key first, then the fields asked for that are not key fields
// (those are taken from the key).
struct NearColumns {
    QStringList keyExprs;
    QStringList columns;
};

NearColumns nearColumns(const TableCursor& cursor, const QList<int>& fieldIndexes) {
    NearColumns near;
    if (cursor.rowidKey) {
        near.keyExprs << QStringLiteral("rowid");
    } else {
        for (int index : cursor.info->keyColumns) near.keyExprs << quoteName(cursor.info->columns.at(index).name);
    }
    near.columns = near.keyExprs;
    for (int index : fieldIndexes) {
        if (index < 0 || index >= cursor.info->columns.size())
            throw EngineError(QStringLiteral("Table %1 has no field number %2.").arg(cursor.label).arg(index));
        if (cursor.rowidKey || !cursor.info->keyColumns.contains(index))
            near.columns << quoteName(cursor.info->columns.at(index).name);
    }
    return near;
}

// SELECT columns ... of up to count records meeting the filter on the op side of the key (none: from
// either end), in key order or descending. The key's values are parameters ?1.., the filter's follow.
QString nearSelect(const TableCursor& cursor, const NearColumns& near, bool keyed, const char* op,
                   bool descending, int count) {
    QStringList conditions;
    int next = 1;
    if (keyed) {
        QStringList params;
        for (int i = 0; i < near.keyExprs.size(); ++i) params << QStringLiteral("?%1").arg(next++);
        // Row values: SQLite searches the primary key for (a, b) > (?1, ?2).
        conditions << QStringLiteral("(%1) %2 (%3)")
                          .arg(near.keyExprs.join(QStringLiteral(", ")), QString::fromLatin1(op),
                               params.join(QStringLiteral(", ")));
    }
    for (const auto& condition : cursor.filter) {
        const QString field = quoteName(cursor.info->columns.at(condition.first).name);
        if (condition.second.isValid())
            conditions << QStringLiteral("%1 = ?%2").arg(field).arg(next++);
        else
            conditions << QStringLiteral("%1 IS NULL").arg(field);
    }
    QStringList order;
    for (const QString& expr : near.keyExprs) order << expr + (descending ? QStringLiteral(" DESC") : QString());
    return QStringLiteral("SELECT %1 FROM %2.%3%4 ORDER BY %5 LIMIT %6")
        .arg(near.columns.join(QStringLiteral(", ")), quoteName(cursor.schema), quoteName(cursor.info->tableName),
             conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND ")),
             order.join(QStringLiteral(", ")))
        .arg(count);
}

// The statement of a window's SQL, prepared once per cursor's SQL (its schema and filter) and kind of
// window: building the text and finding it among the connection's statements each time cost a grid
// as much as SQLite's reading of the rows.
sqlite3_stmt* windowStatement(TableCursor& cursor, int kind, const QList<int>& fieldIndexes, int before,
                              int after, const std::function<QString()>& build) {
    CursorSql& sql = cursor.sql();
    for (const CursorSql::Window& window : sql.windows) {
        if (window.kind == kind && window.before == before && window.after == after && window.fields == fieldIndexes)
            return window.statement;
    }
    sqlite3_stmt* statement = cursor.connection->statement(build(), cursor.label);
    sql.windows.push_back(CursorSql::Window{kind, before, after, fieldIndexes, statement});
    return statement;
}

// Runs a statement of nearSelect and appends its rows to rows.
void readRows(TableCursor& cursor, sqlite3_stmt* statement, const QVariantList* key, const QList<int>& fieldIndexes,
              KeyedRows& rows) {
    StatementUse use(statement);
    int param = 1;
    if (key) {
        for (const QVariant& value : *key) bindStored(use.get(), param++, value);
    }
    for (const auto& condition : cursor.filter) {
        if (condition.second.isValid())
            bindStored(use.get(), param++, condition.second);
    }
    const int keyCount = rows.keyCount();
    QVarLengthArray<FieldCodec, 16> codecs;
    // A key field asked for is taken from the key already decoded (-1: not a key field); the others
    // follow the key in the statement's columns (column).
    QVarLengthArray<int, 16> inKey;
    QVarLengthArray<int, 16> column;
    int next = keyCount;
    for (int index : fieldIndexes) {
        codecs.append(cursor.codec(index));
        inKey.append(cursor.rowidKey ? -1 : int(cursor.info->keyColumns.indexOf(index)));
        column.append(inKey.back() >= 0 ? -1 : next++);
    }
    int rc;
    while ((rc = sqlite3_step(use.get())) == SQLITE_ROW) {
        QVariant* cells = rows.appendRow();
        for (int i = 0; i < keyCount; ++i) cells[i] = columnStored(use.get(), i);
        QVariant* value = cells + keyCount;
        for (int i = 0; i < codecs.size(); ++i) {
            if (inKey[i] >= 0)
                codecs[i].storedToCaller(cells[inKey[i]], value[i]);
            else
                codecs[i].columnToCaller(use.get(), column[i], value[i]);
        }
    }
    if (rc != SQLITE_DONE)
        raiseSqlError(rc, cursor.connection->db(), cursor.label);
}

int keyCountOf(const TableCursor& cursor) {
    return cursor.rowidKey ? 1 : int(cursor.info->keyColumns.size());
}

// Rows read from a database server, with the fields as callers read them.
KeyedRows fromServer(TableCursor& cursor, std::vector<ServerCursor::NearRow>&& near, const QList<int>& fieldIndexes) {
    QVector<FieldCodec> codecs;
    for (int index : fieldIndexes) codecs << cursor.codec(index);
    KeyedRows rows(keyCountOf(cursor), int(fieldIndexes.size()));
    rows.reserve(int(near.size()));
    for (ServerCursor::NearRow& row : near) {
        QVariant* cells = rows.appendRow();
        for (int i = 0; i < rows.keyCount() && i < row.key.size(); ++i) cells[i] = std::move(row.key[i]);
        QVariant* value = cells + rows.keyCount();
        for (int i = 0; i < codecs.size(); ++i) value[i] = codecs[i].toCaller(row.values.at(i));
    }
    return rows;
}

void checkIndexes(const TableCursor& cursor, const QList<int>& fieldIndexes) {
    for (int index : fieldIndexes) {
        if (index < 0 || index >= cursor.info->columns.size())
            throw EngineError(QStringLiteral("Table %1 has no field number %2.").arg(cursor.label).arg(index));
    }
}

// Appends up to count records meeting the filter on the op side of key (none: from either end) to
// rows, in key order.
void readNearInto(TableCursor& cursor, const QVariantList* key, const char* op, bool descending, int count,
                  const QList<int>& fieldIndexes, KeyedRows& rows) {
    if (count <= 0)
        return;
    // The kind of read: its comparison, its order and whether it starts from a key.
    const int opIndex = qstrcmp(op, ">=") == 0 ? 0 : qstrcmp(op, ">") == 0 ? 1 : 2;
    const int kind = opIndex * 4 + (descending ? 2 : 0) + (key ? 1 : 0);
    sqlite3_stmt* statement = windowStatement(cursor, kind, fieldIndexes, 0, count, [&] {
        return nearSelect(cursor, nearColumns(cursor, fieldIndexes), key != nullptr, op, descending, count);
    });
    const int first = rows.size();
    readRows(cursor, statement, key, fieldIndexes, rows);
    if (descending)
        rows.reverse(first, rows.size());
}

KeyedRows readNear(Table& table, const QVariantList* key, const char* op, bool descending, int count,
                   const QList<int>& fieldIndexes) {
    TableCursor& cursor = table.cursor();
    cursor.requireActive();
    if (count <= 0)
        return KeyedRows(keyCountOf(cursor), int(fieldIndexes.size()));
    checkIndexes(cursor, fieldIndexes);
    if (cursor.server)
        return fromServer(cursor, cursor.server->readNear(key, op, descending, count, fieldIndexes), fieldIndexes);
    KeyedRows rows(keyCountOf(cursor), int(fieldIndexes.size()));
    rows.reserve(count);
    readNearInto(cursor, key, op, descending, count, fieldIndexes, rows);
    return rows;
}

// Both sides of a window read at a key in one read transaction of their own, unless the connection
// is in a transaction already: one look at the file's state and one shared lock, as one statement
// would take, and both sides of one state of the file. (One statement of two ordered and limited
// parts costs more: SQLite copies every row out of each part.) It ends before the read returns, so
// no lock is held between calls.
class ReadTogether {
public:
    explicit ReadTogether(TableCursor& cursor) : m_cursor(cursor) {
        sqlite3* db = cursor.connection->db();
        if (!sqlite3_get_autocommit(db))
            return;
        CursorSql& sql = cursor.sql();
        if (!sql.beginRead)
            sql.beginRead = cursor.connection->statement(QStringLiteral("BEGIN"), cursor.label);
        if (!sql.endRead)
            sql.endRead = cursor.connection->statement(QStringLiteral("COMMIT"), cursor.label);
        const int rc = sqlite3_step(sql.beginRead);
        sqlite3_reset(sql.beginRead);
        if (rc != SQLITE_DONE)
            raiseSqlError(rc, db, cursor.label);
        m_own = true;
    }
    ~ReadTogether() {
        sqlite3* db = m_cursor.connection->db();
        if (!m_own || sqlite3_get_autocommit(db))
            return;
        sqlite3_stmt* commit = m_cursor.sql().endRead;
        const int rc = sqlite3_step(commit);
        sqlite3_reset(commit);
        if (rc != SQLITE_DONE && !sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    ReadTogether(const ReadTogether&) = delete;
    ReadTogether& operator=(const ReadTogether&) = delete;

private:
    TableCursor& m_cursor;
    bool m_own = false;
};

}  // namespace

KeyedRows ReadAfter(Table& table, const QVariantList* key, bool inclusive, int count, const QList<int>& fieldIndexes) {
    return readNear(table, key, inclusive ? ">=" : ">", false, count, fieldIndexes);
}

KeyedRows ReadBefore(Table& table, const QVariantList* key, int count, const QList<int>& fieldIndexes) {
    return readNear(table, key, "<", true, count, fieldIndexes);
}

namespace {

// The window at key out of the records that the cursor's move to an end has just read, when they are
// of the file as this session last wrote it and hold what is asked for (or the table ends first).
bool windowOfMove(Table& table, const QVariantList& key, int before, int after, const QList<int>& fieldIndexes,
                  KeyedWindow& window) {
    TableCursor& cursor = table.cursor();
    if (!cursor.moveWindowValid || !cursor.hasRecord || cursor.state != DataSetState::Browse ||
        cursor.moveWindowVersion != table.session().state().version(cursor.resolvedPath) ||
        !cursor.grid || fieldIndexes != cursor.grid->fields)
        return false;
    KeyedRows& rows = cursor.grid->rows;
    const int at = cursor.moveWindowAt;
    if (at < 0 || at >= rows.size() || !rows.hasKey(at, key) || cursor.current.key != key)
        return false;
    const int haveBefore = at;
    const int haveAfter = rows.size() - at;  // the record at key included
    if ((haveBefore < before && !cursor.moveWindowFromStart) || (haveAfter < after && !cursor.moveWindowToEnd))
        return false;
    const int from = at - std::min(before, haveBefore);
    const int to = at + std::min(after, haveAfter);  // past the last row taken
    // Handed out once, so the rows move when all of them are asked for: a later read at this
    // position reads the file as it is then.
    if (from == 0 && to == rows.size())
        window.rows = std::move(rows);
    else
        window.rows = rows.mid(from, to - from);
    rows.clear();
    window.before = at - from;
    cursor.moveWindowValid = false;
    return true;
}

}  // namespace

KeyedWindow ReadAround(Table& table, const QVariantList& key, int before, int after, const QList<int>& fieldIndexes) {
    TableCursor& cursor = table.cursor();
    cursor.requireActive();
    KeyedWindow window;
    if (cursor.server) {
        checkIndexes(cursor, fieldIndexes);
        window.rows = fromServer(
            cursor, cursor.server->readAround(key, std::max(before, 0), std::max(after, 0), fieldIndexes, &window.before),
            fieldIndexes);
        return window;
    }
    checkIndexes(cursor, fieldIndexes);
    before = std::max(before, 0);
    after = std::max(after, 0);
    if (windowOfMove(table, key, before, after, fieldIndexes, window))
        return window;
    window.rows = KeyedRows(keyCountOf(cursor), int(fieldIndexes.size()));
    window.rows.reserve(before + after);
    ReadTogether together(cursor);
    // The rows before the key are read nearest first, which spares SQLite sorting them, and turned
    // round into key order.
    readNearInto(cursor, &key, "<", true, before, fieldIndexes, window.rows);
    window.before = window.rows.size();
    readNearInto(cursor, &key, ">=", false, after, fieldIndexes, window.rows);
    return window;
}

void ShowWindowOnMoves(Table& table, int before, int after, const QStringList& fieldNames) {
    TableCursor& cursor = table.cursor();
    cursor.windowBefore = std::max(before, 0);
    cursor.windowAfter = std::max(after, 0);
    if (!cursor.grid) {
        if (before <= 0 && after <= 0 && fieldNames.isEmpty())
            return;
        cursor.grid = std::make_unique<TableCursor::GridWindow>();
    }
    if (cursor.grid->fieldNames != fieldNames) {
        cursor.grid->fieldNames = fieldNames;
        cursor.resolveWindowFields();
    }
}

bool MoveWindowReady(Table& table) {
    const TableCursor& cursor = table.cursor();
    return cursor.active && cursor.moveWindowValid && !cursor.server;
}

quint64 OpenSerial(Table& table) {
    const TableCursor& cursor = table.cursor();
    return cursor.active ? cursor.openSerial : 0;
}

QVariantList CurrentKey(Table& table) {
    TableCursor& cursor = table.cursor();
    if (!cursor.active || !cursor.hasRecord || cursor.state == DataSetState::Insert)
        return {};
    return cursor.current.key;
}

bool GoToKey(Table& table, const QVariantList& key) {
    TableCursor& cursor = table.cursor();
    cursor.requireActive();
    if (!cursor.rowidKey) {
        QVariantList values;
        for (int i = 0; i < key.size(); ++i) values << cursor.codec(cursor.info->keyColumns[i]).toCaller(key[i]);
        return table.FindKey(values);
    }
    // A keyless table has no key to search: walk to the record (such tables are small).
    for (table.First(); !table.Eof(); table.Next()) {
        if (cursor.current.key == key)
            return true;
    }
    return false;
}

quint64 WriteCount(Table& table) {
    TableCursor& cursor = table.cursor();
    return cursor.active ? table.session().state().version(cursor.resolvedPath) : 0;
}

QString ActiveFilter(Table& table) {
    QStringList parts;
    for (const auto& [name, value] : table.cursor().activeFilter)
        parts << name.toUpper() + QLatin1Char('=') + value.toString();
    return parts.join(QChar(0x1f));
}

}  // namespace tables
