#include "TableCursor.h"

#include <sqlcipher/sqlite3.h>

#include "EngineError.h"
#include "SessionState.h"

namespace tables {

namespace {

// Records read in one short read while walking. Enough to make a walk cost little more than one
// statement stepping over the table, small enough that nothing large is ever held.
constexpr int kBatchSize = 64;
// Parameter numbers: key values ?1.., filter values from ?21, LIMIT ?81 and OFFSET ?82, the fields an
// UPDATE sets from ?101.
constexpr int kFilterParam = 21;
constexpr int kLimitParam = 81;
constexpr int kOffsetParam = 82;
constexpr int kSetParam = 101;

QString param(int number) { return QStringLiteral("?%1").arg(number); }

}  // namespace

TableCursor::TableCursor(Table& table, Session& session) : m_table(table), m_state(session.state()) {}

TableCursor::~TableCursor() = default;

void TableCursor::requireActive() const {
    if (!active) {
        const QString name = label.isEmpty() ? tableName : label;
        throw EngineError(QStringLiteral("Table %1 is not open.").arg(name));
    }
}

void TableCursor::notifyRecord() {
    if (controlsDisabled > 0) return;
    const QList<TableObserver*> copy = observers;
    for (TableObserver* observer : copy) {
        if (observers.contains(observer)) observer->recordChanged(m_table);
    }
}

void TableCursor::notifyField(int index) {
    if (controlsDisabled > 0) return;
    const QList<TableObserver*> copy = observers;
    for (TableObserver* observer : copy) {
        if (observers.contains(observer)) observer->fieldChanged(m_table, index);
    }
}

FieldCodec TableCursor::codec(int index) const {
    const auto& column = info->columns.at(index);
    return FieldCodec{column.type, column.size, column.name, label};
}

// ---------------------------------------------------------------------------------------------------
// Opening and closing

void TableCursor::open() {
    if (active) return;
    QString name;
    const QString path = m_state.resolveTable(databaseName, tableName, &name);
    if (host) {
        if (&host->session().state() != &m_state)
            throw EngineError(QStringLiteral("Table %1 cannot be opened through a table of another session.").arg(name));
        if (!host->Active())
            throw EngineError(QStringLiteral("Table %1 cannot be opened: the table it is opened with is not open.")
                                  .arg(name));
    }
    std::shared_ptr<LockFile> lockFile = m_state.lockFor(path, name);
    lockFile->acquire(exclusive, m_state.identity, name);
    std::shared_ptr<Connection> conn;
    QString schemaName;
    bool exclusiveMode = false;
    try {
        if (host) {
            conn = host->cursor().connection;
            schemaName = m_state.attachTo(*conn, path, name);
        } else {
            conn = m_state.connectionFor(path, name);
            schemaName = QStringLiteral("main");
        }
        info = conn->schemaInfo(schemaName, name);
        if (exclusive) {
            conn->addExclusive(schemaName, name);
            exclusiveMode = true;
        }
    } catch (...) {
        if (exclusiveMode) conn->removeExclusive(schemaName);
        lockFile->release(exclusive);
        info.reset();
        throw;
    }
    resolvedPath = path;
    openedExclusive = exclusive;
    label = name;
    lock = lockFile;
    connection = conn;
    schema = schemaName;
    rowidKey = info->keyColumns.isEmpty();
    fields.clear();
    fieldIndex = info->byLowerName;
    for (int i = 0; i < info->columns.size(); ++i) {
        const auto& column = info->columns.at(i);
        fields.push_back(std::make_unique<Field>(&m_table, i, column.name, column.type, column.size));
    }
    changed = QVector<bool>(info->columns.size(), false);
    active = true;
    state = DataSetState::Browse;
    try {
        resolveFilter();
        buildSql();
        first();
    } catch (...) {
        close();
        throw;
    }
}

void TableCursor::close() {
    if (!active) return;
    if (state == DataSetState::Edit || state == DataSetState::Insert) {
        releaseRecordLock();
        state = DataSetState::Browse;
    }
    releaseRecordLock();
    if (openedExclusive) connection->removeExclusive(schema);
    lock->release(openedExclusive);
    lock.reset();
    connection.reset();
    fields.clear();
    fieldIndex.clear();
    info.reset();
    m_sql.reset();
    batch.clear();
    batchValid = false;
    current = Row();
    saved = Row();
    hasRecord = false;
    eof = bof = true;
    filter.clear();
    active = false;
    state = DataSetState::Inactive;
    notifyRecord();
}

// ---------------------------------------------------------------------------------------------------
// The statements of this cursor

QString TableCursor::keyCondition(const QStringList& keyExprs, const char* op, bool orEqualLast) {
    // (a op ?1) OR (a = ?1 AND (b op ?2 OR (b = ?2 AND c op= ?3))), led by a range on the first key
    // field (a op= ?1) so that SQLite starts its key-order scan at the right place.
    const QString strict = QString::fromLatin1(op);
    const QString inclusive = strict + QLatin1Char('=');
    const int n = int(keyExprs.size());
    QString expression = QStringLiteral("%1 %2 %3").arg(keyExprs[n - 1], orEqualLast ? inclusive : strict, param(n));
    for (int i = n - 2; i >= 0; --i) {
        expression = QStringLiteral("(%1 %2 %3 OR (%1 = %3 AND %4))").arg(keyExprs[i], strict, param(i + 1), expression);
    }
    if (n > 1) expression = QStringLiteral("%1 %2 ?1 AND %3").arg(keyExprs[0], inclusive, expression);
    return expression;
}

void TableCursor::buildSql() {
    std::shared_ptr<void>& shared = connection->cursorShared(schema);
    if (filter.isEmpty() && shared) {
        m_sql = std::static_pointer_cast<CursorSql>(shared);
        return;
    }
    auto sql = std::make_shared<CursorSql>();
    sql->from = quoteName(schema) + QLatin1Char('.') + quoteName(info->tableName);
    QStringList columns;
    for (const auto& column : info->columns) columns << quoteName(column.name);
    if (rowidKey) columns << QStringLiteral("rowid");
    const QString columnList = columns.join(QStringLiteral(", "));
    if (rowidKey) {
        sql->keyExprs << QStringLiteral("rowid");
    } else {
        for (int index : info->keyColumns) sql->keyExprs << quoteName(info->columns.at(index).name);
    }
    const QStringList& keyExprs = sql->keyExprs;
    QStringList conditions;
    for (int i = 0; i < filter.size(); ++i) {
        const QString field = quoteName(info->columns.at(filter[i].first).name);
        if (filter[i].second.isValid())
            conditions << QStringLiteral("%1 = %2").arg(field, param(kFilterParam + i));
        else
            conditions << QStringLiteral("%1 IS NULL").arg(field);
    }
    const QString filterSql = conditions.join(QStringLiteral(" AND "));
    const QString whereFilter = filterSql.isEmpty() ? QString() : QStringLiteral(" WHERE ") + filterSql;
    const QString andFilter = filterSql.isEmpty() ? QString() : QStringLiteral(" AND ") + filterSql;
    const QString ascending = keyExprs.join(QStringLiteral(", "));
    QStringList descendingList;
    for (const QString& key : keyExprs) descendingList << key + QStringLiteral(" DESC");
    const QString descending = descendingList.join(QStringLiteral(", "));
    QStringList equalList;
    for (int i = 0; i < keyExprs.size(); ++i) equalList << QStringLiteral("%1 = %2").arg(keyExprs[i], param(i + 1));
    const QString equal = equalList.join(QStringLiteral(" AND "));
    const QString select = QStringLiteral("SELECT %1 FROM %2").arg(columnList, sql->from);

    // The first record alone: opening a table (the journal does it for every entry) reads one record;
    // a walk goes on with batches from there.
    sql->sql[Query::First] = QStringLiteral("%1%2 ORDER BY %3 LIMIT 1").arg(select, whereFilter, ascending);
    sql->sql[Query::After] = QStringLiteral("%1 WHERE %2%3 ORDER BY %4 LIMIT %5")
                                 .arg(select, keyCondition(keyExprs, ">", false), andFilter, ascending)
                                 .arg(kBatchSize);
    sql->sql[Query::From] = QStringLiteral("%1 WHERE %2%3 ORDER BY %4 LIMIT %5")
                                .arg(select, keyCondition(keyExprs, ">", true), andFilter, ascending)
                                .arg(kBatchSize);
    sql->sql[Query::Last] = QStringLiteral("%1%2 ORDER BY %3 LIMIT 1").arg(select, whereFilter, descending);
    sql->sql[Query::Equal] = QStringLiteral("%1 WHERE %2").arg(select, equal);
    sql->sql[Query::Count] = QStringLiteral("SELECT count(*) FROM %1%2").arg(sql->from, whereFilter);
    sql->sql[Query::Below] = QStringLiteral("SELECT count(*) FROM %1 WHERE %2%3")
                                 .arg(sql->from, keyCondition(keyExprs, "<", false), andFilter);
    sql->sql[Query::Offset] = QStringLiteral("%1%2 ORDER BY %3 LIMIT %4 OFFSET %5")
                                  .arg(select, whereFilter, ascending, param(kLimitParam), param(kOffsetParam));
    sql->sql[Query::Exists] = QStringLiteral("SELECT 1 FROM %1%2 LIMIT 1").arg(sql->from, whereFilter);
    sql->sql[Query::Delete] = QStringLiteral("DELETE FROM %1 WHERE %2").arg(sql->from, equal);
    for (int n = 1; n <= keyExprs.size() && !rowidKey; ++n) {
        sql->findSql.insert(n, QStringLiteral("%1 WHERE %2%3 ORDER BY %4 LIMIT 1")
                                   .arg(select, QStringList(equalList.mid(0, n)).join(QStringLiteral(" AND ")),
                                        andFilter, ascending));
    }
    m_sql = sql;
    if (filter.isEmpty()) shared = sql;
}

sqlite3_stmt* TableCursor::writeStatement(bool insert, const QList<int>& columns) {
    QByteArray set(info->columns.size(), '0');
    for (int index : columns) set[index] = '1';
    QHash<QByteArray, sqlite3_stmt*>& cache = insert ? m_sql->inserts : m_sql->updates;
    auto it = cache.constFind(set);
    if (it != cache.constEnd()) return it.value();
    QString text;
    if (insert) {
        QStringList names;
        QStringList params;
        for (int i = 0; i < columns.size(); ++i) {
            names << quoteName(info->columns.at(columns[i]).name);
            params << param(kSetParam + i);
        }
        text = columns.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_sql->from)
                                 : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                       .arg(m_sql->from, names.join(QStringLiteral(", ")), params.join(QStringLiteral(", ")));
    } else {
        QStringList sets;
        for (int i = 0; i < columns.size(); ++i)
            sets << QStringLiteral("%1 = %2").arg(quoteName(info->columns.at(columns[i]).name), param(kSetParam + i));
        QStringList equalList;
        for (int i = 0; i < m_sql->keyExprs.size(); ++i)
            equalList << QStringLiteral("%1 = %2").arg(m_sql->keyExprs[i], param(i + 1));
        text = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                   .arg(m_sql->from, sets.join(QStringLiteral(", ")), equalList.join(QStringLiteral(" AND ")));
    }
    sqlite3_stmt* st = connection->statement(text, label);
    cache.insert(set, st);
    return st;
}

sqlite3_stmt* TableCursor::statement(Query query) {
    if (!m_sql->statements[query]) m_sql->statements[query] = connection->statement(m_sql->sql[query], label);
    return m_sql->statements[query];
}

void TableCursor::bindFilter(sqlite3_stmt* st) {
    const int count = sqlite3_bind_parameter_count(st);
    for (int i = 0; i < filter.size(); ++i) {
        if (filter[i].second.isValid() && kFilterParam + i <= count) bindStored(st, kFilterParam + i, filter[i].second);
    }
}

TableCursor::Row TableCursor::readRow(sqlite3_stmt* st) const {
    Row row;
    const int n = int(info->columns.size());
    row.values.resize(n);
    for (int i = 0; i < n; ++i) row.values[i] = columnStored(st, i);
    if (rowidKey)
        row.key = QVariantList{QVariant(qlonglong(sqlite3_column_int64(st, n)))};
    else
        row.key = keyOf(row.values);
    return row;
}

QVariantList TableCursor::keyOf(const QVector<QVariant>& values) const {
    QVariantList key;
    for (int index : info->keyColumns) key << values.at(index);
    return key;
}

std::vector<TableCursor::Row> TableCursor::fetch(sqlite3_stmt* st, const QVariantList* key, qint64 limit, qint64 offset) {
    StatementUse use(st);
    if (key) {
        for (int i = 0; i < key->size(); ++i) bindStored(st, i + 1, key->at(i));
    }
    bindFilter(st);
    if (limit >= 0) sqlite3_bind_int64(st, kLimitParam, limit);
    if (offset >= 0) sqlite3_bind_int64(st, kOffsetParam, offset);
    std::vector<Row> rows;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) rows.push_back(readRow(st));
    if (rc != SQLITE_DONE) raiseSqlError(rc, connection->db(), label);
    return rows;
}

qint64 TableCursor::countOf(sqlite3_stmt* st, const QVariantList* key) {
    StatementUse use(st);
    if (key) {
        for (int i = 0; i < key->size(); ++i) bindStored(st, i + 1, key->at(i));
    }
    bindFilter(st);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) raiseSqlError(rc, connection->db(), label);
    return sqlite3_column_int64(st, 0);
}

// ---------------------------------------------------------------------------------------------------
// Navigation

void TableCursor::takeBatch(std::vector<Row>&& rows) {
    batch = std::move(rows);
    batchPos = 0;
    current = std::move(batch[0]);
    hasRecord = true;
    batchValid = true;
    batchVersion = m_state.version(resolvedPath);
}

void TableCursor::clearCurrent() {
    batch.clear();
    batchValid = false;
    current = Row();
    current.values = QVector<QVariant>(info->columns.size());
    hasRecord = false;
    eof = bof = true;
}

void TableCursor::lastOrEmpty() {
    std::vector<Row> rows = fetch(statement(Query::Last), nullptr);
    if (rows.empty()) {
        clearCurrent();
        return;
    }
    takeBatch(std::move(rows));
    eof = bof = false;
}

void TableCursor::positionOn(const QVariantList& key) {
    std::vector<Row> rows = fetch(statement(Query::Equal), &key);
    if (rows.empty()) rows = fetch(statement(Query::From), &key);  // gone already: the following one
    if (rows.empty()) {
        lastOrEmpty();
        return;
    }
    takeBatch(std::move(rows));
    eof = bof = false;
}

void TableCursor::checkBrowseMode() {
    if (state != DataSetState::Edit && state != DataSetState::Insert) return;
    if (changed.contains(true))
        post();
    else
        cancel();
}

void TableCursor::first() {
    requireActive();
    checkBrowseMode();
    std::vector<Row> rows = fetch(statement(Query::First), nullptr);
    if (rows.empty()) {
        clearCurrent();
    } else {
        takeBatch(std::move(rows));
        eof = false;
        bof = true;
    }
    notifyRecord();
}

void TableCursor::next() {
    requireActive();
    checkBrowseMode();
    if (!hasRecord) {
        eof = true;
        return;
    }
    if (eof) return;
    bof = false;
    if (batchValid && batchVersion == m_state.version(resolvedPath) && batchPos + 1 < int(batch.size())) {
        current = std::move(batch[++batchPos]);
    } else {
        std::vector<Row> rows = fetch(statement(Query::After), &current.key);
        if (rows.empty()) {
            eof = true;
            batch.clear();
            batchValid = false;
        } else {
            takeBatch(std::move(rows));
        }
    }
    notifyRecord();
}

void TableCursor::last() {
    requireActive();
    checkBrowseMode();
    lastOrEmpty();
    notifyRecord();
}

bool TableCursor::findKey(const QVariantList& keyValues) {
    requireActive();
    checkBrowseMode();
    if (rowidKey) throw EngineError(QStringLiteral("Table %1 has no primary key to search.").arg(label));
    if (keyValues.isEmpty() || keyValues.size() > info->keyColumns.size())
        throw EngineError(QStringLiteral("Table %1 has %2 key fields; %3 values were given to search for.")
                              .arg(label)
                              .arg(info->keyColumns.size())
                              .arg(keyValues.size()));
    QVariantList key;
    for (int i = 0; i < keyValues.size(); ++i) key << codec(info->keyColumns[i]).fromCaller(keyValues[i], false);
    const QString sql = m_sql->findSql.value(int(key.size()));
    std::vector<Row> rows = fetch(connection->statement(sql, label), &key);
    if (rows.empty()) return false;
    takeBatch(std::move(rows));
    eof = bof = false;
    notifyRecord();
    return true;
}

void TableCursor::refresh() {
    requireActive();
    checkBrowseMode();
    if (!hasRecord) {
        first();
        return;
    }
    std::vector<Row> rows = fetch(statement(Query::From), &current.key);
    if (rows.empty()) {
        lastOrEmpty();
    } else {
        takeBatch(std::move(rows));
        eof = false;
    }
    notifyRecord();
}

int TableCursor::recordCount() {
    requireActive();
    return int(countOf(statement(Query::Count), nullptr));
}

bool TableCursor::isEmpty() {
    if (!active) return true;
    StatementUse use(statement(Query::Exists));
    bindFilter(use.get());
    const int rc = sqlite3_step(use.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) raiseSqlError(rc, connection->db(), label);
    return rc == SQLITE_DONE;
}

int TableCursor::recNo() {
    requireActive();
    if (!hasRecord || state == DataSetState::Insert) return -1;
    return int(countOf(statement(Query::Below), &current.key));
}

void TableCursor::moveTo(int position) {
    requireActive();
    checkBrowseMode();
    std::vector<Row> rows = fetch(statement(Query::Offset), nullptr, kBatchSize, qMax(0, position));
    if (rows.empty()) {
        lastOrEmpty();
    } else {
        takeBatch(std::move(rows));
        eof = false;
        bof = position <= 0;
    }
    notifyRecord();
}

QVector<QVariantList> TableCursor::readRecords(int firstRecord, int count, const QList<int>& fieldIndexes) {
    requireActive();
    QVector<QVariantList> result;
    if (count <= 0) return result;
    for (int index : fieldIndexes) {
        if (index < 0 || index >= info->columns.size())
            throw EngineError(QStringLiteral("Table %1 has no field number %2.").arg(label).arg(index));
    }
    const std::vector<Row> rows = fetch(statement(Query::Offset), nullptr, count, qMax(0, firstRecord));
    result.reserve(int(rows.size()));
    for (const Row& row : rows) {
        QVariantList values;
        for (int index : fieldIndexes) values << codec(index).toCaller(row.values.at(index));
        result << values;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------------
// Editing

quint64 TableCursor::keyHash(const QVariantList& key) const {
    // FNV-1a over the key's stored values: the same in every process, so sessions agree on the byte.
    QByteArray bytes;
    for (const QVariant& value : key) {
        bytes += QByteArray::number(value.isValid() ? value.typeId() : 0);
        bytes += ':';
        bytes += value.toString().toUtf8();
        bytes += '\x1f';
    }
    quint64 hash = 14695981039346656037ull;
    for (char c : std::as_const(bytes)) {
        hash ^= quint8(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

void TableCursor::releaseRecordLock() {
    if (!recordLocked) return;
    recordLocked = false;
    if (lock) lock->unlockRecord(lockedHash);
}

int TableCursor::write(sqlite3_stmt* st, const Connection::Binds& binds) {
    // Outside a Transaction each write is its own short transaction; inside one it just runs.
    sqlite3* db = connection->db();
    const bool own = sqlite3_get_autocommit(db) != 0;
    if (own) connection->exec("BEGIN IMMEDIATE", label);
    try {
        const int changes = connection->runWrite(st, binds, label);
        if (own) connection->exec("COMMIT", label);
        return changes;
    } catch (...) {
        if (own && sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void TableCursor::edit() {
    requireActive();
    if (state == DataSetState::Edit || state == DataSetState::Insert) return;
    if (!hasRecord) {
        insert();  // as the host's table layer does: editing an empty table starts a new record
        return;
    }
    if (!cachedUpdates) {
        const quint64 hash = keyHash(current.key);
        lock->lockRecord(hash);
        std::vector<Row> rows;
        try {
            rows = fetch(statement(Query::Equal), &current.key);
        } catch (...) {
            lock->unlockRecord(hash);
            throw;
        }
        if (rows.empty()) {
            lock->unlockRecord(hash);
            throw EngineError(QStringLiteral("The record of table %1 was deleted by another user.").arg(label));
        }
        current.values = std::move(rows[0].values);
        recordLocked = true;
        lockedHash = hash;
    }
    original = current.values;
    changed.fill(false);
    state = DataSetState::Edit;
    notifyRecord();
}

void TableCursor::insert() {
    requireActive();
    checkBrowseMode();
    saved = current;
    savedHasRecord = hasRecord;
    savedEof = eof;
    savedBof = bof;
    current.values = QVector<QVariant>(info->columns.size());
    current.key.clear();
    changed.fill(false);
    state = DataSetState::Insert;
    if (m_table.OnNewRecord) {
        try {
            m_table.OnNewRecord(m_table);
        } catch (...) {
            cancel();
            throw;
        }
    }
    notifyRecord();
}

void TableCursor::post() {
    requireActive();
    if (state != DataSetState::Edit && state != DataSetState::Insert) return;
    // An exception from BeforePost stops the post: nothing is written and the state stays.
    if (m_table.BeforePost) m_table.BeforePost(m_table);
    if (cachedUpdates) {
        // Kept in the buffer only, never written back.
        if (state == DataSetState::Insert) {
            if (rowidKey)
                current.key = saved.key;
            else
                current.key = keyOf(current.values);
            hasRecord = true;
        }
        batchValid = false;
        changed.fill(false);
        state = DataSetState::Browse;
        notifyRecord();
        return;
    }
    QList<int> columns;
    for (int i = 0; i < changed.size(); ++i) {
        if (changed[i]) columns << i;
    }
    const quint64 before = m_state.version(resolvedPath);
    if (state == DataSetState::Insert) {
        sqlite3_stmt* st = writeStatement(true, columns);
        Connection::Binds binds;
        for (int i = 0; i < columns.size(); ++i) binds.append({kSetParam + i, current.values.at(columns[i])});
        write(st, binds);
        const QVariantList newKey = rowidKey ? QVariantList{QVariant(qlonglong(sqlite3_last_insert_rowid(connection->db())))}
                                             : keyOf(current.values);
        m_state.bump(resolvedPath);
        state = DataSetState::Browse;
        changed.fill(false);
        // The posted record becomes current, as stored (defaults filled in).
        positionOn(newKey);
        notifyRecord();
        return;
    }
    // Edit: only the fields that changed, so fields this program does not know stay as they are.
    if (columns.isEmpty()) {
        releaseRecordLock();
        state = DataSetState::Browse;
        notifyRecord();
        return;
    }
    sqlite3_stmt* st = writeStatement(false, columns);
    Connection::Binds binds;
    for (int i = 0; i < current.key.size(); ++i) binds.append({i + 1, current.key.at(i)});
    for (int i = 0; i < columns.size(); ++i) binds.append({kSetParam + i, current.values.at(columns[i])});
    if (write(st, binds) == 0)
        throw EngineError(QStringLiteral("The record of table %1 was deleted by another user.").arg(label));
    const quint64 after = m_state.bump(resolvedPath);
    releaseRecordLock();
    state = DataSetState::Browse;
    changed.fill(false);
    const QVariantList newKey = rowidKey ? current.key : keyOf(current.values);
    if (newKey == current.key) {
        // Only this record changed: the records read ahead are still what the file holds.
        if (batchValid && batchVersion == before) batchVersion = after;
    } else {
        positionOn(newKey);
    }
    notifyRecord();
}

void TableCursor::cancel() {
    if (state == DataSetState::Edit) {
        current.values = original;
        releaseRecordLock();
    } else if (state == DataSetState::Insert) {
        current = saved;
        hasRecord = savedHasRecord;
        eof = savedEof;
        bof = savedBof;
    } else {
        return;
    }
    changed.fill(false);
    state = DataSetState::Browse;
    notifyRecord();
}

void TableCursor::remove() {
    requireActive();
    if (state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (state == DataSetState::Edit) cancel();
    if (!hasRecord) throw EngineError(QStringLiteral("Table %1 holds no record to delete.").arg(label));
    const quint64 before = m_state.version(resolvedPath);
    const QVariantList key = current.key;
    if (!cachedUpdates) {
        // The record lock keeps the record of another session's Edit from vanishing under it.
        const quint64 hash = keyHash(key);
        lock->lockRecord(hash);
        try {
            Connection::Binds binds;
            for (int i = 0; i < key.size(); ++i) binds.append({i + 1, key.at(i)});
            write(statement(Query::Delete), binds);
        } catch (...) {
            lock->unlockRecord(hash);
            throw;
        }
        lock->unlockRecord(hash);
        const quint64 after = m_state.bump(resolvedPath);
        if (batchValid && batchVersion == before) batchVersion = after;
    }
    // The following record becomes current; the new last one when the last was deleted.
    if (batchValid && batchVersion == m_state.version(resolvedPath) && batchPos + 1 < int(batch.size())) {
        current = std::move(batch[++batchPos]);
        eof = bof = false;
    } else {
        std::vector<Row> rows = fetch(statement(Query::After), &key);
        if (!rows.empty()) {
            takeBatch(std::move(rows));
            eof = bof = false;
        } else {
            lastOrEmpty();
        }
    }
    notifyRecord();
}

void TableCursor::setValue(int index, const QVariant& stored) {
    if (state != DataSetState::Edit && state != DataSetState::Insert) {
        if (!active) requireActive();
        throw EngineError(QStringLiteral("Field %1 of table %2 cannot be changed: the table is not in edit or "
                                         "insert mode.")
                              .arg(info->columns.at(index).name, label));
    }
    current.values[index] = stored;
    changed[index] = true;
    notifyField(index);
}

// ---------------------------------------------------------------------------------------------------
// Filters

void TableCursor::resolveFilter() {
    filter.clear();
    for (const auto& condition : activeFilter) {
        auto it = fieldIndex.constFind(condition.first.toLower());
        if (it == fieldIndex.constEnd())
            throw EngineError(QStringLiteral("Table %1 has no field %2 to filter on.").arg(label, condition.first));
        filter.append({it.value(), codec(it.value()).fromCaller(condition.second, false)});
    }
}

void TableCursor::filterActivate() {
    requireActive();
    checkBrowseMode();
    const auto previous = activeFilter;
    activeFilter = pendingFilter;
    try {
        resolveFilter();
    } catch (...) {
        activeFilter = previous;
        resolveFilter();
        throw;
    }
    buildSql();
    first();
}

void TableCursor::clearFilter() {
    pendingFilter.clear();
    const bool hadFilter = !activeFilter.isEmpty();
    activeFilter.clear();
    if (!active || !hadFilter) return;
    checkBrowseMode();
    filter.clear();
    buildSql();
    first();
}

}  // namespace tables
