#include "TableCursor.h"

#include <sqlcipher/sqlite3.h>
#include <algorithm>
#include <atomic>

#include "EngineError.h"
#include "ServerCursor.h"
#include "SessionState.h"

namespace tables {

TableCursor::TableCursor(Table& table, Session& session) : m_table(table), m_state(session.state()) {}

TableCursor::~TableCursor() = default;

void TableCursor::requireActive() const {
    if (!active) {
        const QString name = label.isEmpty() ? tableName : label;
        throw EngineError(QStringLiteral("Table %1 is not open.").arg(name));
    }
}

void TableCursor::notifyRecord() {
    if (controlsDisabled > 0)
        return;
    const QList<TableObserver*> copy = observers;
    for (TableObserver* observer : copy) {
        if (observers.contains(observer))
            observer->recordChanged(m_table);
    }
}

void TableCursor::notifyField(int index) {
    if (controlsDisabled > 0)
        return;
    const QList<TableObserver*> copy = observers;
    for (TableObserver* observer : copy) {
        if (observers.contains(observer))
            observer->fieldChanged(m_table, index);
    }
}

FieldCodec TableCursor::codec(int index) const {
    const auto& column = info->columns.at(index);
    return FieldCodec{column.type, column.size, column.name, label};
}

// ---------------------------------------------------------------------------------------------------
// Opening and closing

void TableCursor::open() {
    if (active)
        return;
    if (m_state.onServer(databaseName)) {
        openOnServer(databaseName);
        return;
    }
    QString name;
    const QString path = m_state.resolveTable(databaseName, tableName, &name);
    if (host) {
        if (&host->session().state() != &m_state)
            throw EngineError(
                QStringLiteral("Table %1 cannot be opened through a table of another session.").arg(name));
        if (!host->Active())
            throw EngineError(
                QStringLiteral("Table %1 cannot be opened: the table it is opened with is not open.").arg(name));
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
        conn->addLockFile(lockFile);
        if (exclusive) {
            conn->addExclusive(schemaName, name);
            exclusiveMode = true;
        }
    } catch (...) {
        if (exclusiveMode)
            conn->removeExclusive(schemaName);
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
    startBrowsing();
}

void TableCursor::openOnServer(const QString& alias) {
    if (host && !host->cursor().server)
        throw EngineError(QStringLiteral("Table %1 cannot be opened with a table of a shared directory.").arg(tableName));
    std::shared_ptr<ServerConnection> connectionToServer = m_state.serverFor(alias);
    // NAME.DB is the table lower(NAME) of the alias's schema.
    QString name = tableName.trimmed();
    if (name.endsWith(QLatin1String(".db"), Qt::CaseInsensitive))
        name.chop(3);
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        throw EngineError(QStringLiteral("No table name was given."));
    // Messages name it as the host's table file: upper case, with ".DB".
    const QString tableLabel = name.toUpper() + QStringLiteral(".DB");
    auto side = std::make_unique<ServerCursor>(connectionToServer, name.toLower(), tableLabel);
    side->acquire(exclusive);
    resolvedPath = QStringLiteral("server:%1:%2").arg(alias.trimmed().toUpper(), name.toLower());
    openedExclusive = exclusive;
    label = tableLabel;
    info = side->info();
    server = std::move(side);
    rowidKey = server->keyless();
    startBrowsing();
}

// The fields of the table just opened (info), then its first record; an open that cannot read it is
// closed again.
void TableCursor::startBrowsing() {
    fields.clear();
    fieldIndex = info->byLowerName;
    fieldAsNamed.clear();
    for (int i = 0; i < info->columns.size(); ++i) {
        const auto& column = info->columns.at(i);
        fields.push_back(std::make_unique<Field>(&m_table, i, column.name, column.type, column.size));
    }
    changed = QVector<bool>(info->columns.size(), false);
    asked = QByteArray(info->columns.size(), '0');
    for (int index : info->keyColumns) asked[index] = '1';
    askedAll = !asked.contains('0');
    resolveWindowFields();
    static std::atomic<quint64> opens{0};
    openSerial = ++opens;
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
    if (!active)
        return;
    if (state == DataSetState::Edit || state == DataSetState::Insert) {
        releaseRecordLock();
        state = DataSetState::Browse;
    }
    releaseRecordLock();
    if (server) {
        server->release(openedExclusive);
        server.reset();
    } else {
        if (openedExclusive)
            connection->removeExclusive(schema);
        lock->release(openedExclusive);
    }
    lock.reset();
    connection.reset();
    fields.clear();
    fieldIndex.clear();
    fieldAsNamed.clear();
    info.reset();
    m_sql.reset();
    batch.clear();
    batchValid = false;
    asked.clear();
    askedAll = false;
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
    current = Row::blank(int(info->columns.size()));
    hasRecord = false;
    eof = bof = true;
}

void TableCursor::lastOrEmpty() {
    std::vector<Row> rows = fetchQuery(Query::Last, nullptr);
    if (rows.empty()) {
        clearCurrent();
        return;
    }
    takeBatch(std::move(rows));
    eof = bof = false;
}

void TableCursor::positionOn(const QVariantList& key) {
    std::vector<Row> rows = fetchQuery(Query::Equal, &key);
    if (rows.empty())
        rows = fetchQuery(Query::From, &key);  // gone already: the following one
    if (rows.empty()) {
        lastOrEmpty();
        return;
    }
    takeBatch(std::move(rows));
    eof = bof = false;
}

void TableCursor::fillCurrent() {
    // The record as the file holds it now, as for a record stored and not read back yet: gone
    // meanwhile, the following one becomes current.
    positionOn(current.key);
}

void TableCursor::checkBrowseMode() {
    if (state != DataSetState::Edit && state != DataSetState::Insert)
        return;
    if (changed.contains(true))
        post();
    else
        cancel();
}

// With a grid bound that shows records around the current one, the move to either end reads them
// with the current record in its one statement, and the grid takes them while it is told of the move
// (TakeMoveWindow) instead of reading them with a statement of its own: each statement of a shared
// table is a read transaction of its own (the file's shared lock taken and given back, the look for a
// hot journal). The window is handed out only during that notice, so a grid that reads later (its
// controls were disabled) reads the file as it is then.
struct TableCursor::MoveWindowNotice {
    TableCursor& cursor;
    ~MoveWindowNotice() {
        cursor.moveWindowValid = false;
        if (cursor.grid)
            cursor.grid->rows.clear();
    }
};

void TableCursor::resolveWindowFields() {
    if (!grid)
        return;
    grid->fields.clear();
    if (!info)
        return;
    for (const QString& name : std::as_const(grid->fieldNames)) {
        const int index = fieldIndex.value(name.trimmed().toLower(), -1);
        if (index >= 0)
            grid->fields.append(index);
    }
}

void TableCursor::keepMoveWindow(KeyedRows&& rows, int at, bool fromStart, bool toEnd) {
    if (!grid)
        grid = std::make_unique<GridWindow>();
    grid->rows = std::move(rows);
    moveWindowAt = at;
    moveWindowFromStart = fromStart;
    moveWindowToEnd = toEnd;
    moveWindowVersion = m_state.version(resolvedPath);
    moveWindowValid = controlsDisabled == 0;
}

// A move to either end with a grid's window: the record moved to becomes current (the only one the
// cursor keeps) and the grid's rows go into window. False, the table showing no record, when none is there.
bool TableCursor::readMoveWindow(Query query, int count, KeyedRows& window) {
    std::vector<Row> rows;
    rows.swap(batch);  // its storage, kept for the next batch
    rows.clear();
    batchValid = false;
    fetchWindow(query, count, 1, rows, window);
    if (rows.empty()) {
        clearCurrent();
        return false;
    }
    takeBatch(std::move(rows));
    return true;
}

void TableCursor::first() {
    requireActive();
    checkBrowseMode();
    MoveWindowNotice notice{*this};
    const int count = windowAfter;
    if (count > 1 && !server) {
        // The cursor keeps the first record only, as the grid's window holds the others: packing
        // them as a walk's first batch too cost a jump more than a walk from here gains, which reads
        // its batches from the following record as any walk does.
        KeyedRows window;
        if (readMoveWindow(Query::FirstRows, count, window)) {
            const bool toEnd = window.size() < count;
            keepMoveWindow(std::move(window), 0, true, toEnd);
            eof = false;
            bof = true;
        }
        notifyRecord();
        return;
    }
    std::vector<Row> rows = fetchQuery(Query::First, nullptr);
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
    if (eof)
        return;
    bof = false;
    if (batchValid && batchVersion == m_state.version(resolvedPath) && batchPos + 1 < int(batch.size())) {
        current = std::move(batch[++batchPos]);
    } else {
        std::vector<Row> rows = fetchFollowing(current.key);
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
    MoveWindowNotice notice{*this};
    const int count = windowBefore + 1;
    if (count > 1 && !server) {
        // The last records, nearest to the end first: the current record (the only one the cursor
        // keeps) and those before it, which only the grid shows.
        KeyedRows window;
        if (readMoveWindow(Query::LastRows, count, window)) {
            const bool fromStart = window.size() < count;
            window.reverse(0, window.size());
            const int at = window.size() - 1;
            eof = bof = false;
            keepMoveWindow(std::move(window), at, fromStart, true);
        }
        notifyRecord();
        return;
    }
    lastOrEmpty();
    notifyRecord();
}

QVariantList TableCursor::searchKey(const QVariantList& keyValues) {
    if (rowidKey)
        throw EngineError(QStringLiteral("Table %1 has no primary key to search.").arg(label));
    if (keyValues.isEmpty() || keyValues.size() > info->keyColumns.size())
        throw EngineError(QStringLiteral("Table %1 has %2 key fields; %3 values were given to search for.")
                              .arg(label)
                              .arg(info->keyColumns.size())
                              .arg(keyValues.size()));
    QVariantList key;
    for (int i = 0; i < keyValues.size(); ++i) key << codec(info->keyColumns[i]).fromCaller(keyValues[i], false);
    return key;
}

bool TableCursor::findKey(const QVariantList& keyValues) {
    requireActive();
    checkBrowseMode();
    const QVariantList key = searchKey(keyValues);
    std::vector<Row> rows =
        server ? server->find(key) : fetch(connection->statement(m_sql->findSql.value(int(key.size())), label), &key);
    if (rows.empty())
        return false;
    takeBatch(std::move(rows));
    eof = bof = false;
    notifyRecord();
    return true;
}

bool TableCursor::hasKey(const QVariantList& keyValues) {
    requireActive();
    const QVariantList key = searchKey(keyValues);
    if (server)
        return server->hasKey(key);
    StatementUse use(connection->statement(m_sql->hasKeySql.value(int(key.size())), label));
    for (int i = 0; i < key.size(); ++i) bindStored(use.get(), i + 1, key.at(i));
    bindFilter(use.get());
    const int rc = sqlite3_step(use.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        connection->fail(rc, label);
    return rc == SQLITE_ROW;
}

void TableCursor::refresh() {
    requireActive();
    checkBrowseMode();
    if (!hasRecord) {
        first();
        return;
    }
    std::vector<Row> rows = fetchQuery(Query::From, &current.key);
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
    return int(countQuery(Query::Count, nullptr));
}

bool TableCursor::isEmpty() {
    if (!active)
        return true;
    if (server)
        return !server->exists();
    StatementUse use(statement(Query::Exists));
    bindFilter(use.get());
    const int rc = sqlite3_step(use.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        connection->fail(rc, label);
    return rc == SQLITE_DONE;
}

int TableCursor::recNo() {
    requireActive();
    if (!hasRecord || state == DataSetState::Insert)
        return -1;
    return int(countQuery(Query::Below, &current.key));
}

void TableCursor::moveTo(int position) {
    requireActive();
    checkBrowseMode();
    std::vector<Row> rows = fetchQuery(Query::Offset, nullptr, kBatchSize, qMax(0, position));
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
    if (count <= 0)
        return result;
    for (int index : fieldIndexes) {
        if (index < 0 || index >= info->columns.size())
            throw EngineError(QStringLiteral("Table %1 has no field number %2.").arg(label).arg(index));
    }
    const std::vector<Row> rows = fetchQuery(Query::Offset, nullptr, count, qMax(0, firstRecord));
    result.reserve(int(rows.size()));
    for (const Row& row : rows) {
        QVariantList values;
        for (int index : fieldIndexes) values << codec(index).toCaller(row.value(index));
        result << values;
    }
    return result;
}

}  // namespace tables
