#include <sqlcipher/sqlite3.h>

#include "EngineError.h"
#include "SessionState.h"
#include "Table.h"
#include "TableCursor.h"

namespace tables {

// The outer Transaction on a connection runs BEGIN IMMEDIATE ... COMMIT; one started while another
// is open on the same connection joins it as a savepoint, so that its own rollback undoes only its
// part and the outer commit stores everything.
struct Transaction::Impl {
    std::shared_ptr<Connection> connection;
    SessionState* state = nullptr;
    QString label;
    QByteArray savepoint;  // empty for the outer transaction
    bool finished = false;
};

Transaction::Transaction(Table& table) : m_impl(std::make_unique<Impl>()) {
    TableCursor& cursor = table.cursor();
    cursor.requireActive();
    m_impl->connection = cursor.connection;
    m_impl->state = &table.session().state();
    m_impl->label = cursor.label;
    sqlite3* db = m_impl->connection->db();
    if (sqlite3_get_autocommit(db))
        m_impl->connection->beginTransaction(m_impl->label);
    else
        m_impl->savepoint = m_impl->connection->pushSavepoint(m_impl->label);
}

Transaction::~Transaction() {
    if (m_impl->finished)
        return;
    sqlite3* db = m_impl->connection->db();
    if (m_impl->savepoint.isEmpty()) {
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_impl->connection->endTransaction();
    } else {
        sqlite3_exec(db, ("ROLLBACK TO " + m_impl->savepoint + "; RELEASE " + m_impl->savepoint).constData(), nullptr,
                     nullptr, nullptr);
        m_impl->connection->popSavepoint(true);
    }
    // Records that cursors read ahead may hold what was just undone.
    m_impl->state->bumpAll(*m_impl->connection);
}

void Transaction::Commit() {
    if (m_impl->finished)
        return;
    if (m_impl->savepoint.isEmpty()) {
        m_impl->connection->exec("COMMIT", m_impl->label);
        m_impl->connection->endTransaction();
    } else {
        m_impl->connection->exec(("RELEASE " + m_impl->savepoint).constData(), m_impl->label);
        m_impl->connection->popSavepoint(false);
    }
    m_impl->finished = true;
}

}  // namespace tables
