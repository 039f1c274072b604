#include "ServerMove.h"

#include <sqlcipher/sqlite3.h>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include "Connection.h"
#include "EngineError.h"
#include "ServerConnection.h"
#include "ServerCursor.h"
#include "SessionState.h"
#include "Table.h"
#include "TableChecksum.h"
#include "TableCursor.h"

namespace tables {

namespace {

// What COPY is handed at a time: large enough that the round trips do not count, small enough that a
// table of a million records never sits in memory.
constexpr int kChunkBytes = 1 << 20;

QString serverNameOf(const QString& fileName) {
    return fileName.section(QLatin1Char('.'), 0, 0).toLower();
}

[[noreturn]] void raiseStopped() {
    throw EngineError(QStringLiteral("The move was interrupted. Nothing was stored on the database server."));
}

QString quotedColumns(const SchemaInfo& info) {
    QStringList names;
    for (const auto& column : info.columns) names << quoteName(column.name);
    return names.join(QStringLiteral(", "));
}

// The records of a held table file in the order the server gets them: by key, or in the order they were
// added (rowid) for a table without one, which the server's identity column then keeps.
QString selectInFileOrder(const TableCursor& cursor) {
    const SchemaInfo& info = *cursor.info;
    QStringList order;
    for (int index : info.keyColumns) order << quoteName(info.columns.at(index).name);
    return QStringLiteral("SELECT %1 FROM %2.%3 ORDER BY %4")
        .arg(quotedColumns(info), quoteName(cursor.schema), quoteName(info.tableName),
             order.isEmpty() ? QStringLiteral("rowid") : order.join(QStringLiteral(", ")));
}

// The table as the engine's server side keeps a table file: the same fields under the same names and
// types as it maps them, the same key; a keyless table keeps the order its records were added in an
// identity column that is no field.
QString createStatement(const QString& target, const SchemaInfo& info) {
    QStringList columns;
    for (const auto& column : info.columns)
        columns << quoteName(column.name) + QLatin1Char(' ') + ServerColumnType(column.type, column.size);
    QStringList key;
    for (int index : info.keyColumns) key << quoteName(info.columns.at(index).name);
    if (key.isEmpty())
        columns << quoteName(QString::fromLatin1(kServerRowColumn)) +
                       QStringLiteral(" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
    else
        columns << QStringLiteral("PRIMARY KEY (%1)").arg(key.join(QStringLiteral(", ")));
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(target, columns.join(QStringLiteral(", ")));
}

// Whether the engine reads the server's table with the fields and key of the file (an alpha field
// without a width has one of 1 there; a field of a type the engine does not know is text).
bool sameShape(const SchemaInfo& served, const SchemaInfo& file) {
    if (served.columns.size() != file.columns.size() || served.keyColumns != file.keyColumns)
        return false;
    for (int i = 0; i < file.columns.size(); ++i) {
        const auto& a = served.columns[i];
        const auto& b = file.columns[i];
        if (a.name != b.name || (a.type != b.type && b.type != FieldType::Unknown) ||
            (a.type == FieldType::Alpha && a.size != qMax(b.size, 1)))
            return false;
    }
    return true;
}

// Sends the records of a held table file into the server's table with COPY, a chunk at a time, and
// returns their checksum.
TableChecksum sendRecords(ServerConnection& server, const TableCursor& cursor, const QString& target,
                          const std::function<bool()>& stopRequested) {
    const SchemaInfo& info = *cursor.info;
    const bool keyless = info.keyColumns.isEmpty();
    const int fields = int(info.columns.size());
    StatementUse use(cursor.connection->statement(selectInFileOrder(cursor), cursor.label));
    TableChecksum sum;
    bool done = false;
    server.copyIn(
        QStringLiteral("COPY %1 (%2) FROM STDIN").arg(target, quotedColumns(info)),
        [&](QByteArray& chunk) {
            if (stopRequested && stopRequested())
                raiseStopped();
            while (!done && chunk.size() < kChunkBytes) {
                const int rc = sqlite3_step(use.get());
                if (rc == SQLITE_DONE) {
                    done = true;
                    break;
                }
                if (rc != SQLITE_ROW)
                    raiseSqlError(rc, cursor.connection->db(), cursor.label);
                sum.beginRecord(keyless ? sum.records() : -1);
                for (int i = 0; i < fields; ++i) {
                    const QVariant value = columnStored(use.get(), i);
                    sum.addValue(info.columns[i].type, value);
                    if (i > 0)
                        chunk += '\t';
                    AppendCopyField(chunk, ServerText(info.columns[i].type, value));
                }
                chunk += '\n';
                sum.endRecord();
            }
            return !chunk.isEmpty();
        },
        cursor.label);
    return sum;
}

// Reads the server's table back as the engine will read it (its values through the server's mapping
// into the stored form) and returns their checksum, canonical by the file's field types.
TableChecksum readBack(ServerConnection& server, const SchemaInfo& served, const SchemaInfo& file,
                       const QString& target, const QString& label) {
    const bool keyless = file.keyColumns.isEmpty();
    const int fields = int(file.columns.size());
    TableChecksum sum;
    QVector<CopyField> values;
    server.copyOut(
        QStringLiteral("COPY (SELECT %1 FROM %2%3) TO STDOUT")
            .arg(quotedColumns(file), target,
                 keyless ? QStringLiteral(" ORDER BY ") + quoteName(QString::fromLatin1(kServerRowColumn)) : QString()),
        [&](const char* line, int size) {
            ReadCopyLine(line, size, values);
            sum.beginRecord(keyless ? sum.records() : -1);
            for (int i = 0; i < fields; ++i) {
                const bool none = i >= values.size() || values[i].isNull;
                sum.addValue(file.columns[i].type,
                             none ? QVariant() : StoredOfServer(served.columns[i].type, values[i].text));
            }
            sum.endRecord();
        },
        label);
    return sum;
}

}  // namespace

ServerMove::ServerMove(Session& session, const QString& alias, const AliasSettings& target)
    : m_session(session), m_alias(alias), m_target(target) {}

ServerMove::~ServerMove() {
    if (m_server && !m_committed)
        m_server->rollbackTransaction();
    m_tables.clear();
}

QStringList ServerMove::TableFiles() {
    if (!m_files.isEmpty())
        return m_files;
    if (m_session.OnServer(m_alias))
        throw EngineError(QStringLiteral("The tables of alias %1 are kept on a database server already: there is "
                                         "no shared directory to move.")
                              .arg(m_alias));
    for (const QString& line : m_session.GetAliasParams(m_alias)) {
        if (line.startsWith(QLatin1String("PATH="), Qt::CaseInsensitive))
            m_directory = line.mid(5);
    }
    const QDir directory(m_directory);
    if (m_directory.isEmpty() || !directory.exists())
        throw EngineError(
            QStringLiteral("The data directory of alias %1 (%2) does not exist.").arg(m_alias, m_directory));
    const QStringList entries = directory.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    QHash<QString, QString> byServerName;
    for (const QString& entry : entries) {
        // Table files only: not the engine's unfinished copies ("*.partial-*") nor SQLite's journals.
        if (!entry.endsWith(QLatin1String(".db"), Qt::CaseInsensitive) || entry.startsWith(QLatin1Char('.')))
            continue;
        const QString name = serverNameOf(entry);
        if (byServerName.contains(name))
            throw EngineError(QStringLiteral("The data directory %1 holds both %2 and %3, which would become the same "
                                             "table %4 on the server. Remove the one that is not in use first.")
                                  .arg(m_directory, byServerName.value(name), entry, name));
        byServerName.insert(name, entry);
        m_files << entry;
    }
    if (m_files.isEmpty())
        throw EngineError(
            QStringLiteral("The data directory of alias %1 (%2) holds no table files.").arg(m_alias, m_directory));
    return m_files;
}

QStringList ServerMove::Begin() {
    TableFiles();
    const SessionIdentity& identity = m_session.state().identity;
    m_server = std::make_shared<ServerConnection>(m_target, identity);
    const QString label = QStringLiteral("(schema %1)").arg(m_target.schema);
    m_server->beginTransaction(label);
    // Two moves into one schema at once: the second is refused at once, as a table in use is.
    const ServerResult locked =
        m_server->exec(QStringLiteral("SELECT pg_try_advisory_xact_lock(hashtext('kelsom move ' || $1))"),
                       {m_target.schema.toUtf8()}, label);
    if (locked.text(0, 0) != QLatin1String("t"))
        throw EngineError(QStringLiteral("Another move into schema %1 of the database server is running. Try again "
                                         "when it has ended.")
                              .arg(m_target.schema),
                          EngineError::Cause::InUse);
    const ServerResult there =
        m_server->exec(QStringLiteral("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                                      "WHERE n.nspname = $1 AND c.relkind IN ('r', 'p', 'v', 'm', 'f') ORDER BY 1"),
                       {m_target.schema.toUtf8()}, label);
    QStringList names;
    for (int row = 0; row < there.rows(); ++row) names << there.text(row, 0);
    return names;
}

void ServerMove::HoldTables() {
    for (const QString& file : TableFiles()) {
        auto table = std::make_unique<Table>(m_alias, file, QString(), m_session);
        table->SetExclusive(true);
        table->Open();
        m_tables.push_back(std::move(table));
    }
}

QList<MovedTable> ServerMove::Survey() {
    QList<MovedTable> result;
    for (const auto& table : m_tables) {
        const TableCursor& cursor = table->cursor();
        const SchemaInfo& info = *cursor.info;
        StatementUse use(cursor.connection->statement(selectInFileOrder(cursor), cursor.label));
        TableChecksum sum;
        int rc;
        while ((rc = sqlite3_step(use.get())) == SQLITE_ROW) {
            if (StopRequested && sum.records() % 4096 == 0 && StopRequested())
                raiseStopped();
            sum.beginRecord(info.keyColumns.isEmpty() ? sum.records() : -1);
            for (int i = 0; i < info.columns.size(); ++i)
                sum.addValue(info.columns[i].type, columnStored(use.get(), i));
            sum.endRecord();
        }
        if (rc != SQLITE_DONE)
            raiseSqlError(rc, cursor.connection->db(), cursor.label);
        const QString fileName = QFileInfo(cursor.resolvedPath).fileName();
        result << MovedTable{fileName, serverNameOf(fileName), sum.records(), sum.text()};
    }
    return result;
}

QList<MovedTable> ServerMove::Copy(const std::function<void(const QString&)>& progress) {
    if (!m_server)
        Begin();
    if (m_tables.empty())
        HoldTables();
    const QString schema = quoteName(m_target.schema);
    // A schema made beforehand is used as it is: a role that may create tables in it need not be one that
    // may create schemas (which the server checks before it looks whether the schema exists).
    const QString schemaLabel = QStringLiteral("(schema %1)").arg(m_target.schema);
    try {
        if (m_server
                ->exec(QStringLiteral("SELECT 1 FROM pg_namespace WHERE nspname = $1"), {m_target.schema.toUtf8()},
                       schemaLabel)
                .rows() == 0)
            m_server->exec(QStringLiteral("CREATE SCHEMA %1").arg(schema), {}, schemaLabel);
    } catch (const EngineError& error) {
        throw EngineError(QStringLiteral("The schema %1 cannot be made on the database server (the role needs the "
                                         "right to create schemas in the database, or the schema made beforehand "
                                         "with the right to create tables in it). %2")
                              .arg(m_target.schema, error.message()));
    }
    QList<MovedTable> result;
    for (const auto& table : m_tables) {
        const TableCursor& cursor = table->cursor();
        const QString& label = cursor.label;
        const QString fileName = QFileInfo(cursor.resolvedPath).fileName();
        const QString name = serverNameOf(fileName);
        const QString target = schema + QLatin1Char('.') + quoteName(name);
        if (progress)
            progress(fileName);
        m_server->exec(createStatement(target, *cursor.info), {}, label);
        const TableChecksum fileSum = sendRecords(*m_server, cursor, target, StopRequested);

        // Checked as the engine will open it: its fields and key from the server's catalog.
        ServerCursor onServer(m_server, name, label);
        if (!sameShape(*onServer.info(), *cursor.info))
            throw EngineError(QStringLiteral("Table %1 was not copied to the database server: the server's table does "
                                             "not have the file's fields and key. Nothing was moved.")
                                  .arg(label));
        const TableChecksum serverSum = readBack(*m_server, *onServer.info(), *cursor.info, target, label);
        if (!(serverSum == fileSum))
            throw EngineError(QStringLiteral("Table %1 is not the same on the database server as in its file after the "
                                             "copy (%2 records in the file, %3 on the server; checksums %4 and %5): a "
                                             "value of it cannot be kept on the server as the table engine maps its "
                                             "field. Nothing was moved.")
                                  .arg(label)
                                  .arg(fileSum.records())
                                  .arg(serverSum.records())
                                  .arg(fileSum.text(), serverSum.text()));
        result << MovedTable{fileName, name, fileSum.records(), fileSum.text()};
    }
    return result;
}

void ServerMove::Commit() {
    if (!m_server)
        return;
    m_server->commitTransaction(QStringLiteral("(schema %1)").arg(m_target.schema));
    m_committed = true;
}

QStringList ServerMove::AliasLines() const {
    return {QStringLiteral("DRIVER=POSTGRES"), QStringLiteral("CONNINFO=") + m_target.connInfo,
            QStringLiteral("SCHEMA=") + m_target.schema};
}

}  // namespace tables
