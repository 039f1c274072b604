// Editing through a cursor: record locks, the record buffer's states, writes, and filters.
#include "TableCursor.h"

#include <sqlcipher/sqlite3.h>

#include "EngineError.h"
#include "ServerCursor.h"
#include "SessionState.h"

namespace tables {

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
    if (!recordLocked)
        return;
    recordLocked = false;
    if (lock || server)
        unlockRecord(lockedHash);
}

int TableCursor::write(sqlite3_stmt* st, const Connection::Binds& binds) {
    // Outside a Transaction each write is its own short transaction; inside one it just runs.
    return connection->runWrite(st, binds, label);
}

void TableCursor::edit() {
    requireActive();
    if (state == DataSetState::Edit || state == DataSetState::Insert)
        return;
    if (!hasRecord) {
        insert();  // as the host's table layer does: editing an empty table starts a new record
        return;
    }
    if (!cachedUpdates) {
        const quint64 hash = keyHash(current.key);
        lockRecord(hash);
        // The record is read again as the file holds it now, unless nobody can have changed it since
        // it was read: a pass over a table held exclusively edits the records as its walk read them,
        // and a field the walk left out is read when it is first asked for (fillEdited).
        if (!currentUnchanged()) {
            std::vector<Row> rows;
            try {
                rows = fetchQuery(Query::Equal, &current.key);
            } catch (...) {
                unlockRecord(hash);
                throw;
            }
            if (rows.empty()) {
                unlockRecord(hash);
                throw EngineError(QStringLiteral("The record of table %1 was deleted by another user.").arg(label));
            }
            current = std::move(rows[0]);
        }
        recordLocked = true;
        lockedHash = hash;
    } else if (!current.whole()) {
        fillCurrent();  // edits stay in this buffer: every field of it must be there
    }
    original = current;
    changed.fill(false);
    state = DataSetState::Edit;
    notifyRecord();
}

bool TableCursor::currentUnchanged() const {
    // Another session cannot open a table held exclusively, and every write of this session moves the
    // file's version: records read at the current version (the current one and those read ahead with
    // it, or the one this cursor just stored) are what the file holds.
    return openedExclusive && !server && hasRecord && !current.stale && batchValid &&
           batchVersion == m_state.version(resolvedPath);
}

void TableCursor::fillEdited() {
    std::vector<Row> rows = fetchQuery(Query::Equal, &current.key);
    if (rows.empty())
        throw EngineError(QStringLiteral("The record of table %1 was deleted by another user.").arg(label));
    Row whole = std::move(rows[0]);
    original = whole;
    for (int i = 0; i < changed.size(); ++i) {
        if (changed[i])
            whole.set(i, current.value(i));
    }
    whole.key = current.key;
    current = std::move(whole);
}

void TableCursor::insert() {
    requireActive();
    checkBrowseMode();
    saved = current;
    savedHasRecord = hasRecord;
    savedEof = eof;
    savedBof = bof;
    current = Row::blank(int(info->columns.size()));
    changed.fill(false);
    fromTemplate = nullptr;
    setSinceTemplate.clear();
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
    if (state != DataSetState::Edit && state != DataSetState::Insert)
        return;
    // An exception from BeforePost stops the post: nothing is written and the state stays.
    if (m_table.BeforePost)
        m_table.BeforePost(m_table);
    if (cachedUpdates) {
        // Kept in the buffer only, never written back.
        if (state == DataSetState::Insert) {
            if (rowidKey)
                current.key = saved.key;
            else
                current.key = keyOf(current);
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
        if (changed[i])
            columns << i;
    }
    const quint64 before = m_state.version(resolvedPath);
    if (state == DataSetState::Insert) {
        QVariantList newKey;
        if (server) {
            newKey = server->insert(columns, current);
        } else {
            sqlite3_stmt* st = writeStatement(true, columns);
            Connection::Binds binds;
            for (int i = 0; i < columns.size(); ++i) binds.append({kSetParam + i, current.value(columns[i])});
            write(st, binds);
            newKey = rowidKey ? QVariantList{QVariant(qlonglong(sqlite3_last_insert_rowid(connection->db())))}
                              : keyOf(current);
        }
        m_state.bump(resolvedPath);
        state = DataSetState::Browse;
        changed.fill(false);
        // The posted record becomes current; it is read back as stored (defaults filled in) only when
        // one of its fields is read, so appends that nobody reads cost no read.
        current.key = newKey;
        current.stale = true;
        hasRecord = true;
        eof = bof = false;
        batch.clear();
        batchValid = false;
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
    int written;
    if (server) {
        written = server->update(current.key, columns, current);
    } else {
        sqlite3_stmt* st = writeStatement(false, columns);
        Connection::Binds binds;
        for (int i = 0; i < current.key.size(); ++i) binds.append({i + 1, current.key.at(i)});
        for (int i = 0; i < columns.size(); ++i) binds.append({kSetParam + i, current.value(columns[i])});
        written = write(st, binds);
    }
    if (written == 0)
        throw EngineError(QStringLiteral("The record of table %1 was deleted by another user.").arg(label));
    const quint64 after = m_state.bump(resolvedPath);
    releaseRecordLock();
    state = DataSetState::Browse;
    changed.fill(false);
    const QVariantList newKey = rowidKey ? current.key : keyOf(current);
    if (newKey == current.key) {
        // Only this record changed: the records read ahead are still what the file holds.
        if (batchValid && batchVersion == before)
            batchVersion = after;
    } else {
        positionOn(newKey);
    }
    notifyRecord();
}

void TableCursor::cancel() {
    if (state == DataSetState::Edit) {
        current = original;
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
    if (state == DataSetState::Edit)
        cancel();
    if (!hasRecord)
        throw EngineError(QStringLiteral("Table %1 holds no record to delete.").arg(label));
    const quint64 before = m_state.version(resolvedPath);
    const QVariantList key = current.key;
    if (!cachedUpdates) {
        // The record lock keeps the record of another session's Edit from vanishing under it.
        const quint64 hash = keyHash(key);
        lockRecord(hash);
        try {
            if (server) {
                server->remove(key);
            } else {
                Connection::Binds binds;
                for (int i = 0; i < key.size(); ++i) binds.append({i + 1, key.at(i)});
                write(statement(Query::Delete), binds);
            }
        } catch (...) {
            unlockRecord(hash);
            throw;
        }
        unlockRecord(hash);
        const quint64 after = m_state.bump(resolvedPath);
        if (batchValid && batchVersion == before)
            batchVersion = after;
    }
    // The following record becomes current; the new last one when the last was deleted.
    if (batchValid && batchVersion == m_state.version(resolvedPath) && batchPos + 1 < int(batch.size())) {
        current = std::move(batch[++batchPos]);
        eof = bof = false;
    } else {
        std::vector<Row> rows = fetchFollowing(key);
        if (!rows.empty()) {
            takeBatch(std::move(rows));
            eof = bof = false;
        } else {
            lastOrEmpty();
        }
    }
    notifyRecord();
}

const QVariant& TableCursor::storedValue(int index) {
    if (!askedAll && index < asked.size() && asked[index] != '1') {
        asked[index] = '1';  // the batches read from now on carry it
        askedAll = !asked.contains('0');
    }
    if (state == DataSetState::Browse) {
        if (current.stale) {
            current.stale = false;
            positionOn(current.key);
        } else if (!current.holds(index)) {
            fillCurrent();
        }
    } else if (state == DataSetState::Edit && !current.holds(index)) {
        fillEdited();
    }
    return current.value(index);
}

void TableCursor::setValue(int index, const QVariant& stored) {
    if (state != DataSetState::Edit && state != DataSetState::Insert) {
        if (!active)
            requireActive();
        throw EngineError(QStringLiteral("Field %1 of table %2 cannot be changed: the table is not in edit or "
                                         "insert mode.")
                              .arg(info->columns.at(index).name, label));
    }
    current.set(index, stored);
    changed[index] = true;
    if (fromTemplate)
        setSinceTemplate.append(index);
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
    if (!active || !hadFilter)
        return;
    checkBrowseMode();
    filter.clear();
    buildSql();
    first();
}

}  // namespace tables
