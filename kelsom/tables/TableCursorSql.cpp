// The SQL of a cursor: keyset reads in key order, counts, and the statements that write.
#include "TableCursor.h"

#include <sqlcipher/sqlite3.h>
#include <cstring>

#include "EngineError.h"
#include "ServerCursor.h"
#include "SessionState.h"

namespace tables {

QString TableCursor::keyCondition(const QStringList& keyExprs, const char* op, bool orEqualLast) {
    // One key field: a op ?1. Several: a row value, (a, b, c) op (?1, ?2, ?3), which SQLite plans as a
    // range search on the primary key, so each keyset step costs the same wherever it starts, even
    // when every record holds one value in the first key field.
    const QString comparison = QString::fromLatin1(op) + (orEqualLast ? QStringLiteral("=") : QString());
    const int n = int(keyExprs.size());
    if (n == 1)
        return QStringLiteral("%1 %2 %3").arg(keyExprs[0], comparison, param(1));
    QStringList params;
    for (int i = 1; i <= n; ++i) params << param(i);
    return QStringLiteral("(%1) %2 (%3)")
        .arg(keyExprs.join(QStringLiteral(", ")), comparison, params.join(QStringLiteral(", ")));
}

void TableCursor::buildSql() {
    if (server) {
        server->build(filter);
        return;
    }
    std::shared_ptr<void>& shared = connection->cursorShared(schema);
    if (filter.isEmpty() && shared) {
        m_sql = std::static_pointer_cast<CursorSql>(shared);
        return;
    }
    auto sql = std::make_shared<CursorSql>();
    sql->from = quoteName(schema) + QLatin1Char('.') + quoteName(info->tableName);
    QStringList columns;
    for (const auto& column : info->columns) columns << quoteName(column.name);
    if (rowidKey)
        columns << QStringLiteral("rowid");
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
        sql->hasKeySql.insert(
            n, QStringLiteral("SELECT 1 FROM %1 WHERE %2%3 LIMIT 1")
                   .arg(sql->from, QStringList(equalList.mid(0, n)).join(QStringLiteral(" AND ")), andFilter));
        sql->findSql.insert(
            n, QStringLiteral("%1 WHERE %2%3 ORDER BY %4 LIMIT 1")
                   .arg(select, QStringList(equalList.mid(0, n)).join(QStringLiteral(" AND ")), andFilter, ascending));
    }
    m_sql = sql;
    if (filter.isEmpty())
        shared = sql;
}

sqlite3_stmt* TableCursor::writeStatement(bool insert, const QList<int>& columns) {
    QByteArray set(info->columns.size(), '0');
    for (int index : columns) set[index] = '1';
    QHash<QByteArray, sqlite3_stmt*>& cache = insert ? m_sql->inserts : m_sql->updates;
    auto it = cache.constFind(set);
    if (it != cache.constEnd())
        return it.value();
    QString text;
    if (insert) {
        QStringList names;
        QStringList params;
        for (int i = 0; i < columns.size(); ++i) {
            names << quoteName(info->columns.at(columns[i]).name);
            params << param(kSetParam + i);
        }
        text = columns.isEmpty()
                   ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_sql->from)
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

std::vector<TableCursor::Row> TableCursor::fetchQuery(Query query, const QVariantList* key, qint64 limit,
                                                      qint64 offset) {
    if (server)
        return server->fetch(query, key, limit, offset);
    return fetch(statement(query), key, limit, offset);
}

qint64 TableCursor::countQuery(Query query, const QVariantList* key) {
    if (server)
        return server->count(query, key);
    return countOf(statement(query), key);
}

void TableCursor::lockRecord(quint64 hash) {
    if (server)
        server->lockRecord(hash);
    else
        lock->lockRecord(hash);
}

void TableCursor::unlockRecord(quint64 hash) {
    if (server)
        server->unlockRecord(hash);
    else
        lock->unlockRecord(hash);
}

sqlite3_stmt* TableCursor::statement(Query query) {
    if (!m_sql->statements[query])
        m_sql->statements[query] = connection->statement(m_sql->sql[query], label);
    return m_sql->statements[query];
}

void TableCursor::bindFilter(sqlite3_stmt* st) {
    const int count = sqlite3_bind_parameter_count(st);
    for (int i = 0; i < filter.size(); ++i) {
        if (filter[i].second.isValid() && kFilterParam + i <= count)
            bindStored(st, kFilterParam + i, filter[i].second);
    }
}

TableCursor::Row TableCursor::Row::blank(int fieldCount) {
    Row row;
    row.m_count = fieldCount;
    row.m_values = QVector<QVariant>(fieldCount);
    row.m_decoded = QVector<bool>(fieldCount, true);
    return row;
}

TableCursor::Row TableCursor::Row::read(sqlite3_stmt* st, int fieldCount) {
    Row row;
    row.m_count = fieldCount;
    QByteArray& packed = row.m_packed;
    packed.resize(qsizetype(fieldCount) * 4);
    packed.reserve(fieldCount * 12);
    for (int i = 0; i < fieldCount; ++i) {
        const qint32 offset = qint32(packed.size());
        memcpy(packed.data() + i * 4, &offset, 4);
        const int type = sqlite3_column_type(st, i);
        packed.append(char(type));
        switch (type) {
            case SQLITE_INTEGER: {
                const qint64 value = sqlite3_column_int64(st, i);
                packed.append(reinterpret_cast<const char*>(&value), 8);
                break;
            }
            case SQLITE_FLOAT: {
                const double value = sqlite3_column_double(st, i);
                packed.append(reinterpret_cast<const char*>(&value), 8);
                break;
            }
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                const char* data = type == SQLITE_TEXT ? reinterpret_cast<const char*>(sqlite3_column_text(st, i))
                                                       : static_cast<const char*>(sqlite3_column_blob(st, i));
                const qint32 length = sqlite3_column_bytes(st, i);
                packed.append(reinterpret_cast<const char*>(&length), 4);
                packed.append(data, length);
                break;
            }
            default:
                break;
        }
    }
    return row;
}

void TableCursor::Row::materialize() const {
    if (m_values.size() == m_count)
        return;
    m_values = QVector<QVariant>(m_count);
    m_decoded = QVector<bool>(m_count, false);
}

const QVariant& TableCursor::Row::value(int index) const {
    materialize();
    if (!m_decoded[index]) {
        m_decoded[index] = true;
        const char* data = m_packed.constData();
        qint32 offset;
        memcpy(&offset, data + index * 4, 4);
        const char* field = data + offset + 1;
        switch (int(data[offset])) {
            case SQLITE_INTEGER: {
                qint64 value;
                memcpy(&value, field, 8);
                m_values[index] = QVariant(qlonglong(value));
                break;
            }
            case SQLITE_FLOAT: {
                double value;
                memcpy(&value, field, 8);
                m_values[index] = QVariant(value);
                break;
            }
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                qint32 length;
                memcpy(&length, field, 4);
                if (int(data[offset]) == SQLITE_TEXT)
                    m_values[index] = QVariant(QString::fromUtf8(field + 4, length));
                else
                    m_values[index] = QVariant(QByteArray(field + 4, length));
                break;
            }
            default:
                if (int(quint8(data[offset])) >= kServerTextTypes) {
                    qint32 length;
                    memcpy(&length, field, 4);
                    m_values[index] =
                        ServerStoredValue(FieldType(int(quint8(data[offset])) - kServerTextTypes), field + 4, length);
                }
                break;
        }
    }
    return m_values.at(index);
}

void TableCursor::Row::set(int index, const QVariant& stored) {
    materialize();
    m_values[index] = stored;
    m_decoded[index] = true;
}

TableCursor::Row TableCursor::readRow(sqlite3_stmt* st) const {
    const int n = int(info->columns.size());
    Row row = Row::read(st, n);
    if (rowidKey)
        row.key = QVariantList{QVariant(qlonglong(sqlite3_column_int64(st, n)))};
    else
        row.key = keyOf(row);
    return row;
}

QVariantList TableCursor::keyOf(const Row& row) const {
    QVariantList key;
    for (int index : info->keyColumns) key << row.value(index);
    return key;
}

std::vector<TableCursor::Row> TableCursor::fetch(sqlite3_stmt* st, const QVariantList* key, qint64 limit,
                                                 qint64 offset) {
    StatementUse use(st);
    if (key) {
        for (int i = 0; i < key->size(); ++i) bindStored(st, i + 1, key->at(i));
    }
    bindFilter(st);
    if (limit >= 0)
        sqlite3_bind_int64(st, kLimitParam, limit);
    if (offset >= 0)
        sqlite3_bind_int64(st, kOffsetParam, offset);
    std::vector<Row> rows;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) rows.push_back(readRow(st));
    if (rc != SQLITE_DONE)
        connection->fail(rc, label);
    return rows;
}

qint64 TableCursor::countOf(sqlite3_stmt* st, const QVariantList* key) {
    StatementUse use(st);
    if (key) {
        for (int i = 0; i < key->size(); ++i) bindStored(st, i + 1, key->at(i));
    }
    bindFilter(st);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW)
        connection->fail(rc, label);
    return sqlite3_column_int64(st, 0);
}

}  // namespace tables
