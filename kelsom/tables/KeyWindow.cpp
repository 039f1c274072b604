#include "KeyWindow.h"

#include <sqlcipher/sqlite3.h>

#include "EngineError.h"
#include "SessionState.h"
#include "TableCursor.h"

namespace tables {

namespace {

QVector<KeyedRow> readNear(Table& table, const QVariantList* key, const char* op, bool descending, int count,
                           const QList<int>& fieldIndexes) {
    TableCursor& cursor = table.cursor();
    cursor.requireActive();
    QVector<KeyedRow> rows;
    if (count <= 0)
        return rows;
    QStringList keyExprs;
    if (cursor.rowidKey) {
        keyExprs << QStringLiteral("rowid");
    } else {
        for (int index : cursor.info->keyColumns) keyExprs << quoteName(cursor.info->columns.at(index).name);
    }
    QStringList columns = keyExprs;
    for (int index : fieldIndexes) {
        if (index < 0 || index >= cursor.info->columns.size())
            throw EngineError(QStringLiteral("Table %1 has no field number %2.").arg(cursor.label).arg(index));
        columns << quoteName(cursor.info->columns.at(index).name);
    }
    QStringList conditions;
    int next = 1;
    if (key) {
        QStringList params;
        for (int i = 0; i < keyExprs.size(); ++i) params << QStringLiteral("?%1").arg(next++);
        // Row values: SQLite searches the primary key for (a, b) > (?1, ?2).
        conditions << QStringLiteral("(%1) %2 (%3)")
                          .arg(keyExprs.join(QStringLiteral(", ")), QString::fromLatin1(op),
                               params.join(QStringLiteral(", ")));
    }
    const int firstFilterParam = next;
    for (const auto& condition : cursor.filter) {
        const QString field = quoteName(cursor.info->columns.at(condition.first).name);
        if (condition.second.isValid())
            conditions << QStringLiteral("%1 = ?%2").arg(field).arg(next++);
        else
            conditions << QStringLiteral("%1 IS NULL").arg(field);
    }
    QStringList order;
    for (const QString& expr : keyExprs) order << expr + (descending ? QStringLiteral(" DESC") : QString());
    const QString sql =
        QStringLiteral("SELECT %1 FROM %2.%3%4 ORDER BY %5 LIMIT %6")
            .arg(
                columns.join(QStringLiteral(", ")), quoteName(cursor.schema), quoteName(cursor.info->tableName),
                conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND ")),
                order.join(QStringLiteral(", ")))
            .arg(count);
    StatementUse use(cursor.connection->statement(sql, cursor.label));
    if (key) {
        for (int i = 0; i < key->size(); ++i) bindStored(use.get(), i + 1, key->at(i));
    }
    int param = firstFilterParam;
    for (const auto& condition : cursor.filter) {
        if (condition.second.isValid())
            bindStored(use.get(), param++, condition.second);
    }
    QVector<FieldCodec> codecs;
    for (int index : fieldIndexes) codecs << cursor.codec(index);
    const int keyCount = int(keyExprs.size());
    int rc;
    while ((rc = sqlite3_step(use.get())) == SQLITE_ROW) {
        KeyedRow row;
        for (int i = 0; i < keyCount; ++i) row.key << columnStored(use.get(), i);
        for (int i = 0; i < codecs.size(); ++i) row.values << codecs[i].toCaller(columnStored(use.get(), keyCount + i));
        rows << row;
    }
    if (rc != SQLITE_DONE)
        raiseSqlError(rc, cursor.connection->db(), cursor.label);
    if (descending)
        std::reverse(rows.begin(), rows.end());
    return rows;
}

}  // namespace

QVector<KeyedRow> ReadAfter(Table& table, const QVariantList* key, bool inclusive, int count,
                            const QList<int>& fieldIndexes) {
    return readNear(table, key, inclusive ? ">=" : ">", false, count, fieldIndexes);
}

QVector<KeyedRow> ReadBefore(Table& table, const QVariantList* key, int count, const QList<int>& fieldIndexes) {
    return readNear(table, key, "<", true, count, fieldIndexes);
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
