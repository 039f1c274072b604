#include "BulkWrites.h"

#include <sqlcipher/sqlite3.h>
#include <cstring>

#include "EngineError.h"
#include "ServerCursor.h"
#include "SessionState.h"
#include "TableCursor.h"

namespace tables {

namespace {

// The prepared inserts of bulk writes on one schema of a connection, by the fields they set (and
// whether a taken key passes the record over). Kept with the connection, which owns the statements.
struct BulkStatements {
    QHash<QByteArray, sqlite3_stmt*> inserts;
    // The insert used last, with the fields it sets: a pass stores thousands of records that set the
    // same fields, and finds it here without building its look-up key.
    QVector<bool> lastChanged;
    bool lastSkipTaken = false;
    QList<int> lastColumns;
    sqlite3_stmt* lastInsert = nullptr;
    // The values bound to lastInsert, kept bound between its runs: the records of a pass share most
    // of their fields (a template's), and only the fields that differ from the record before are
    // bound again.
    QVector<QVariant> lastBound;
    QVector<QByteArray> lastText;  // the texts bound, as SQLite reads them (bindKept)
    // The captured template whose values lastInsert holds bound, but for the parameters in boundApart
    // (bound with the record's own values): a record taken from the same template is bound by those and
    // the fields set on it, not by comparing every field. Null: every field is compared.
    const void* boundTemplate = nullptr;
    QVector<int> boundApart;
    QVector<int> paramOf;  // per field, its parameter's position in lastColumns, or -1
};

// The same stored value (as bindStored would bind it), compared without converting.
bool sameStored(const QVariant& a, const QVariant& b) {
    // A value copied from the other (a template's field, the key bound before) is the same bit for
    // bit: found without asking either for its type. Equal bits always mean an equal value.
    if (std::memcmp(&a.data_ptr(), &b.data_ptr(), sizeof(QVariant::Private)) == 0)
        return true;
    const int type = a.typeId();
    if (type != b.typeId())
        return false;
    switch (type) {
        case QMetaType::UnknownType:
            return true;
        case QMetaType::LongLong:
            return *static_cast<const qlonglong*>(a.constData()) == *static_cast<const qlonglong*>(b.constData());
        case QMetaType::Bool:
            return *static_cast<const bool*>(a.constData()) == *static_cast<const bool*>(b.constData());
        case QMetaType::QString:
            return a.isNull() == b.isNull() &&
                   *static_cast<const QString*>(a.constData()) == *static_cast<const QString*>(b.constData());
        default:
            return false;  // bound again
    }
}

// Binds a value that stays bound between runs of the statement. A text goes into keep as UTF-8 (its
// buffer reused from one record to the next) and is bound without SQLite copying it: keep must stay
// as it is until the parameter is bound again, or until the statement's bindings are cleared.
void bindKept(sqlite3_stmt* statement, int index, const QVariant& value, QByteArray& keep) {
    if (value.typeId() != QMetaType::QString || value.isNull()) {
        bindStored(statement, index, value);
        return;
    }
    const QString& text = *static_cast<const QString*>(value.constData());
    const qsizetype size = text.size();
    keep.resize(size);
    char* out = keep.data();
    const ushort* letters = text.utf16();
    qsizetype i = 0;
    for (; i < size && letters[i] < 0x80; ++i) out[i] = char(letters[i]);
    if (i < size)
        keep = text.toUtf8();
    sqlite3_bind_text(statement, index, keep.constData(), int(keep.size()), SQLITE_STATIC);
}

// A new record as CaptureNewRecord left it: the fields of the table's shape with the template's set.
struct CapturedRecord {
    const SchemaInfo* shape;
    TableCursor::Row row;
    QVector<bool> changed;
};

// After a new record was stored without reading it back: the cursor shows it, in browse state.
bool browseStored(TableCursor& cursor) {
    cursor.batch.clear();
    cursor.batchValid = false;
    cursor.hasRecord = true;
    cursor.eof = cursor.bof = false;
    cursor.changed.fill(false);
    cursor.state = DataSetState::Browse;
    cursor.notifyRecord();
    return true;
}

BulkStatements& statementsOf(TableCursor& cursor) {
    // The statements found last, kept by connection and schema: a pass asks for them once per record.
    // A connection closed meanwhile has freed them, which the weak pointer tells.
    struct Last {
        const Connection* connection = nullptr;
        QString schema;
        std::weak_ptr<void> statements;
    };
    thread_local Last last;
    if (last.connection == cursor.connection.get() && last.schema == cursor.schema) {
        if (std::shared_ptr<void> kept = last.statements.lock())
            return *std::static_pointer_cast<BulkStatements>(kept);
    }
    std::shared_ptr<void>& slot = cursor.connection->cursorShared(QStringLiteral("bulk\n") + cursor.schema);
    if (!slot)
        slot = std::make_shared<BulkStatements>();
    last.connection = cursor.connection.get();
    last.schema = cursor.schema;
    last.statements = slot;
    return *std::static_pointer_cast<BulkStatements>(slot);
}

sqlite3_stmt* insertStatement(TableCursor& cursor, const QList<int>& columns, bool skipTaken) {
    auto& cache = statementsOf(cursor).inserts;
    QByteArray set(cursor.info->columns.size() + 1, '0');
    for (int index : columns) set[index] = '1';
    set[set.size() - 1] = skipTaken ? 's' : 'r';
    auto it = cache.constFind(set);
    if (it != cache.constEnd())
        return it.value();
    const QString from = quoteName(cursor.schema) + QLatin1Char('.') + quoteName(cursor.info->tableName);
    const QString verb = skipTaken ? QStringLiteral("INSERT OR IGNORE INTO") : QStringLiteral("INSERT INTO");
    QString text;
    if (columns.isEmpty()) {
        text = QStringLiteral("%1 %2 DEFAULT VALUES").arg(verb, from);
    } else {
        QStringList names;
        QStringList params;
        for (int i = 0; i < columns.size(); ++i) {
            names << quoteName(cursor.info->columns.at(columns[i]).name);
            params << QStringLiteral("?%1").arg(i + 1);
        }
        text = QStringLiteral("%1 %2 (%3) VALUES (%4)")
                   .arg(verb, from, names.join(QStringLiteral(", ")), params.join(QStringLiteral(", ")));
    }
    sqlite3_stmt* statement = cursor.connection->statement(text, cursor.label);
    cache.insert(set, statement);
    return statement;
}

// Runs a kept insert once and resets it for the next record; its values stay bound (only those that
// differ are bound again). Raises as Post does.
void stepKeepingValues(sqlite3_stmt* statement, sqlite3* db, const QString& label) {
    struct ResetAfter {
        sqlite3_stmt* statement;
        ~ResetAfter() { sqlite3_reset(statement); }
    } resetAfter{statement};
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE)
        raiseSqlError(rc, db, label);
}

}  // namespace

QVector<QVariantList> ReadFields(Table& table, const QStringList& fieldNames) {
    QVector<QVariantList> rows;
    ReadFields(table, fieldNames, [&rows](const QVariantList& values) { rows << values; });
    return rows;
}

void ReadFields(Table& table, const QStringList& fieldNames, const std::function<void(const QVariantList&)>& each) {
    TableCursor& cursor = table.cursor();
    cursor.requireActive();
    QList<int> indexes;
    for (const QString& name : fieldNames) indexes << table.FieldByName(name).Index();
    if (cursor.server) {
        QVector<QVariantList> rows = cursor.server->readColumns(indexes);
        for (QVariantList& row : rows) {
            for (int i = 0; i < indexes.size(); ++i) row[i] = cursor.codec(indexes[i]).toCaller(row[i]);
            each(row);
        }
        return;
    }
    if (!cursor.filter.isEmpty()) {
        // A filtered cursor: its own walk applies the filter.
        for (table.First(); !table.Eof(); table.Next()) {
            QVariantList values;
            for (int index : indexes) values << table.Fields(index).AsVariant();
            each(values);
        }
        return;
    }
    QStringList columns;
    for (int index : indexes) columns << quoteName(cursor.info->columns.at(index).name);
    QStringList order;
    if (cursor.rowidKey) {
        order << QStringLiteral("rowid");
    } else {
        for (int index : cursor.info->keyColumns) order << quoteName(cursor.info->columns.at(index).name);
    }
    const QString sql =
        QStringLiteral("SELECT %1 FROM %2.%3 ORDER BY %4")
            .arg(columns.isEmpty() ? QStringLiteral("1") : columns.join(QStringLiteral(", ")), quoteName(cursor.schema),
                 quoteName(cursor.info->tableName), order.join(QStringLiteral(", ")));
    QVector<FieldCodec> codecs;
    for (int index : indexes) codecs << cursor.codec(index);
    StatementUse use(cursor.connection->statement(sql, cursor.label));
    int rc;
    while ((rc = sqlite3_step(use.get())) == SQLITE_ROW) {
        QVariantList values;
        values.reserve(indexes.size());
        for (int i = 0; i < indexes.size(); ++i) values << codecs[i].toCaller(columnStored(use.get(), i));
        each(values);
    }
    if (rc != SQLITE_DONE)
        raiseSqlError(rc, cursor.connection->db(), cursor.label);
}

RecordTemplate CaptureNewRecord(Table& table, const std::function<void()>& fill) {
    TableCursor& cursor = table.cursor();
    std::function<void(Table&)> onNewRecord = std::move(table.OnNewRecord);
    table.OnNewRecord = nullptr;
    RecordTemplate result;
    try {
        table.Insert();
        fill();
        for (int i = 0; i < cursor.changed.size(); ++i) {
            if (cursor.changed[i])
                result.values.append({i, cursor.current.value(i)});
        }
        result.captured = std::make_shared<const CapturedRecord>(
            CapturedRecord{cursor.info.get(), cursor.current, cursor.changed});
    } catch (...) {
        if (table.State() == DataSetState::Insert)
            table.Cancel();
        table.OnNewRecord = std::move(onNewRecord);
        throw;
    }
    table.Cancel();
    table.OnNewRecord = std::move(onNewRecord);
    return result;
}

void ApplyTemplate(Table& table, const RecordTemplate& values) {
    TableCursor& cursor = table.cursor();
    cursor.requireActive();
    if (cursor.state != DataSetState::Insert)
        throw EngineError(QStringLiteral("No new record of table %1 is being inserted.").arg(cursor.label));
    const auto* captured = static_cast<const CapturedRecord*>(values.captured.get());
    if (captured && captured->shape == cursor.info.get()) {
        // The captured record is taken over whole (shared until a field of it is set) instead of
        // field by field; what OnNewRecord set outside the template's fields is kept on it.
        // The marks of the fields set are merged in place: the cursor's own buffers are reused from
        // one record to the next.
        TableCursor::Row row = captured->row;
        const bool* fromCapture = captured->changed.constData();
        bool* marks = cursor.changed.data();
        cursor.setSinceTemplate.clear();
        for (int i = 0; i < cursor.changed.size(); ++i) {
            if (!fromCapture[i]) {
                if (marks[i]) {
                    row.set(i, cursor.current.value(i));
                    cursor.setSinceTemplate.append(i);
                }
            } else {
                marks[i] = true;
            }
        }
        row.key = cursor.current.key;
        cursor.current = std::move(row);
        cursor.fromTemplate = captured;
        cursor.notifyRecord();
        return;
    }
    for (const auto& value : values.values) {
        cursor.current.set(value.first, value.second);
        cursor.changed[value.first] = true;
    }
    cursor.notifyRecord();
}

bool StoreInserted(Table& table, KeyViolation onViolation) {
    TableCursor& cursor = table.cursor();
    cursor.requireActive();
    if (cursor.state != DataSetState::Insert)
        throw EngineError(QStringLiteral("No new record of table %1 is being inserted.").arg(cursor.label));
    if (cursor.cachedUpdates) {
        table.Post();
        return true;
    }
    // As in Post: an exception from BeforePost stops the store, the record stays in insert state.
    if (table.BeforePost)
        table.BeforePost(table);
    const bool skipTaken = onViolation == KeyViolation::Skip;
    if (cursor.server) {
        QList<int> set;
        for (int i = 0; i < cursor.changed.size(); ++i) {
            if (cursor.changed[i])
                set << i;
        }
        QVariantList key;
        if (cursor.server->storeNew(set, cursor.current, skipTaken, &key) == 0) {
            table.Cancel();
            return false;
        }
        table.session().state().bump(cursor.resolvedPath);
        cursor.current.key = key;
        return browseStored(cursor);
    }
    BulkStatements& statements = statementsOf(cursor);
    if (!statements.lastInsert || statements.lastSkipTaken != skipTaken || statements.lastChanged != cursor.changed) {
        QList<int> set;
        for (int i = 0; i < cursor.changed.size(); ++i) {
            if (cursor.changed[i])
                set << i;
        }
        sqlite3_stmt* statement = insertStatement(cursor, set, skipTaken);
        if (statement != statements.lastInsert) {
            sqlite3_clear_bindings(statement);
            statements.lastBound = QVector<QVariant>(set.size());
            statements.lastText = QVector<QByteArray>(set.size());
        }
        statements.lastInsert = statement;
        statements.lastColumns = set;
        statements.lastChanged = cursor.changed;
        statements.lastSkipTaken = skipTaken;
        statements.boundTemplate = nullptr;
        statements.paramOf = QVector<int>(cursor.changed.size(), -1);
        for (int i = 0; i < set.size(); ++i) statements.paramOf[set[i]] = i;
    }
    const QList<int>& columns = statements.lastColumns;
    sqlite3_stmt* statement = statements.lastInsert;
    sqlite3* db = cursor.connection->db();
    // Bound straight from the record buffer: a bulk pass stores thousands of records this way. The
    // statement keeps its values between runs (it is reset, its bindings are not cleared), so only
    // the fields that differ from the record stored before are bound.
    auto insert = [&] {
        QVariant* bound = statements.lastBound.data();
        QByteArray* texts = statements.lastText.data();
        auto bindOne = [&](int i) {
            const QVariant& value = cursor.current.value(columns[i]);
            if (sameStored(value, bound[i]))
                return;
            bindKept(statement, i + 1, value, texts[i]);
            bound[i] = value;
        };
        if (cursor.fromTemplate && cursor.fromTemplate == statements.boundTemplate) {
            // Taken from the template whose values are bound: only the fields bound apart from it for
            // the record before and those set on this one can differ.
            for (int i : std::as_const(statements.boundApart)) bindOne(i);
            statements.boundApart.clear();
            for (int field : std::as_const(cursor.setSinceTemplate)) {
                const int i = statements.paramOf.at(field);
                if (i >= 0 && !statements.boundApart.contains(i)) {
                    bindOne(i);
                    statements.boundApart.append(i);
                }
            }
        } else {
            for (int i = 0; i < columns.size(); ++i) bindOne(i);
            statements.boundTemplate = cursor.fromTemplate;
            statements.boundApart.clear();
            for (int field : std::as_const(cursor.setSinceTemplate)) {
                const int i = statements.paramOf.at(field);
                if (i >= 0 && !statements.boundApart.contains(i))
                    statements.boundApart.append(i);
            }
        }
        stepKeepingValues(statement, db, cursor.label);
        return sqlite3_changes(db);
    };
    int changes = 0;
    if (sqlite3_get_autocommit(db)) {
        Transaction own(table);
        changes = insert();
        own.Commit();
    } else {
        changes = insert();
    }
    if (changes == 0) {
        // Passed over: back to the record that was current before Insert.
        table.Cancel();
        return false;
    }
    table.session().state().bump(cursor.resolvedPath);
    // The new record is current as it was written; nothing is read back. The records read ahead
    // belong to the old position.
    if (cursor.rowidKey) {
        cursor.current.key = QVariantList{QVariant(qlonglong(sqlite3_last_insert_rowid(cursor.connection->db())))};
    } else {
        QVariantList key;
        key.reserve(cursor.info->keyColumns.size());
        for (int index : cursor.info->keyColumns) key << cursor.current.value(index);
        cursor.current.key = std::move(key);
    }
    return browseStored(cursor);
}

namespace {

// Which DirectInsert bound each kept statement last: another one with the same fields on the same
// connection finds the statement holding its values, not its own, and binds every value again. Never
// freed: a DirectInsert held by a static object (the journal's) is destroyed at exit, after the
// thread's own objects.
QHash<const void*, const DirectInsert*>& lastBinders() {
    thread_local auto* binders = new QHash<const void*, const DirectInsert*>();
    return *binders;
}

// The statement and the DirectInsert of the last Store: an object that stores again on the same
// statement is still its binder (lastBinders says so) without looking it up. Cleared by that object's
// destructor.
struct LastStore {
    const void* statement = nullptr;
    const DirectInsert* binder = nullptr;
};
thread_local LastStore t_lastStore;

}  // namespace

DirectInsert::DirectInsert(Table& table, const QStringList& fieldNames)
    : m_table(table), m_values(fieldNames.size()) {
    table.cursor().requireActive();
    m_fields.reserve(fieldNames.size());
    for (const QString& name : fieldNames) m_fields << table.FieldByName(name).Index();
}

DirectInsert::~DirectInsert() {
    if (t_lastStore.binder == this)
        t_lastStore = LastStore();
    auto& binders = lastBinders();
    for (auto it = binders.begin(); it != binders.end();) {
        if (it.value() == this)
            it = binders.erase(it);
        else
            ++it;
    }
}

void DirectInsert::SetString(int slot, const QString& value) {
    m_values[slot] = m_table.cursor().codec(m_fields.at(slot)).fromString(value);
}

void DirectInsert::SetInteger(int slot, qint64 value) {
    m_values[slot] = m_table.cursor().codec(m_fields.at(slot)).fromInteger(value);
}

void DirectInsert::SetDateTime(int slot, double days) {
    m_values[slot] = m_table.cursor().codec(m_fields.at(slot)).fromDays(days);
}

void DirectInsert::Clear(int slot) {
    m_values[slot] = QVariant();
}

void DirectInsert::Store() {
    TableCursor& cursor = m_table.cursor();
    cursor.requireActive();
    if (cursor.server) {
        // On a database server the record goes through the cursor's own new record, as a bulk
        // pass's inserts there do (their answers may be read later, with the group's).
        m_table.Append();
        try {
            for (int i = 0; i < m_fields.size(); ++i) cursor.setValue(m_fields[i], m_values[i]);
            StoreInserted(m_table);
        } catch (...) {
            if (cursor.state == DataSetState::Insert)
                m_table.Cancel();
            throw;
        }
        return;
    }
    // The statement is prepared once per connection and schema: the journal's table moves to the
    // connection of each table it reports on.
    auto* statement = static_cast<sqlite3_stmt*>(m_statement);
    if (!statement || m_connection.lock() != cursor.connection || m_schema != cursor.schema) {
        const QString from = quoteName(cursor.schema) + QLatin1Char('.') + quoteName(cursor.info->tableName);
        QStringList names;
        QStringList params;
        for (int i = 0; i < m_fields.size(); ++i) {
            names << quoteName(cursor.info->columns.at(m_fields[i]).name);
            params << QStringLiteral("?%1").arg(i + 1);
        }
        statement = cursor.connection->statement(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                                     .arg(from, names.join(QStringLiteral(", ")),
                                                          params.join(QStringLiteral(", "))),
                                                 cursor.label);
        m_statement = statement;
        m_connection = cursor.connection;
        m_schema = cursor.schema;
        m_boundValid = false;
    }
    // The statement is reset after each run without clearing its values: only the values that differ
    // from those this object bound last are bound again.
    const bool bindsHere = m_boundValid && ((t_lastStore.statement == statement && t_lastStore.binder == this) ||
                                            lastBinders().value(statement) == this);
    if (!bindsHere) {
        m_bound = QVector<QVariant>(m_values.size());
        m_boundText = QVector<QByteArray>(m_values.size());
        for (int i = 0; i < m_values.size(); ++i) {
            bindKept(statement, i + 1, m_values[i], m_boundText[i]);
            m_bound[i] = m_values[i];
        }
        lastBinders()[statement] = this;
        m_boundValid = true;
    } else {
        for (int i = 0; i < m_values.size(); ++i) {
            if (sameStored(m_values[i], m_bound[i]))
                continue;
            bindKept(statement, i + 1, m_values[i], m_boundText[i]);
            m_bound[i] = m_values[i];
        }
    }
    t_lastStore = LastStore{statement, this};
    sqlite3* db = cursor.connection->db();
    auto insert = [&] { stepKeepingValues(statement, db, cursor.label); };
    if (sqlite3_get_autocommit(db)) {
        Transaction own(m_table);
        insert();
        own.Commit();
    } else {
        insert();
    }
    m_table.session().state().bump(cursor.resolvedPath);
}

}  // namespace tables
