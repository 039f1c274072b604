#include "ServerCursor.h"
#include "ServerEncode.h"

#include <QCryptographicHash>
#include <QDate>
#include <QTime>
#include <algorithm>
#include <cmath>

#include "EngineError.h"
#include "ServerDecode.h"

#include <libpq-fe.h>

namespace tables {

namespace {

const QDate kDayZero(1899, 12, 30);
constexpr qint64 kMsPerDay = 86400000;
// The column that gives a table without a primary key its insertion order; no field of the table.
const QString kRowColumn = QString::fromLatin1(kServerRowColumn);

QString dollar(int number) {
    return QStringLiteral("$%1").arg(number);
}

// The field type of a column as the server declares it (format_type's words).
FieldType typeOfServer(const QString& declared, int* size) {
    *size = 0;
    const QString type = declared.toLower();
    if (type.startsWith(QLatin1String("character varying"))) {
        const int open = type.indexOf(QLatin1Char('('));
        *size = open < 0 ? 0 : type.mid(open + 1).chopped(1).toInt();
        return FieldType::Alpha;
    }
    if (type == QLatin1String("boolean"))
        return FieldType::Logical;
    if (type == QLatin1String("smallint"))
        return FieldType::ShortInt;
    if (type == QLatin1String("integer") || type == QLatin1String("bigint"))
        return FieldType::Integer;
    if (type == QLatin1String("double precision") || type == QLatin1String("real"))
        return FieldType::Number;
    if (type.startsWith(QLatin1String("numeric")))
        return FieldType::Money;
    if (type == QLatin1String("date"))
        return FieldType::Date;
    if (type.startsWith(QLatin1String("time without time zone")) || type == QLatin1String("time"))
        return FieldType::Time;
    if (type.startsWith(QLatin1String("timestamp without time zone")) || type == QLatin1String("timestamp"))
        return FieldType::DateTime;
    if (type == QLatin1String("text"))
        return FieldType::Memo;
    return FieldType::Unknown;
}

// Milliseconds since midnight of "hh:mm:ss[.ffffff]".
qint64 msOfTime(QStringView text) {
    const int hours = text.mid(0, 2).toInt(), minutes = text.mid(3, 2).toInt();
    const double seconds = text.mid(6).toDouble();
    return qint64(hours) * 3600000 + qint64(minutes) * 60000 + std::llround(seconds * 1000);
}

QString timeText(qint64 ms) {
    ms = ((ms % kMsPerDay) + kMsPerDay) % kMsPerDay;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

}  // namespace

ServerCursor::ServerCursor(std::shared_ptr<ServerConnection> server, const QString& tableName, const QString& label)
    : m_server(std::move(server)), m_label(label) {
    const QString schema = m_server->alias().schema;
    // The table's fields in their order, and the primary key's fields (pg_index.indkey: field numbers).
    const ServerResult columns = m_server->exec(
        QStringLiteral("SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attnum, "
                       "(SELECT i.indkey::text FROM pg_index i WHERE i.indrelid = c.oid AND i.indisprimary) "
                       "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                       "JOIN pg_attribute a ON a.attrelid = c.oid "
                       "WHERE n.nspname = $1 AND c.relname = $2 AND c.relkind IN ('r', 'p') "
                       "AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum"),
        {schema.toUtf8(), tableName.toUtf8()}, label);
    if (columns.rows() == 0)
        throw EngineError(QStringLiteral("Table %1 does not exist in schema %2 of the database server of alias %3.")
                              .arg(label, schema, m_server->alias().alias));
    m_info = std::make_shared<SchemaInfo>();
    m_info->tableName = tableName;
    QHash<int, int> byNumber;  // field number on the server -> index
    bool hasRowColumn = false;
    for (int row = 0; row < columns.rows(); ++row) {
        SchemaInfo::Column column;
        column.name = columns.text(row, 0);
        if (column.name == kRowColumn) {
            hasRowColumn = true;
            m_rowElementType = ServerElementType(columns.text(row, 1));
            continue;
        }
        column.type = typeOfServer(columns.text(row, 1), &column.size);
        m_elementTypes << ServerElementType(columns.text(row, 1));
        byNumber.insert(columns.text(row, 2).toInt(), int(m_info->columns.size()));
        m_info->byLowerName.insert(column.name.toLower(), int(m_info->columns.size()));
        m_info->columns.append(column);
    }
    if (!columns.isNull(0, 3)) {
        // A key of kelsom_row alone (its index) makes no key of fields: the table is keyless.
        for (const QString& number : columns.text(0, 3).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (byNumber.contains(number.toInt()))
                m_info->keyColumns.append(byNumber.value(number.toInt()));
        }
    }
    m_keyless = m_info->keyColumns.isEmpty();
    for (const auto& column : m_info->columns) m_types << column.type;
    // Records come in the server's binary form when the program knows every field's type (a field of
    // another type is read as the server's text of it, and the answer's columns come in one form).
    m_binary = std::all_of(m_types.cbegin(), m_types.cend(), ServerBinaryReadable);
    if (m_keyless && !hasRowColumn)
        throw EngineError(QStringLiteral("Table %1 on the database server of alias %2 has neither a primary key nor the "
                                         "column %3 that keeps its records in the order they were added.")
                              .arg(label, m_server->alias().alias, kRowColumn));
    m_from = quoteName(schema) + QLatin1Char('.') + quoteName(tableName);
    QStringList names;
    for (const auto& column : m_info->columns) names << quoteName(column.name);
    if (m_keyless)
        names << quoteName(kRowColumn);
    m_columnList = names.join(QStringLiteral(", "));
    if (m_keyless)
        m_keyExprs << quoteName(kRowColumn);
    // Records come in binary order of their keys, whatever the database's collation.
    for (int index : m_info->keyColumns) {
        const auto& column = m_info->columns.at(index);
        const bool text = column.type == FieldType::Alpha || column.type == FieldType::Memo;
        m_keyExprs << quoteName(column.name) + (text ? QStringLiteral(" COLLATE \"C\"") : QString());
    }
    // The advisory lock keys of this table: the same on every workstation (from the schema and table
    // names), apart from other tables and other schemas of the same database.
    const QByteArray digest =
        QCryptographicHash::hash((schema + QLatin1Char('\n') + tableName).toUtf8(), QCryptographicHash::Sha256);
    memcpy(&m_lockSpace, digest.constData(), 4);
}

ServerCursor::~ServerCursor() {
    if (m_aheadSent)
        m_server->dropAhead(this);
}

void ServerCursor::build(const QList<QPair<int, QVariant>>& filter) {
    if (m_aheadSent)
        m_server->dropAhead(this);
    m_aheadSent = false;
    m_filter = filter;
    const int keys = int(m_keyExprs.size());
    // The filter's conditions, its values numbered from firstParam on.
    auto filterSql = [&](int firstParam) {
        QStringList conditions;
        int next = firstParam;
        for (const auto& condition : m_filter) {
            const QString field = quoteName(m_info->columns.at(condition.first).name);
            conditions << (condition.second.isValid() ? QStringLiteral("%1 = %2").arg(field, dollar(next++))
                                                      : QStringLiteral("%1 IS NULL").arg(field));
        }
        return conditions;
    };
    auto where = [](const QStringList& conditions) {
        return conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    };
    auto keyCompare = [&](const char* op) {
        QStringList params;
        for (int i = 1; i <= keys; ++i) params << dollar(i);
        return QStringLiteral("(%1) %2 (%3)")
            .arg(m_keyExprs.join(QStringLiteral(", ")), QString::fromLatin1(op), params.join(QStringLiteral(", ")));
    };
    QStringList equal;
    for (int i = 0; i < keys; ++i) equal << QStringLiteral("%1 = %2").arg(m_keyExprs[i], dollar(i + 1));
    const QString ascending = m_keyExprs.join(QStringLiteral(", "));
    QStringList descendingList;
    for (const QString& key : m_keyExprs) descendingList << key + QStringLiteral(" DESC");
    const QString descending = descendingList.join(QStringLiteral(", "));
    const QString select = QStringLiteral("SELECT %1 FROM %2").arg(m_columnList, m_from);
    const QStringList plain = filterSql(1);
    const QStringList afterKey = filterSql(keys + 1);

    m_sql[Query::First] = QStringLiteral("%1%2 ORDER BY %3 LIMIT 1").arg(select, where(plain), ascending);
    // The records that follow: as many as the page size given last (pageAfter).
    int filterValues = 0;
    for (const auto& condition : m_filter) filterValues += condition.second.isValid() ? 1 : 0;
    const QString page = dollar(keys + filterValues + 1);
    m_afterFrom = QStringLiteral(" FROM %1%2 ORDER BY %3 LIMIT %4")
                      .arg(m_from, where(QStringList{keyCompare(">")} + afterKey), ascending, page);
    m_partialAfter.clear();
    m_sql[Query::After] = QStringLiteral("SELECT %1%2").arg(m_columnList, m_afterFrom);
    m_sql[Query::From] = QStringLiteral("%1%2 ORDER BY %3 LIMIT %4")
                             .arg(select, where(QStringList{keyCompare(">=")} + afterKey), ascending, page);
    m_sql[Query::Last] = QStringLiteral("%1%2 ORDER BY %3 LIMIT 1").arg(select, where(plain), descending);
    m_sql[Query::Equal] = QStringLiteral("%1 WHERE %2").arg(select, equal.join(QStringLiteral(" AND ")));
    m_sql[Query::Count] = QStringLiteral("SELECT count(*) FROM %1%2").arg(m_from, where(plain));
    m_sql[Query::Below] =
        QStringLiteral("SELECT count(*) FROM %1%2").arg(m_from, where(QStringList{keyCompare("<")} + afterKey));
    m_sql[Query::Offset] = QStringLiteral("%1%2 ORDER BY %3 LIMIT %4 OFFSET %5")
                               .arg(select, where(plain), ascending, dollar(int(plain.size()) + 1),
                                    dollar(int(plain.size()) + 2));
    m_sql[Query::Exists] = QStringLiteral("SELECT 1 FROM %1%2 LIMIT 1").arg(m_from, where(plain));
    m_sql[Query::Delete] = QStringLiteral("DELETE FROM %1 WHERE %2").arg(m_from, equal.join(QStringLiteral(" AND ")));
    m_findSql.clear();
    m_hasKeySql.clear();
    for (int n = 1; n <= keys; ++n) {
        const QStringList conditions = QStringList(equal.mid(0, n)) + filterSql(n + 1);
        m_hasKeySql.insert(n, QStringLiteral("SELECT 1 FROM %1%2 LIMIT 1").arg(m_from, where(conditions)));
        m_findSql.insert(n, QStringLiteral("%1%2 ORDER BY %3 LIMIT 1").arg(select, where(conditions), ascending));
    }
}

QByteArray ServerText(FieldType type, const QVariant& stored) {
    if (!stored.isValid() || stored.isNull())
        return QByteArray();
    switch (type) {
        case FieldType::Logical:
            return stored.toLongLong() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
        case FieldType::ShortInt:
        case FieldType::Integer:
            return QByteArray::number(stored.toLongLong());
        case FieldType::Number:
        case FieldType::Money:
            return QByteArray::number(stored.toDouble(), 'g', 17);
        case FieldType::Date:
            return kDayZero.addDays(stored.toLongLong()).toString(Qt::ISODate).toLatin1();
        case FieldType::Time:
            return timeText(stored.toLongLong()).toLatin1();
        case FieldType::DateTime: {
            // The whole days count from the epoch toward zero; the fraction is the time of day on either
            // side of it, as the program's date-time values have it.
            const double days = stored.toDouble();
            const double whole = std::trunc(days);
            qint64 ms = std::llround(std::fabs(days - whole) * kMsPerDay);
            qint64 day = qint64(whole);
            if (ms >= kMsPerDay) {
                ms -= kMsPerDay;
                day += days >= 0 ? 1 : -1;
            }
            return (kDayZero.addDays(day).toString(Qt::ISODate) + QLatin1Char(' ') + timeText(ms)).toLatin1();
        }
        default:
            return stored.toString().toUtf8();
    }
}

QByteArray ServerCursor::toServer(int column, const QVariant& stored) const {
    return ServerText(m_info->columns.at(column).type, stored);
}

QString ServerColumnType(FieldType type, int size) {
    switch (type) {
        case FieldType::Alpha:
            return QStringLiteral("varchar(%1) COLLATE \"C\"").arg(qMax(size, 1));
        case FieldType::Logical:
            return QStringLiteral("boolean");
        case FieldType::ShortInt:
            return QStringLiteral("smallint");
        case FieldType::Integer:
            return QStringLiteral("integer");
        case FieldType::Number:
            return QStringLiteral("double precision");
        case FieldType::Money:
            return QStringLiteral("numeric(19,4)");
        case FieldType::Date:
            return QStringLiteral("date");
        case FieldType::Time:
            return QStringLiteral("time");
        case FieldType::DateTime:
            return QStringLiteral("timestamp");
        case FieldType::Memo:
        case FieldType::Unknown:
            return QStringLiteral("text");
    }
    return QStringLiteral("text");
}

QVariant ServerStoredValue(FieldType type, const char* data, int length) {
    switch (type) {
        case FieldType::Logical:
            return QVariant(qlonglong(length > 0 && data[0] == 't' ? 1 : 0));
        case FieldType::ShortInt:
        case FieldType::Integer:
            return QVariant(qlonglong(QByteArray::fromRawData(data, length).toLongLong()));
        case FieldType::Number:
        case FieldType::Money:
            return QVariant(QByteArray::fromRawData(data, length).toDouble());
        case FieldType::Date:
            return QVariant(qlonglong(kDayZero.daysTo(QDate::fromString(QLatin1String(data, qMin(length, 10)), Qt::ISODate))));
        case FieldType::Time:
            return QVariant(qlonglong(msOfTime(QString::fromLatin1(data, length))));
        case FieldType::DateTime: {
            const QString text = QString::fromLatin1(data, length);
            const double days = double(kDayZero.daysTo(QDate::fromString(text.left(10), Qt::ISODate)));
            const double fraction = double(msOfTime(QStringView(text).mid(11))) / kMsPerDay;
            return QVariant(days >= 0 ? days + fraction : days - fraction);
        }
        default:
            return QVariant(QString::fromUtf8(data, length));
    }
}

QVariant StoredOfServer(FieldType type, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return ServerStoredValue(type, bytes.constData(), int(bytes.size()));
}

QVariant ServerCursor::fromServer(int column, const ServerResult& result, int row, int field) const {
    return ServerStoredAt(m_info->columns.at(column).type, result.get(), row, field);
}

TableCursor::Row TableCursor::Row::ofServer(const std::shared_ptr<const ServerPage>& page, int r) {
    Row row;
    row.m_count = int(page->types.size());
    row.m_carried = page->carried;
    row.m_partial = page->partial;
    row.m_page = page;
    row.m_pageRow = r;
    return row;
}

std::vector<ServerCursor::Row> ServerCursor::rowsOf(ServerResult&& result, const QVector<int>* fields,
                                                   const std::function<void(const QVariantList&)>& lastKey) const {
    // The records share the answer: nothing of it is copied, and a field is decoded when it is read.
    auto page = std::make_shared<ServerPage>();
    page->types = m_types;
    const int n = int(m_types.size());
    if (fields && fields->size() < n) {
        page->partial = true;
        page->columnOf = QVector<int>(n, -1);
        for (int c = 0; c < fields->size(); ++c) page->columnOf[fields->at(c)] = c;
        page->carried = int(fields->size());
    } else {
        page->carried = n;
        page->columnOf.resize(n);
        for (int i = 0; i < n; ++i) page->columnOf[i] = i;
    }
    const int rowColumn = fields ? int(fields->size()) : n;  // a keyless table's row column follows the fields
    const int count = result.rows();
    page->result = std::move(result);
    std::shared_ptr<const ServerPage> shared = std::move(page);
    auto rowAt = [&](int r) {
        Row row = Row::ofServer(shared, r);
        if (m_keyless)
            row.key << ServerStoredAt(FieldType::Integer, shared->result.get(), r, rowColumn);
        for (int index : m_info->keyColumns) row.key << row.value(index);
        return row;
    };
    std::vector<Row> rows;
    if (count == 0)
        return rows;
    rows.reserve(size_t(count));
    // The last record first, so that whoever waits for its key (the next page's read) need not wait
    // for the others.
    Row last = rowAt(count - 1);
    if (lastKey)
        lastKey(last.key);
    for (int r = 0; r + 1 < count; ++r) rows.push_back(rowAt(r));
    rows.push_back(std::move(last));
    return rows;
}

ServerParams ServerCursor::params(const QVariantList* key, int keyCount) const {
    ServerParams values;
    if (key) {
        for (int i = 0; i < keyCount && i < key->size(); ++i)
            values << (m_keyless ? QByteArray::number(key->at(i).toLongLong())
                                 : toServer(m_info->keyColumns.at(i), key->at(i)));
    }
    for (const auto& condition : m_filter) {
        if (condition.second.isValid())
            values << toServer(condition.first, condition.second);
    }
    return values;
}

std::vector<ServerCursor::Row> ServerCursor::fetch(Query query, const QVariantList* key, qint64 limit, qint64 offset) {
    ServerParams values = params(key, int(m_keyExprs.size()));
    // The record of a key is read back whatever the filter: its statement takes the key alone.
    if (query == Query::Equal)
        values = values.mid(0, int(m_keyExprs.size()));
    if (query == Query::After || query == Query::From)
        values << pageSize(query == Query::After);
    if (query == Query::After)
        return readPage(m_sql[query], values, nullptr);
    if (query == Query::Offset) {
        values << QByteArray::number(qMax<qint64>(0, limit)) << QByteArray::number(qMax<qint64>(0, offset));
    }
    return rowsOf(m_server->exec(m_sql[query], values, m_label, resultFormat()));
}

QByteArray ServerCursor::pageSize(bool following) {
    // A walk that reads page after page with nothing written meanwhile reads larger pages, up to
    // kLargestPage records: fewer statements, memory still bounded. Anything written through the
    // connection (a walk that changes records, whose read-ahead each change discards) starts again
    // from the cursor's batch.
    const quint64 writes = m_server->writes();
    m_page = following && writes == m_writesAtPage ? qMin(m_page * 4, kLargestPage) : kBatchSize;
    m_writesAtPage = writes;
    return QByteArray::number(m_page);
}

std::vector<ServerCursor::Row> ServerCursor::fetchFollowing(const QVariantList& key, const QByteArray& asked) {
    if (asked.isEmpty() || !asked.contains('0'))
        return fetch(Query::After, &key);
    // A walk reads few of a table's fields: the page carries those asked for so far (the key's among
    // them), which spares the server formatting and sending the others and the program receiving them.
    auto it = m_partialAfter.constFind(asked);
    if (it == m_partialAfter.constEnd()) {
        Partial partial;
        QStringList columns;
        for (int i = 0; i < asked.size(); ++i) {
            if (asked[i] == '1') {
                partial.fields << i;
                columns << quoteName(m_info->columns.at(i).name);
            }
        }
        if (m_keyless)
            columns << quoteName(kRowColumn);
        partial.sql = QStringLiteral("SELECT %1%2").arg(columns.join(QStringLiteral(", ")), m_afterFrom);
        it = m_partialAfter.insert(asked, partial);
    }
    ServerParams values = params(&key, int(m_keyExprs.size()));
    values << pageSize(true);
    return readPage(it->sql, values, &it->fields);
}

std::vector<ServerCursor::Row> ServerCursor::readPage(const QString& sql, const ServerParams& values,
                                                      const QVector<int>* fields) {
    // The page read ahead for this very key when it is fresh enough: another workstation's change made
    // since then shows from the next page on, as when a page is read at the moment it is needed.
    ServerResult result;
    qint64 age = 0;
    if (m_aheadSent) {
        m_aheadSent = false;
        result = m_server->collectAhead(this, sql, values, &age);
        if (result.get() && age > kAheadFreshMs)
            result = ServerResult();
        // Not used (dropped for another statement, or stale): the next page is read when needed.
        m_aheadSkip = !result.get();
    }
    if (!result.get())
        result = m_server->exec(sql, values, m_label, resultFormat());
    // A walk that reads full pages of the largest size with nothing else on the connection asks for the
    // next page as soon as it knows where it starts: the server reads it while the program goes through
    // this one.
    const bool full = result.rows() == kLargestPage && m_page == kLargestPage && !m_aheadSkip;
    m_aheadSkip = false;
    return rowsOf(std::move(result), fields, [&](const QVariantList& lastKey) {
        if (!full)
            return;
        ServerParams next = params(&lastKey, int(m_keyExprs.size()));
        next << values.last();
        m_aheadSent = m_server->sendAhead(this, sql, next, resultFormat(), m_label);
    });
}

std::vector<ServerCursor::Row> ServerCursor::find(const QVariantList& key) {
    return rowsOf(
        m_server->exec(m_findSql.value(int(key.size())), params(&key, int(key.size())), m_label, resultFormat()));
}

bool ServerCursor::hasKey(const QVariantList& key) {
    return m_server->exec(m_hasKeySql.value(int(key.size())), params(&key, int(key.size())), m_label).rows() > 0;
}

qint64 ServerCursor::count(Query query, const QVariantList* key) {
    const ServerResult result = m_server->exec(m_sql[query], params(key, int(m_keyExprs.size())), m_label);
    return result.text(0, 0).toLongLong();
}

bool ServerCursor::exists() {
    return m_server->exec(m_sql[Query::Exists], params(nullptr, 0), m_label).rows() > 0;
}

QVariantList ServerCursor::insert(const QList<int>& columns, const Row& record) {
    QVariantList key;
    storeNew(columns, record, false, &key);
    return key;
}

int ServerCursor::update(const QVariantList& key, const QList<int>& columns, const Row& record) {
    m_server->noteWrite();
    if (m_server->aborted())
        m_server->raiseAborted(m_label);
    requireRecordLock();
    const int keys = int(m_keyExprs.size());
    ServerParams values = params(&key, keys).mid(0, keys);
    QStringList sets, equal;
    for (int i = 0; i < keys; ++i) equal << QStringLiteral("%1 = %2").arg(m_keyExprs[i], dollar(i + 1));
    for (int i = 0; i < columns.size(); ++i) {
        sets << QStringLiteral("%1 = %2").arg(quoteName(m_info->columns.at(columns[i]).name), dollar(keys + i + 1));
        values << toServer(columns[i], record.value(columns[i]));
    }
    const int changed = m_server
                            ->exec(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                       .arg(m_from, sets.join(QStringLiteral(", ")), equal.join(QStringLiteral(" AND "))),
                                   values, m_label)
                            .changed();
    return changed;
}

int ServerCursor::remove(const QVariantList& key) {
    m_server->noteWrite();
    if (m_server->aborted())
        m_server->raiseAborted(m_label);
    requireRecordLock();
    const int keys = int(m_keyExprs.size());
    const int changed = m_server->exec(m_sql[Query::Delete], params(&key, keys).mid(0, keys), m_label).changed();
    return changed;
}

QVector<QVariantList> ServerCursor::readColumns(const QList<int>& indexes) {
    QStringList columns;
    for (int index : indexes) columns << quoteName(m_info->columns.at(index).name);
    QStringList conditions;
    int next = 1;
    for (const auto& condition : m_filter) {
        const QString field = quoteName(m_info->columns.at(condition.first).name);
        conditions << (condition.second.isValid() ? QStringLiteral("%1 = %2").arg(field, dollar(next++))
                                                  : QStringLiteral("%1 IS NULL").arg(field));
    }
    const ServerResult result = m_server->exec(
        QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %4")
            .arg(columns.isEmpty() ? QStringLiteral("1") : columns.join(QStringLiteral(", ")), m_from,
                 conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND ")),
                 m_keyExprs.join(QStringLiteral(", "))),
        params(nullptr, 0), m_label);
    QVector<QVariantList> rows;
    rows.reserve(result.rows());
    for (int r = 0; r < result.rows(); ++r) {
        QVariantList values;
        values.reserve(indexes.size());
        for (int i = 0; i < indexes.size(); ++i) values << fromServer(indexes[i], result, r, i);
        rows << values;
    }
    return rows;
}

int ServerCursor::storeNew(const QList<int>& columns, const Row& record, bool skipTaken, QVariantList* key) {
    m_server->noteWrite();
    if (m_server->aborted())
        m_server->raiseAborted(m_label);
    // Inside a bulk pass's group the insert is sent without waiting for its answer where nothing the
    // caller is told depends on it: a keyless record (a journal entry: no key to be taken; it gets its
    // row column's value from the sequence beforehand, as its key), and a record that passes over a
    // taken key inside a pass that can make its changes again. A key violation that the caller is to
    // be told of comes at once.
    bool defer = m_keyless ? m_server->deferring(false) : skipTaken && m_server->deferring(true);
    qint64 rowKey = 0;
    if (defer && m_keyless)
        defer = m_server->nextRowKey(m_from, &rowKey, m_label);
    QByteArray shape(columns.size() * 4 + 2, Qt::Uninitialized);
    for (int i = 0; i < columns.size(); ++i) memcpy(shape.data() + i * 4, &columns[i], 4);
    shape[shape.size() - 2] = skipTaken ? 's' : 'r';
    shape[shape.size() - 1] = defer ? 'd' : 'n';
    key->clear();
    if (defer && (m_keyless || !columns.isEmpty())) {
        // Gathered with the pass's other new records of this table, column by column, into one insert
        // of hundreds of records (ServerEncode.h).
        int& gatherer = m_gatherers[shape];
        if (gatherer == 0)
            gatherer = 1 + gatheredInsert(columns, skipTaken);
        QByteArray* arrays = m_server->gatherRow(gatherer - 1);
        if (m_keyless)
            AppendArrayElement(*arrays++, rowKey);
        for (int column : columns) AppendArrayElement(*arrays++, m_info->columns.at(column).type, record.value(column));
        m_server->rowGathered(gatherer - 1);
        if (m_keyless)
            *key << QVariant(rowKey);
        else
            for (int index : m_info->keyColumns) *key << record.value(index);
        return 1;
    }
    // The statement's text as far as its values, and what follows them.
    QPair<QString, QString>& sql = m_insertSql[shape];
    if (sql.first.isEmpty()) {
        QStringList names, marks;
        for (int i = 0; i < columns.size(); ++i) marks << dollar(i + 1);
        for (int column : columns) names << quoteName(m_info->columns.at(column).name);
        if (names.isEmpty()) {
            sql.first = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_from);
        } else {
            sql.first = QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(m_from, names.join(QStringLiteral(", ")));
            sql.second = QStringLiteral("(%1)").arg(marks.join(QStringLiteral(", ")));
        }
        // A taken key passes the record over without failing the group it belongs to.
        if (skipTaken && !m_keyless)
            sql.second += QStringLiteral(" ON CONFLICT DO NOTHING");
        if (m_keyless)
            sql.second += QStringLiteral(" RETURNING ") + quoteName(kRowColumn);
    }
    ServerParams values;
    values.reserve(columns.size());
    for (int column : columns) values << toServer(column, record.value(column));
    const ServerResult result = m_server->exec(sql.first + sql.second, values, m_label);
    if (m_keyless) {
        *key << QVariant(result.text(0, 0).toLongLong());
        return 1;
    }
    for (int index : m_info->keyColumns) *key << record.value(index);
    return result.changed();
}

int ServerCursor::gatheredInsert(const QList<int>& columns, bool skipTaken) const {
    QStringList names, types;
    if (m_keyless) {
        names << quoteName(kRowColumn);
        types << m_rowElementType;
    }
    for (int column : columns) {
        names << quoteName(m_info->columns.at(column).name);
        types << m_elementTypes.at(column);
    }
    const bool skip = skipTaken && !m_keyless;
    return m_server->gatherer(
        QStringLiteral("INSERT INTO %1 (%2)%3")
            .arg(m_from, names.join(QStringLiteral(", ")), m_keyless ? QStringLiteral(" OVERRIDING SYSTEM VALUE") : QString()),
        types, skip ? QStringLiteral(" ON CONFLICT DO NOTHING") : QString(), m_label, skip);
}

QString ServerCursor::nearSelect(const QString& lead, bool keyed, const char* op, bool descending, int count,
                                 const QList<int>& indexes) const {
    QStringList conditions;
    int next = 1;
    if (keyed) {
        QStringList marks;
        for (int i = 0; i < m_keyExprs.size(); ++i) marks << dollar(next++);
        conditions << QStringLiteral("(%1) %2 (%3)")
                          .arg(m_keyExprs.join(QStringLiteral(", ")), QString::fromLatin1(op),
                               marks.join(QStringLiteral(", ")));
    }
    for (const auto& condition : m_filter) {
        const QString field = quoteName(m_info->columns.at(condition.first).name);
        conditions << (condition.second.isValid() ? QStringLiteral("%1 = %2").arg(field, dollar(next++))
                                                  : QStringLiteral("%1 IS NULL").arg(field));
    }
    // The key's columns as stored (kelsom_row for a keyless table), then the fields asked for.
    // Named apart from the fields, so that a statement around two of them can sort by the key.
    QStringList columns;
    if (m_keyless) {
        columns << quoteName(kRowColumn) + QStringLiteral(" AS kelsom_k0");
    } else {
        for (int i = 0; i < m_info->keyColumns.size(); ++i)
            columns << quoteName(m_info->columns.at(m_info->keyColumns[i]).name) + QStringLiteral(" AS kelsom_k%1").arg(i);
    }
    for (int index : indexes) columns << quoteName(m_info->columns.at(index).name);
    QStringList order;
    for (const QString& expr : m_keyExprs) order << expr + (descending ? QStringLiteral(" DESC") : QString());
    return QStringLiteral("SELECT %1%2 FROM %3%4 ORDER BY %5 LIMIT %6")
        .arg(lead, columns.join(QStringLiteral(", ")), m_from,
             conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND ")),
             order.join(QStringLiteral(", ")))
        .arg(qMax(count, 0));
}

std::vector<ServerCursor::NearRow> ServerCursor::nearRows(const ServerResult& result, int skip,
                                                          const QList<int>& indexes) const {
    std::vector<NearRow> rows;
    const int keys = int(m_keyExprs.size());
    for (int r = 0; r < result.rows(); ++r) {
        NearRow row;
        for (int i = 0; i < keys; ++i)
            row.key << (m_keyless ? QVariant(result.text(r, skip).toLongLong())
                                  : fromServer(m_info->keyColumns.at(i), result, r, skip + i));
        for (int i = 0; i < indexes.size(); ++i) row.values << fromServer(indexes[i], result, r, skip + keys + i);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<ServerCursor::NearRow> ServerCursor::readNear(const QVariantList* key, const char* op, bool descending,
                                                          int count, const QList<int>& indexes) {
    if (count <= 0)
        return {};
    const QString sql = nearSelect(QString(), key != nullptr, op, descending, count, indexes);
    std::vector<NearRow> rows =
        nearRows(m_server->exec(sql, params(key, key ? int(m_keyExprs.size()) : 0), m_label), 0, indexes);
    if (descending)
        std::reverse(rows.begin(), rows.end());
    return rows;
}

std::vector<ServerCursor::NearRow> ServerCursor::readAround(const QVariantList& key, int before, int after,
                                                            const QList<int>& indexes, int* countBefore) {
    // One statement, so both sides come from one snapshot. Each row is tagged with its side; the whole
    // is sorted by side and key (in binary order, as each side is), so the rows before come in key order.
    QStringList order{QStringLiteral("side")};
    for (int i = 0; i < m_keyExprs.size(); ++i) {
        order << QStringLiteral("kelsom_k%1").arg(i) +
                     (m_keyExprs[i].endsWith(QLatin1String("COLLATE \"C\"")) ? QStringLiteral(" COLLATE \"C\"")
                                                                              : QString());
    }
    const ServerResult result = m_server->exec(
        QStringLiteral("SELECT * FROM ((%1) UNION ALL (%2)) AS around ORDER BY %3")
            .arg(nearSelect(QStringLiteral("0 AS side, "), true, "<", true, before, indexes),
                 nearSelect(QStringLiteral("1 AS side, "), true, ">=", false, after, indexes),
                 order.join(QStringLiteral(", "))),
        params(&key, int(m_keyExprs.size())), m_label);
    *countBefore = 0;
    for (int r = 0; r < result.rows(); ++r) {
        if (result.text(r, 0) == QLatin1String("0"))
            ++*countBefore;
    }
    return nearRows(result, 1, indexes);
}

// ---------------------------------------------------------------------------------------------------
// Locks: advisory locks of the session's connection, in the two-number key space: (table, 0) for the
// open, (table, part of the key's hash) for a record. Never waited for.

QStringList ServerCursor::holders(quint32 first, quint32 second) {
    const ServerResult result = m_server->exec(
        QStringLiteral("SELECT DISTINCT a.application_name FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
                       "WHERE l.locktype = 'advisory' AND l.database = (SELECT oid FROM pg_database WHERE datname = "
                       "current_database()) AND l.classid = $1::oid AND l.objid = $2::oid AND l.objsubid = 2 AND "
                       "l.granted AND l.pid <> pg_backend_pid() ORDER BY 1"),
        {QByteArray::number(first), QByteArray::number(second)}, m_label);
    QStringList who;
    for (int row = 0; row < result.rows(); ++row) who << ServerConnection::holderText(result.text(row, 0));
    return who;
}

void ServerCursor::acquire(bool exclusive) {
    if (m_server->tryLock(m_lockSpace, 0, !exclusive, m_label))
        return;
    const QStringList who = holders(m_lockSpace, 0);
    if (who.isEmpty())
        throw EngineError(QStringLiteral("Table %1 is in use.").arg(m_label), EngineError::Cause::InUse);
    throw EngineError(QStringLiteral("Table %1 is in use by %2.").arg(m_label, who.join(QStringLiteral(", "))),
                      EngineError::Cause::InUse);
}

void ServerCursor::release(bool exclusive) {
    m_server->unlock(m_lockSpace, 0, !exclusive);
}

void ServerCursor::lockRecord(quint64 keyHash) {
    // Never 0: that key is the open's.
    const quint32 second = quint32(keyHash ^ (keyHash >> 32)) | 1u;
    if (!m_server->tryLock(m_lockSpace, second, false, m_label))
        throw EngineError(QStringLiteral("Record locked by another user."), EngineError::Cause::InUse);
    m_recordGeneration = m_server->generation();
    m_recordHeld = true;
}

void ServerCursor::unlockRecord(quint64 keyHash) {
    const quint32 second = quint32(keyHash ^ (keyHash >> 32)) | 1u;
    m_recordHeld = false;
    m_server->unlock(m_lockSpace, second, false);
}

void ServerCursor::requireRecordLock() {
    m_server->ensureConnected(m_label);
    if (m_recordHeld && m_recordGeneration != m_server->generation())
        throw EngineError(QStringLiteral("The record of table %1 was not stored: the connection to the database server "
                                         "was lost while it was being edited, and another user may have changed it "
                                         "meanwhile. Cancel, and edit it again.")
                              .arg(m_label));
}

}  // namespace tables
