#include "EngineError.h"
#include "ServerCursor.h"
#include "SessionState.h"
#include "Table.h"
#include "TableCursor.h"

namespace tables {

// The outer Transaction on a connection runs BEGIN IMMEDIATE ... COMMIT (on a database server: BEGIN ...
// COMMIT of the session's connection); one started while another is open on the same connection joins
// it as a savepoint, so that its own rollback undoes only its part and the outer commit stores
// everything. The connection knows whether the transaction is still alive: after a failed statement it
// refuses further writes and the commit raises.
struct Transaction::Impl {
    std::shared_ptr<Connection> connection;
    std::shared_ptr<ServerConnection> server;
    SessionState* state = nullptr;
    QString label;
    bool nested = false;
    bool finished = false;

    bool inTransaction() const { return server ? server->inTransaction() : connection->inTransaction(); }
    // Records that cursors read ahead may hold what was just undone.
    void undone() {
        if (server)
            state->bumpServer(server->alias().alias);
        else
            state->bumpAll(*connection);
    }
};

Transaction::Transaction(Table& table) : m_impl(std::make_unique<Impl>()) {
    TableCursor& cursor = table.cursor();
    cursor.requireActive();
    m_impl->connection = cursor.connection;
    if (cursor.server)
        m_impl->server = cursor.server->server();
    m_impl->state = &table.session().state();
    m_impl->label = cursor.label;
    m_impl->nested = m_impl->inTransaction();
    if (m_impl->server) {
        if (m_impl->nested)
            m_impl->server->pushSavepoint(m_impl->label);
        else
            m_impl->server->beginTransaction(m_impl->label);
    } else if (m_impl->nested) {
        m_impl->connection->pushSavepoint(m_impl->label);
    } else {
        m_impl->connection->beginTransaction(m_impl->label);
    }
}

Transaction::~Transaction() {
    if (m_impl->finished)
        return;
    if (m_impl->server) {
        if (m_impl->nested)
            m_impl->server->rollbackSavepoint();
        else
            m_impl->server->rollbackTransaction();
    } else if (m_impl->nested) {
        m_impl->connection->rollbackSavepoint();
    } else {
        m_impl->connection->rollbackTransaction();
    }
    m_impl->undone();
}

void Transaction::Commit() {
    if (m_impl->finished)
        return;
    try {
        if (m_impl->server) {
            if (m_impl->nested)
                m_impl->server->releaseSavepoint(m_impl->label);
            else
                m_impl->server->commitTransaction(m_impl->label);
        } else if (m_impl->nested) {
            m_impl->connection->releaseSavepoint(m_impl->label);
        } else {
            m_impl->connection->commitTransaction(m_impl->label);
        }
    } catch (...) {
        if (!m_impl->inTransaction()) {
            // Rolled back already (an aborted transaction): nothing is left for the destructor.
            m_impl->finished = true;
            m_impl->undone();
        }
        throw;
    }
    m_impl->finished = true;
}

}  // namespace tables
