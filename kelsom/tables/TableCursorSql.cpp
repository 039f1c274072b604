// The SQL of a cursor: keyset reads in key order, counts, and the statements that write.
#include "TableCursor.h"

#include <sqlcipher/sqlite3.h>
#include <QVarLengthArray>
#include <algorithm>
#include <cstring>
#include <memory>

#include "EngineError.h"
#include "ServerCursor.h"
#include "ServerDecode.h"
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

// Builds the text of every statement this cursor runs for its current filter, or hands the filter
// to the server cursor. Prepared statements and the insert, update and partial-batch caches all
// live in the CursorSql. An unfiltered cursor therefore reuses the object in the connection's slot
// for this schema, prepared statements included. A filtered one builds its own, because its text
// carries the filter's conditions.
void TableCursor::buildSql() {
    if (server) {
        server->build(filter);
        return;
    }
    // A reference to the connection's slot: the assignment at the end of this method stores a
    // freshly built unfiltered CursorSql there for the next cursor.
    std::shared_ptr<void>& shared = connection->cursorShared(schema);
    if (filter.isEmpty() && shared) {
        m_sql = std::static_pointer_cast<CursorSql>(shared);
        return;
    }
    auto sql = std::make_shared<CursorSql>();
    sql->from = quoteName(schema) + QLatin1Char('.') + quoteName(info->tableName);
    QStringList columns;
    for (const auto& column : info->columns) columns << quoteName(column.name);
    // With a rowid key, rowid is selected after every field, so it is column n of a full row and
    // the column after the carried ones of a partial one (readRow reads it there).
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
    // A filter value that is valid becomes a parameter at kFilterParam + i; an invalid one becomes
    // IS NULL with no parameter. That is why bindFilter skips invalid values. Numbers stay tied to
    // i, so a null condition leaves a gap.
    for (int i = 0; i < filter.size(); ++i) {
        const QString field = quoteName(info->columns.at(filter[i].first).name);
        if (filter[i].second.isValid())
            conditions << QStringLiteral("%1 = %2").arg(field, param(kFilterParam + i));
        else
            conditions << QStringLiteral("%1 IS NULL").arg(field);
    }
    const QString filterSql = conditions.join(QStringLiteral(" AND "));
    // The filter joins with WHERE on queries with no other condition, and with AND after a key
    // condition.
    const QString whereFilter = filterSql.isEmpty() ? QString() : QStringLiteral(" WHERE ") + filterSql;
    const QString andFilter = filterSql.isEmpty() ? QString() : QStringLiteral(" AND ") + filterSql;
    const QString ascending = keyExprs.join(QStringLiteral(", "));
    QStringList descendingList;
    for (const QString& key : keyExprs) descendingList << key + QStringLiteral(" DESC");
    const QString descending = descendingList.join(QStringLiteral(", "));
    QStringList equalList;
    // The key's values bind at parameters 1..n, the same numbering keyCondition and fetch use.
    for (int i = 0; i < keyExprs.size(); ++i) equalList << QStringLiteral("%1 = %2").arg(keyExprs[i], param(i + 1));
    const QString equal = equalList.join(QStringLiteral(" AND "));
    const QString select = QStringLiteral("SELECT %1 FROM %2").arg(columnList, sql->from);

    // The first record alone: opening a table (the journal does it for every entry) reads one record;
    // a walk goes on with batches from there.
    sql->sql[Query::First] = QStringLiteral("%1%2 ORDER BY %3 LIMIT 1").arg(select, whereFilter, ascending);
    // Kept apart from the select list so fetchFollowing can put a narrower column list in front of
    // the same condition, order and limit.
    sql->afterFrom = QStringLiteral(" FROM %1 WHERE %2%3 ORDER BY %4 LIMIT %5")
                         .arg(sql->from, keyCondition(keyExprs, ">", false), andFilter, ascending)
                         .arg(kBatchSize);
    sql->sql[Query::After] = QStringLiteral("SELECT ") + columnList + sql->afterFrom;
    // The From query includes the key itself (>=); After starts strictly past it.
    sql->sql[Query::From] = QStringLiteral("%1 WHERE %2%3 ORDER BY %4 LIMIT %5")
                                .arg(select, keyCondition(keyExprs, ">", true), andFilter, ascending)
                                .arg(kBatchSize);
    // Last and LastRows order every key field descending, so they read the table's end first.
    sql->sql[Query::Last] = QStringLiteral("%1%2 ORDER BY %3 LIMIT 1").arg(select, whereFilter, descending);
    // A grid's window read with the move to either end (ShowWindowOnMoves).
    sql->sql[Query::FirstRows] =
        QStringLiteral("%1%2 ORDER BY %3 LIMIT %4").arg(select, whereFilter, ascending, param(kLimitParam));
    sql->sql[Query::LastRows] =
        QStringLiteral("%1%2 ORDER BY %3 LIMIT %4").arg(select, whereFilter, descending, param(kLimitParam));
    // Equal, like Delete below, carries no filter: edit and fillEdited find the record by its key
    // even when the filter would now leave it out.
    sql->sql[Query::Equal] = QStringLiteral("%1 WHERE %2").arg(select, equal);
    sql->sql[Query::Count] = QStringLiteral("SELECT count(*) FROM %1%2").arg(sql->from, whereFilter);
    // Counts the filtered records before a key in key order, which gives that record's position.
    sql->sql[Query::Below] = QStringLiteral("SELECT count(*) FROM %1 WHERE %2%3")
                                 .arg(sql->from, keyCondition(keyExprs, "<", false), andFilter);
    sql->sql[Query::Offset] = QStringLiteral("%1%2 ORDER BY %3 LIMIT %4 OFFSET %5")
                                  .arg(select, whereFilter, ascending, param(kLimitParam), param(kOffsetParam));
    sql->sql[Query::Exists] = QStringLiteral("SELECT 1 FROM %1%2 LIMIT 1").arg(sql->from, whereFilter);
    sql->sql[Query::Delete] = QStringLiteral("DELETE FROM %1 WHERE %2").arg(sql->from, equal);
    // Runs only for a key of named fields. For each prefix length n it builds an existence check
    // and a first-match read on the first n key fields. Example: key (a, b, c) yields entries 1
    // (a), 2 (a and b) and 3 (all three).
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

// The cache key marks each field with '1' if it is written and '0' if not. Example: 4 fields with
// columns {0, 2} give "1010". Values bind at kSetParam + i in the order of columns, and the key
// order ignores it. Callers must therefore pass columns in increasing order, as post builds them.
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
        // An insert that set no field lets every field take its default.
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
    // The prepared statement is kept in the CursorSql's cache and reused for every later write of
    // the same set of fields.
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

// The batch that follows a key. A walk reads few of a table's fields, so the batch carries only the
// fields asked for so far (and the key): reading and copying every field of every record cost a walk
// of three fields more than twice what the three cost. A field first asked for on a record read so
// is read with the whole record then (fillCurrent), and the batches after it carry it too.
std::vector<TableCursor::Row> TableCursor::fetchFollowing(const QVariantList& key) {
    // An empty mask tells the server cursor to carry every field.
    if (server)
        return server->fetchFollowing(key, askedAll ? QByteArray() : asked);
    if (askedAll)
        return fetchQuery(Query::After, &key);
    // One statement per mask of asked fields, built on first use. partial.fields lists the carried
    // field indexes in column order, which Row::read needs to place each column.
    auto it = m_sql->partialAfter.constFind(asked);
    if (it == m_sql->partialAfter.constEnd()) {
        CursorSql::Partial partial;
        QStringList columns;
        for (int i = 0; i < asked.size(); ++i) {
            if (asked[i] == '1') {
                partial.fields << i;
                columns << quoteName(info->columns.at(i).name);
            }
        }
        if (rowidKey)
            columns << QStringLiteral("rowid");
        partial.statement = connection->statement(
            QStringLiteral("SELECT %1%2").arg(columns.join(QStringLiteral(", ")), m_sql->afterFrom), label);
        it = m_sql->partialAfter.insert(asked, partial);
    }
    // No limit or offset is bound (-1); the batch size is already in afterFrom's text.
    return fetch(it->statement, &key, -1, -1, &it->fields);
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

// Each query's statement is prepared on first use and kept in the CursorSql, so cursors sharing it
// share the statement.
sqlite3_stmt* TableCursor::statement(Query query) {
    if (!m_sql->statements[query])
        m_sql->statements[query] = connection->statement(m_sql->sql[query], label);
    return m_sql->statements[query];
}

// The statement's parameter count is checked because Equal and Delete hold no filter parameters,
// so their filter values are skipped rather than bound.
void TableCursor::bindFilter(sqlite3_stmt* st) {
    const int count = sqlite3_bind_parameter_count(st);
    for (int i = 0; i < filter.size(); ++i) {
        if (filter[i].second.isValid() && kFilterParam + i <= count)
            bindStored(st, kFilterParam + i, filter[i].second);
    }
}

TableCursor::Row TableCursor::Row::blank(int fieldCount) {
    // Every new record starts from a blank one, which is mostly replaced whole (a template) or set
    // field by field: the empty slots are made once per width and shared until a field is set.
    thread_local QHash<int, QVector<Slot>> blanks;
    // The width asked for last, found without the look-up (an addition to blanks may move it).
    thread_local int lastWidth = -1;
    // Entries are added to blanks only when the width changes, and that branch also resets this
    // pointer. It therefore never points at an entry an addition moved.
    thread_local QVector<Slot>* lastEmpty = nullptr;
    if (fieldCount != lastWidth) {
        const bool adding = !blanks.contains(fieldCount);
        QVector<Slot>& forWidth = blanks[fieldCount];
        if (adding)
            forWidth = QVector<Slot>(fieldCount, Slot{QVariant(), true});
        lastWidth = fieldCount;
        lastEmpty = &forWidth;
    }
    const QVector<Slot>& empty = *lastEmpty;
    Row row;
    row.m_count = fieldCount;
    // The row shares the cached vector rather than owning one; sharesSlots sees this as a vector
    // that is not detached.
    row.m_slots = empty;
    return row;
}

namespace {
constexpr qsizetype kPackBlock = 960;
}  // namespace

// Layout: a header of one entry per field holds a 4-byte offset, and in a partial row also a
// 4-byte slot. Each column follows as a type byte plus 8 bytes for an integer or float, or a
// 4-byte length and the bytes for text or a blob; a null is the type byte alone. Example: a full
// row of an integer and text "ab" is 8 + 9 + 7 = 24 bytes.
TableCursor::Row TableCursor::Row::read(sqlite3_stmt* st, int fieldCount, const QVector<int>* fields,
                                        PackBlocks* blocks) {
    // Two passes: what each column holds, then one buffer of the exact size for all of them. Growing
    // the buffer column by column cost a walk more than SQLite's own reading of the record.
    struct Column {
        int type;
        const char* data;
        qint32 length;
    };
    const int columns = fields ? int(fields->size()) : fieldCount;
    // A field list that carries every field is treated as a full row, still placed by the list's
    // indexes.
    const bool partial = fields && columns < fieldCount;
    const int entry = partial ? 8 : 4;  // a partial row's header gives each field's slot too
    QVarLengthArray<Column, 32> read(columns);
    qsizetype size = qsizetype(fieldCount) * entry;
    for (int c = 0; c < columns; ++c) {
        Column& column = read[c];
        column.type = sqlite3_column_type(st, c);
        switch (column.type) {
            case SQLITE_INTEGER:
            case SQLITE_FLOAT:
                size += 1 + 8;
                break;
            case SQLITE_TEXT:
            case SQLITE_BLOB:
                // Text or blob is fetched before its length, so the byte count is that of the form
                // just fetched. The pointers stay valid through the second pass because no step
                // happens between the passes.
                column.data = column.type == SQLITE_TEXT ? reinterpret_cast<const char*>(sqlite3_column_text(st, c))
                                                         : static_cast<const char*>(sqlite3_column_blob(st, c));
                column.length = sqlite3_column_bytes(st, c);
                size += 1 + 4 + column.length;
                break;
            default:
                size += 1;
                break;
        }
    }
    Row row;
    row.m_count = fieldCount;
    row.m_carried = columns;
    row.m_partial = partial;
    char* out;
    // Blocks stay below the allocator's large requests (1 KiB), each of which first gathers every
    // small chunk freed so far: a record larger than a block gets a buffer of its own.
    if (blocks && size <= kPackBlock) {
        // A new block is started when none exists or the rest is too small. Rows already read keep
        // the old block alive through their m_block.
        if (!blocks->block || blocks->capacity - blocks->used < size) {
            blocks->capacity = kPackBlock;
            blocks->block = std::make_shared_for_overwrite<char[]>(size_t(kPackBlock));  // one allocation
            blocks->used = 0;
        }
        out = blocks->block.get() + blocks->used;
        blocks->used += size;
        row.m_block = blocks->block;
        // No copy is made: the row's bytes point into the block that m_block holds.
        row.m_packed = QByteArray::fromRawData(out, size);
    } else {
        row.m_packed.resize(size);
        out = row.m_packed.data();
    }
    // Every header entry starts at -1, so a field not carried reads as left out both in offsetOf
    // and slotOf.
    if (partial)
        memset(out, 0xff, size_t(fieldCount) * 8);  // -1: left out, no slot
    qint32 offset = fieldCount * entry;
    for (int c = 0; c < columns; ++c) {
        const Column& column = read[c];
        const int index = fields ? fields->at(c) : c;
        // The header entry sits at the field's index, not at the column's. The slot stored with it
        // is the column's position, which indexes m_slots while only carried columns have slots.
        memcpy(out + index * entry, &offset, 4);
        if (partial) {
            const qint32 slot = c;
            memcpy(out + index * entry + 4, &slot, 4);
        }
        out[offset++] = char(column.type);
        switch (column.type) {
            case SQLITE_INTEGER: {
                const qint64 value = sqlite3_column_int64(st, c);
                memcpy(out + offset, &value, 8);
                offset += 8;
                break;
            }
            case SQLITE_FLOAT: {
                const double value = sqlite3_column_double(st, c);
                memcpy(out + offset, &value, 8);
                offset += 8;
                break;
            }
            case SQLITE_TEXT:
            case SQLITE_BLOB:
                memcpy(out + offset, &column.length, 4);
                if (column.length > 0)
                    memcpy(out + offset + 4, column.data, size_t(column.length));
                offset += 4 + column.length;
                break;
            default:
                break;
        }
    }
    return row;
}

qint32 TableCursor::Row::offsetOf(int index) const {
    qint32 offset;
    memcpy(&offset, m_packed.constData() + index * (m_partial ? 8 : 4), 4);
    return offset;
}

// Full and widened rows keep one slot per field. A server page maps the field to its column, and a
// packed partial row reads its header, which gives -1 for a field left out.
int TableCursor::Row::slotOf(int index) const {
    if (!m_partial || m_slotsByField)
        return index;
    if (m_page)
        return m_page->columnOf.at(index);
    qint32 slot;
    memcpy(&slot, m_packed.constData() + index * 8 + 4, 4);
    return slot;
}

bool TableCursor::Row::sharesSlots() const {
    // Only a record made in the buffer (blank, or a template's) shares slots that are all decoded; a
    // record read shares its slots with its copies, which decode into them.
    return m_packed.isEmpty() && !m_page && !m_partial && m_count > 0 && m_slots.size() == m_count &&
           !m_slots.isDetached();
}

// A linear scan; set keeps at most kOwnValues entries here.
const QVariant* TableCursor::Row::ownValue(int index) const {
    for (const OwnValue& own : m_own) {
        if (own.index == index)
            return &own.value;
    }
    return nullptr;
}

// Moves the overrides into the row's own slots, making them, and a write through m_slots detaches
// them from the shared blank vector.
void TableCursor::Row::takeOwnValues() {
    materialize();
    for (OwnValue& own : m_own) {
        Slot& slot = m_slots[own.index];
        slot.value = std::move(own.value);
        slot.decoded = true;
    }
    m_own.clear();
}

// A full row holds every field; a partial one holds a field that is carried or already decoded
// into its slot.
bool TableCursor::Row::holds(int index) const {
    if (!m_partial)
        return true;
    const int slot = slotOf(index);
    if (slot < 0)
        return false;
    if (m_slots.size() > slot && m_slots.at(slot).decoded)
        return true;
    return m_page ? m_page->columnOf.at(index) >= 0 : offsetOf(index) >= 0;
}

// A partial row not yet widened gets one slot per carried column, any other row one per field.
// Slots are only made when the count differs, so a blank row's shared vector is left as it is.
void TableCursor::Row::materialize() const {
    const int count = m_partial && !m_slotsByField ? m_carried : m_count;
    if (m_slots.size() == count)
        return;
    m_slots = QVector<Slot>(count);
}

// Re-indexes the slots by field so that a field the read left out can be set. Slots of carried
// fields keep their values, and slotOf then returns the field index itself.
void TableCursor::Row::widen() {
    materialize();
    QVector<Slot> wide(m_count);
    for (int index = 0; index < m_count; ++index) {
        const int slot = slotOf(index);
        if (slot >= 0)
            wide[index] = m_slots.at(slot);
    }
    m_slots = wide;
    m_slotsByField = true;
}

// Decodes a field on its first read and keeps it in its slot, so later reads return the same
// reference until the row changes. Overrides of a shared blank row come first.
const QVariant& TableCursor::Row::value(int index) const {
    static const QVariant leftOut;  // a field the read left out (the cursor reads it whole first)
    if (!m_own.isEmpty()) {
        if (const QVariant* own = ownValue(index))
            return *own;
    }
    materialize();
    const int slotIndex = slotOf(index);
    if (slotIndex < 0)
        return leftOut;
    Slot& slot = m_slots[slotIndex];
    if (!slot.decoded) {
        slot.decoded = true;
        if (m_page) {
            const int column = m_page->columnOf.at(index);
            if (column >= 0)
                slot.value = ServerStoredAt(m_page->types.at(index), m_page->result.get(), m_pageRow, column);
            return slot.value;
        }
        const char* data = m_packed.constData();
        const qint32 offset = offsetOf(index);
        // A field not carried is marked decoded with an empty value, so it is not looked up again.
        if (offset < 0)
            return slot.value;
        const char* field = data + offset + 1;
        switch (int(data[offset])) {
            case SQLITE_INTEGER: {
                qint64 value;
                memcpy(&value, field, 8);
                slot.value = QVariant(qlonglong(value));
                break;
            }
            case SQLITE_FLOAT: {
                double value;
                memcpy(&value, field, 8);
                slot.value = QVariant(value);
                break;
            }
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                qint32 length;
                memcpy(&length, field, 4);
                if (int(data[offset]) == SQLITE_TEXT)
                    slot.value = QVariant(QString::fromUtf8(field + 4, length));
                else
                    slot.value = QVariant(QByteArray(field + 4, length));
                break;
            }
            default:
                break;
        }
    }
    return slot.value;
}

// Decodes without making slots and returns a copy, so keyOf can read keys from many rows without
// allocating slot vectors. It falls back to value for a server's record or a blank row, whose
// packed bytes are empty.
QVariant TableCursor::Row::peek(int index) const {
    if (!m_own.isEmpty()) {
        if (const QVariant* own = ownValue(index))
            return *own;
    }
    const int slotIndex = slotOf(index);
    if (slotIndex < 0)
        return QVariant();
    if (m_slots.size() > slotIndex && m_slots.at(slotIndex).decoded)
        return m_slots.at(slotIndex).value;
    const qint32 offset = m_packed.isEmpty() ? -1 : offsetOf(index);
    if (offset < 0)  // a server's record, or a field not read: decoded the usual way
        return value(index);
    const char* data = m_packed.constData();
    const char* field = data + offset + 1;
    switch (int(data[offset])) {
        case SQLITE_INTEGER: {
            qint64 number;
            memcpy(&number, field, 8);
            return QVariant(qlonglong(number));
        }
        case SQLITE_FLOAT: {
            double number;
            memcpy(&number, field, 8);
            return QVariant(number);
        }
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            qint32 length;
            memcpy(&length, field, 4);
            if (int(data[offset]) == SQLITE_TEXT)
                return QVariant(QString::fromUtf8(field + 4, length));
            return QVariant(QByteArray(field + 4, length));
        }
        default:
            return QVariant();
    }
}

// While a row shares its blank slots, up to kOwnValues fields are set as overrides and the shared
// vector is not copied. Past that, or once the slots are no longer shared, the overrides move into
// the row's own slots first. Setting a field a partial row left out widens it.
void TableCursor::Row::set(int index, const QVariant& stored) {
    if (!m_own.isEmpty() || sharesSlots()) {
        for (OwnValue& own : m_own) {
            if (own.index == index) {
                own.value = stored;
                return;
            }
        }
        if (m_own.size() < kOwnValues && sharesSlots()) {
            m_own.append(OwnValue{index, stored});
            return;
        }
        takeOwnValues();
    }
    materialize();
    if (slotOf(index) < 0)
        widen();
    Slot& slot = m_slots[slotOf(index)];
    slot.value = stored;
    slot.decoded = true;
}

TableCursor::Row TableCursor::readRow(sqlite3_stmt* st, const QVector<int>* carried, Row::PackBlocks* blocks) const {
    const int n = int(info->columns.size());
    Row row = Row::read(st, n, carried, blocks);
    // rowid follows the carried columns, or all n fields of a full row; a named key is read from
    // the row's fields.
    if (rowidKey)
        row.key = QVariantList{QVariant(qlonglong(sqlite3_column_int64(st, carried ? int(carried->size()) : n)))};
    else
        row.key = keyOf(row);
    return row;
}

QVariantList TableCursor::keyOf(const Row& row) const {
    // Decoded without making the record's slots: most records read (a grid's window, a walk's batch)
    // are asked for nothing but their key.
    QVariantList key(info->keyColumns.size());
    QVariant* out = key.data();
    for (int index : info->keyColumns) *out++ = row.peek(index);
    return key;
}

// Binds the key at 1..n, then the filter, and limit and offset only when they are not negative.
std::vector<TableCursor::Row> TableCursor::fetch(sqlite3_stmt* st, const QVariantList* key, qint64 limit,
                                                 qint64 offset, const QVector<int>* carried) {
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
    // A batch (partial, or the After statement) or a read of more than one record packs its rows
    // into shared blocks; a single record gets a buffer of its own size.
    const bool several = carried || m_sql->statements[Query::After] == st || limit > 1;
    if (carried || m_sql->statements[Query::After] == st)  // a batch
        rows.reserve(kBatchSize);
    // Several records share blocks; a single one gets a buffer of its own size.
    Row::PackBlocks blocks;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) rows.push_back(readRow(st, carried, several ? &blocks : nullptr));
    if (rc != SQLITE_DONE)
        connection->fail(rc, label);
    return rows;
}

// Reads up to count records for a grid. The first `packed` records are kept as packed rows in
// rows; every record also becomes one row of window holding its key cells and then one value per
// field shown. Example: count 50 and packed 10 give 10 rows and 50 window rows.
void TableCursor::fetchWindow(Query query, int count, int packed, std::vector<Row>& rows, KeyedRows& window) {
    sqlite3_stmt* st = statement(query);
    StatementUse use(st);
    bindFilter(st);
    sqlite3_bind_int64(st, kLimitParam, count);
    const int n = int(info->columns.size());
    // Each field shown is turned into what callers read once, straight from the statement; a key
    // field shown is the key's value.
    QVarLengthArray<FieldCodec, 16> codecs;
    QVarLengthArray<int, 16> inKey;
    static const QList<int> none;
    const QList<int>& windowFields = grid ? grid->fields : none;
    for (int index : windowFields) {
        codecs.append(codec(index));
        // The position of a shown field within the key, so its value is made from the key cell;
        // with a rowid key no shown field is a key field.
        inKey.append(rowidKey ? -1 : int(info->keyColumns.indexOf(index)));
    }
    const int keyCount = rowidKey ? 1 : int(info->keyColumns.size());
    window = KeyedRows(keyCount, int(codecs.size()));
    rows.reserve(size_t(std::min(count, packed)));
    window.reserve(count);
    Row::PackBlocks blocks;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        QVariant* cells = window.appendRow();
        // A record the cursor keeps is read once, packed, and the grid's values decoded from it.
        const bool keep = int(rows.size()) < packed;
        if (keep) {
            rows.push_back(readRow(st, nullptr, &blocks));
            const QVariantList& key = rows.back().key;
            for (int i = 0; i < keyCount; ++i) cells[i] = key.at(i);
        } else if (rowidKey) {
            // The window statements select every field plus rowid, so rowid is column n.
            cells[0] = QVariant(qlonglong(sqlite3_column_int64(st, n)));
        } else {
            for (int i = 0; i < keyCount; ++i) cells[i] = columnStored(st, info->keyColumns[i]);
        }
        QVariant* value = cells + keyCount;
        for (int c = 0; c < codecs.size(); ++c) {
            if (inKey[c] >= 0)
                codecs[c].storedToCaller(cells[inKey[c]], value[c]);
            else if (keep)
                value[c] = codecs[c].toCaller(rows.back().peek(windowFields[c]));
            else
                codecs[c].columnToCaller(st, windowFields[c], value[c]);
        }
    }
    if (rc != SQLITE_DONE)
        connection->fail(rc, label);
}

// A count query gives exactly one row; any other result goes to the connection's fail.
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
