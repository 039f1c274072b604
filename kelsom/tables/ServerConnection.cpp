#include "ServerConnection.h"

#include <libpq-fe.h>
#include <poll.h>
#include <cerrno>
#include <cstring>
#include <exception>
#include <QElapsedTimer>
#include <QStringList>

#include "EngineError.h"
#include "WriteTurns.h"

namespace tables {

void AppendCopyField(QByteArray& out, const QByteArray& text) {
    if (text.isNull()) {
        out += "\\N";
        return;
    }
    const char* data = text.constData();
    const qsizetype size = text.size();
    qsizetype plain = 0;  // the run of characters that need no escape
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        const char* escape = c == '\\' ? "\\\\" : c == '\t' ? "\\t" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : nullptr;
        if (!escape)
            continue;
        out.append(data + plain, i - plain);
        out.append(escape, 2);
        plain = i + 1;
    }
    out.append(data + plain, size - plain);
}

void ReadCopyLine(const char* line, int size, QVector<CopyField>& fields) {
    if (size > 0 && line[size - 1] == '\n')
        --size;
    fields.resize(0);
    int start = 0;
    for (int i = 0; i <= size; ++i) {
        if (i < size && line[i] != '\t')
            continue;
        CopyField field;
        const int length = i - start;
        const char* data = line + start;
        if (length == 2 && data[0] == '\\' && data[1] == 'N') {
            field.isNull = true;
        } else if (!memchr(data, '\\', size_t(length))) {
            field.text = QString::fromUtf8(data, length);
        } else {
            QByteArray bytes;
            bytes.reserve(length);
            for (int k = 0; k < length; ++k) {
                if (data[k] != '\\' || k + 1 >= length) {
                    bytes += data[k];
                    continue;
                }
                const char next = data[++k];
                bytes += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next == 'b' ? '\b'
                       : next == 'f' ? '\f' : next == 'v' ? '\v' : next;
            }
            field.text = QString::fromUtf8(bytes);
        }
        fields << field;
        start = i + 1;
    }
}

ServerResult::~ServerResult() {
    if (m_result)
        PQclear(m_result);
}

ServerResult& ServerResult::operator=(ServerResult&& other) noexcept {
    if (this != &other) {
        if (m_result)
            PQclear(m_result);
        m_result = other.m_result;
        other.m_result = nullptr;
    }
    return *this;
}

int ServerResult::rows() const {
    return m_result ? PQntuples(m_result) : 0;
}

bool ServerResult::isNull(int row, int column) const {
    return PQgetisnull(m_result, row, column) != 0;
}

QString ServerResult::text(int row, int column) const {
    return QString::fromUtf8(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

int ServerResult::changed() const {
    return m_result ? QByteArray(PQcmdTuples(m_result)).toInt() : 0;
}

namespace {

void ignoreNotice(void*, const char*) {}

QString libpqMessage(PGconn* conn) {
    return QString::fromUtf8(PQerrorMessage(conn)).trimmed();
}

}  // namespace

QString ServerConnection::applicationName(const SessionIdentity& identity) {
    // The server keeps 63 bytes of it: the machine's name is cut first, then the program's.
    auto clean = [](QString text) { return text.replace(QLatin1Char(';'), QLatin1Char(' ')).trimmed(); };
    QString program = clean(identity.program), user = clean(identity.userId), machine = clean(identity.machine);
    QString name = program + QLatin1Char(';') + user + QLatin1Char(';') + machine;
    while (name.toUtf8().size() > 63 && !machine.isEmpty()) {
        machine.chop(1);
        name = program + QLatin1Char(';') + user + QLatin1Char(';') + machine;
    }
    while (name.toUtf8().size() > 63 && !program.isEmpty()) {
        program.chop(1);
        name = program + QLatin1Char(';') + user + QLatin1Char(';') + machine;
    }
    return name;
}

QString ServerConnection::holderText(const QString& applicationName) {
    const QStringList parts = applicationName.split(QLatin1Char(';'));
    if (parts.size() != 3)
        return applicationName.isEmpty() ? QStringLiteral("another program") : applicationName;
    QString text = parts[0].isEmpty() ? QStringLiteral("a program") : parts[0];
    if (!parts[1].isEmpty())
        text += QStringLiteral(" (user %1)").arg(parts[1]);
    if (!parts[2].isEmpty())
        text += QStringLiteral(" on %1").arg(parts[2]);
    return text;
}

ServerConnection::ServerConnection(const AliasSettings& alias, const SessionIdentity& identity)
    : m_alias(alias), m_applicationName(applicationName(identity).toUtf8()) {
    connect();
}

void ServerConnection::connect() {
    m_ahead = Ahead();  // went with the old connection
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
    const QByteArray connInfo = m_alias.connInfo.toUtf8();
    // Over the network, a server whose machine went away (a fail-over) is noticed within about a
    // minute instead of the system's quarter of an hour: keepalive probes while a statement waits for
    // its answer, and a limit on data left unacknowledged. They come before the alias's string, which
    // may set them otherwise. What follows the string overrides it: the engine reads and writes UTF-8,
    // and other sessions read who this one is from its application name.
    const char* keywords[] = {"keepalives",       "keepalives_idle",  "keepalives_interval", "keepalives_count",
                              "tcp_user_timeout", "dbname",           "application_name",    "client_encoding",
                              nullptr};
    const char* values[] = {"1",   "30", "10", "3", "60000", connInfo.constData(), m_applicationName.constData(),
                            "UTF8", nullptr};
    m_conn = PQconnectStartParams(keywords, values, 1);
    const int seconds = m_alias.connectSeconds > 0 ? m_alias.connectSeconds : kDefaultConnectSeconds;
    auto refuse = [&](const QString& why) {
        const QString text = QStringLiteral("The database server of alias %1 (%2) cannot be reached: %3")
                                 .arg(m_alias.alias, m_alias.connInfo, why);
        if (m_conn)
            PQfinish(m_conn);
        m_conn = nullptr;
        throw EngineError(text);
    };
    if (!m_conn)
        refuse(QStringLiteral("not enough memory."));
    if (PQstatus(m_conn) == CONNECTION_BAD)
        refuse(libpqMessage(m_conn));
    // Polled against one deadline for the whole attempt, every host of a multi-host string included:
    // a server that takes the connection and then says nothing must not hang the program.
    QElapsedTimer clock;
    clock.start();
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    while (status != PGRES_POLLING_OK) {
        if (status == PGRES_POLLING_FAILED)
            refuse(libpqMessage(m_conn));
        const qint64 left = seconds * 1000LL - clock.elapsed();
        if (left <= 0)
            refuse(QStringLiteral("the server did not answer within %1 seconds.").arg(seconds));
        pollfd wait{PQsocket(m_conn), short(status == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        const int ready = ::poll(&wait, 1, int(left));
        if (ready < 0 && errno != EINTR)
            refuse(QStringLiteral("waiting for the server failed."));
        if (ready > 0)
            status = PQconnectPoll(m_conn);
    }
    PQsetNoticeProcessor(m_conn, ignoreNotice, nullptr);
    // A statement that waits for a record another session is changing gives up as busy (the caller's
    // busy rules take it from there) instead of waiting as long as the other session's changes stay open.
    PGresult* result = PQexec(m_conn, ("SET lock_timeout = " + QByteArray::number(kServerRecordWaitMs)).constData());
    const bool set = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    if (!set)
        refuse(libpqMessage(m_conn));
    ++m_generation;
}

ServerConnection::~ServerConnection() {
    if (m_conn)
        PQfinish(m_conn);
}

void ServerConnection::rename(const SessionIdentity& identity) {
    m_applicationName = applicationName(identity).toUtf8();
    if (!alive())
        return;  // the next connection takes the new name
    try {
        exec(QStringLiteral("SELECT set_config('application_name', $1, false)"), {m_applicationName},
             QStringLiteral("(session)"));
    } catch (const EngineError&) {
        // Only the name in others' lock messages is at stake; the next connection takes the new one.
    }
}

bool ServerConnection::alive() const {
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

void ServerConnection::ensureConnected(const QString& tableLabel) {
    if (alive())
        return;
    // The transaction that lost the connection is undone on the server; it was told when it failed.
    // Nothing more of it may go to a new connection, where it would be stored without the rest.
    if (m_inTransaction) {
        if (!m_aborted || m_lostDetail.isEmpty())
            m_lostDetail = libpqMessage(m_conn);
        m_aborted = true;
        raiseAborted(tableLabel);
    }
    // Statements prepared, answers awaited and records gathered belonged to the old connection.
    m_prepared.clear();
    m_preparedAtWrites.clear();
    m_outstanding.clear();
    m_pipeline = false;
    discardGathered();
    m_rowKeys.clear();
    connect();
    retakeTableLocks(tableLabel);
}

void ServerConnection::retakeTableLocks(const QString& tableLabel) {
    QHash<quint64, HeldLock> held;
    held.swap(m_locks);
    try {
        for (auto it = held.constBegin(); it != held.constEnd(); ++it) {
            const quint32 first = quint32(it.key() >> 32), second = quint32(it.key());
            if (second != 0)
                continue;  // a record lock: its edit is refused when posted
            for (int shared = 0; shared < 2; ++shared) {
                const int count = shared ? it.value().shared : it.value().exclusive;
                for (int i = 0; i < count; ++i) {
                    if (tryLock(first, second, shared != 0, tableLabel))
                        continue;
                    // Another session took the table while this one was cut off: nothing may be done
                    // on it until that session lets go.
                    throw EngineError(QStringLiteral("The connection to the database server of alias %1 was made "
                                                     "again, but a table this program had open is now in use by "
                                                     "another program. Close it there, or close and open the table "
                                                     "here.")
                                          .arg(m_alias.alias),
                                      EngineError::Cause::InUse);
                }
            }
        }
    } catch (...) {
        // The next statement tries again, from a new connection.
        m_locks = held;
        PQfinish(m_conn);
        m_conn = nullptr;
        throw;
    }
}

bool ServerConnection::tryLock(quint32 first, quint32 second, bool shared, const QString& tableLabel) {
    const ServerResult result =
        exec(QStringLiteral("SELECT %1($1::int4, $2::int4)")
                 .arg(shared ? QLatin1String("pg_try_advisory_lock_shared") : QLatin1String("pg_try_advisory_lock")),
             {QByteArray::number(qint32(first)), QByteArray::number(qint32(second))}, tableLabel);
    if (result.text(0, 0) != QLatin1String("t"))
        return false;
    HeldLock& held = m_locks[(quint64(first) << 32) | second];
    ++(shared ? held.shared : held.exclusive);
    return true;
}

void ServerConnection::unlock(quint32 first, quint32 second, bool shared) {
    const quint64 key = (quint64(first) << 32) | second;
    auto it = m_locks.find(key);
    if (it == m_locks.end())
        return;  // went with a lost connection
    int& count = shared ? it->shared : it->exclusive;
    if (count > 0)
        --count;
    if (it->shared == 0 && it->exclusive == 0)
        m_locks.erase(it);
    if (!alive())
        return;  // gone with the connection
    try {
        exec(QStringLiteral("SELECT %1($1::int4, $2::int4)")
                 .arg(shared ? QLatin1String("pg_advisory_unlock_shared") : QLatin1String("pg_advisory_unlock")),
             {QByteArray::number(qint32(first)), QByteArray::number(qint32(second))}, QStringLiteral("(lock)"));
    } catch (const EngineError&) {
        // Letting go never fails: inside an aborted transaction the lock goes when the connection ends.
    }
}

namespace {

// Statements kept prepared per connection at most; beyond that, statements go unprepared.
constexpr int kPreparedAtMost = 2000;
// Records written by the session after which a kept statement is planned again (then after twice
// the writes at its last planning, and so on).
constexpr quint64 kReplanAfterWrites = 1000;
// Deferred writes sent before their answers are read (libpq's buffers stay small).
constexpr int kDeferredAtMost = 64;
// Records of one gathered insert at most, and the bytes of their values at most: enough that the
// server's work per statement is spread thin, few enough that what waits to be sent stays small.
constexpr int kGatheredRowsAtMost = 1000;
constexpr qsizetype kGatheredBytesAtMost = 1 << 20;
// Row column values taken from a keyless table's sequence at once.
constexpr int kRowKeyBlock = 256;
constexpr int kRowKeyBlockAtMost = 4096;

// Statements worth keeping: reads and writes of records. Transaction control, schema changes and
// the like go unprepared.
bool keepable(const QByteArray& sql) {
    return sql.startsWith("SELECT ") || sql.startsWith("INSERT ") || sql.startsWith("UPDATE ") ||
           sql.startsWith("DELETE ") || sql.startsWith("WITH ");
}

QVector<const char*> valuesOf(const ServerParams& params) {
    QVector<const char*> values;
    values.reserve(params.size());
    for (const QByteArray& param : params) values << (param.isNull() ? nullptr : param.constData());
    return values;
}

}  // namespace

QByteArray ServerConnection::prepared(const QByteArray& sql, int paramCount, const QString& tableLabel) {
    dropAhead();
    const auto it = m_prepared.constFind(sql);
    if (it != m_prepared.constEnd()) {
        if (m_pipeline || m_writes < 2 * m_preparedAtWrites.value(it.value()) + kReplanAfterWrites)
            return it.value();
        // The server planned the statement for the tables as they were when it was prepared; the
        // session has written many records since (a bulk pass into a table that was small), and a
        // plan for a small table (read it whole and sort it) is slow for a large one. The statement
        // is planned afresh, at most once per doubling of the session's writes.
        const QByteArray name = it.value();
        m_prepared.remove(sql);
        PGresult* dropped = PQexec(m_conn, QByteArray("DEALLOCATE " + name).constData());
        const bool ok = dropped && PQresultStatus(dropped) == PGRES_COMMAND_OK;
        if (!ok) {
            markAborted();
            fail(dropped, tableLabel);
        }
        PQclear(dropped);
    }
    if (!keepable(sql) || m_prepared.size() >= kPreparedAtMost)
        return QByteArray();
    const QByteArray name = "kelsom_s" + QByteArray::number(++m_preparedCount);
    m_preparedAtWrites.insert(name, m_writes);
    if (m_pipeline) {
        // Its answer comes in turn with the writes'; a failure forgets the name again.
        if (!PQsendPrepare(m_conn, name.constData(), sql.constData(), paramCount, nullptr))
            fail(nullptr, tableLabel);
        m_outstanding.append(Deferred{tableLabel, 0, true, name});
        m_prepared.insert(sql, name);
        return name;
    }
    PGresult* result = PQprepare(m_conn, name.constData(), sql.constData(), paramCount, nullptr);
    if (!result || PQresultStatus(result) != PGRES_COMMAND_OK) {
        markAborted();
        fail(result, tableLabel);
    }
    PQclear(result);
    m_prepared.insert(sql, name);
    return name;
}

ServerResult ServerConnection::exec(const QString& sql, const ServerParams& params, const QString& tableLabel,
                                    int resultFormat) {
    drain(true);
    ensureConnected(tableLabel);
    return execNow(sql, params, tableLabel, resultFormat);
}

ServerResult ServerConnection::execNow(const QString& sql, const ServerParams& params, const QString& tableLabel,
                                       int resultFormat) {
    dropAhead();
    const QByteArray text = sql.toUtf8();
    const QVector<const char*> values = valuesOf(params);
    const QByteArray name = prepared(text, int(params.size()), tableLabel);
    PGresult* result = name.isEmpty() ? PQexecParams(m_conn, text.constData(), int(params.size()), nullptr,
                                                     values.constData(), nullptr, nullptr, resultFormat)
                                      : PQexecPrepared(m_conn, name.constData(), int(params.size()),
                                                       values.constData(), nullptr, nullptr, resultFormat);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        markAborted();
        // A table changed under a kept statement so that its answer would change shape: the statement
        // is prepared afresh next time.
        if (!name.isEmpty() && result && QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE)) == "0A000")
            m_prepared.remove(text);
        fail(result, tableLabel);
    }
    return ServerResult(result);
}

void ServerConnection::startDeferring(bool skipsToo) {
    m_defer = true;
    m_deferSkips = skipsToo;
}

void ServerConnection::stopDeferring() {
    m_defer = false;
    m_deferSkips = false;
}

int ServerConnection::gatherer(const QString& into, const QStringList& elementTypes, const QString& tail,
                               const QString& tableLabel, bool expectEach) {
    const QString key = into + tail;
    const auto it = m_gatheredIndex.constFind(key);
    if (it != m_gatheredIndex.constEnd())
        return it.value();
    const int number = int(m_gathered.size());
    const int columns = int(elementTypes.size());
    Gathered gathered;
    gathered.into = into;
    gathered.elementTypes = elementTypes;
    gathered.tail = tail;
    gathered.tableLabel = tableLabel;
    gathered.expectEach = expectEach;
    gathered.columns.resize(columns);
    gathered.before.resize(columns);
    gathered.firstSize.resize(columns);
    gathered.same.resize(columns);
    m_gathered.append(std::move(gathered));
    m_gatheredIndex.insert(key, number);
    return number;
}

QByteArray* ServerConnection::gatherRow(int gatherer) {
    Gathered& gathered = m_gathered[gatherer];
    const char separator = gathered.rows == 0 ? '{' : ',';
    for (int c = 0; c < gathered.columns.size(); ++c) {
        gathered.columns[c] += separator;
        gathered.before[c] = gathered.columns[c].size();
    }
    return gathered.columns.data();
}

void ServerConnection::rowGathered(int gatherer) {
    Gathered& gathered = m_gathered[gatherer];
    qsizetype bytes = 0;
    for (int c = 0; c < gathered.columns.size(); ++c) {
        const QByteArray& column = gathered.columns[c];
        const qsizetype size = column.size() - gathered.before[c];
        if (gathered.rows == 0) {
            gathered.firstSize[c] = size;
            gathered.same[c] = true;
        } else if (gathered.same[c]) {
            // Compared with the first element, which follows the opening brace.
            gathered.same[c] = size == gathered.firstSize[c] &&
                               memcmp(column.constData() + gathered.before[c], column.constData() + 1, size_t(size)) == 0;
        }
        bytes += column.size();
    }
    ++gathered.rows;
    if (gathered.rows >= kGatheredRowsAtMost || bytes >= kGatheredBytesAtMost)
        sendGathered(gathered);
}

QString ServerConnection::gatheredStatement(Gathered& gathered, const QByteArray& single) {
    QString& sql = gathered.statements[single];
    if (!sql.isEmpty())
        return sql;
    // Every column has its parameter, in order: an array read back as rows by unnest, or an array of
    // one element that every record takes.
    // The values that every record takes are worked out once, in a subquery of one row that the
    // server keeps apart (OFFSET 0), instead of once per record.
    QStringList values, arrays, names, shared;
    for (int c = 0; c < gathered.elementTypes.size(); ++c) {
        const QString type = gathered.elementTypes.at(c);
        if (single.at(c) == '1') {
            values << QStringLiteral("k.c%1").arg(c);
            shared << QStringLiteral("($%1::%2[])[1] AS c%3").arg(c + 1).arg(type).arg(c);
        } else {
            values << QStringLiteral("r.c%1").arg(c);
            arrays << QStringLiteral("unnest($%1::%2[])").arg(c + 1).arg(type);
            names << QStringLiteral("c%1").arg(c);
        }
    }
    sql = QStringLiteral("%1 SELECT %2 FROM ROWS FROM (%3) AS r(%4)")
              .arg(gathered.into, values.join(QStringLiteral(", ")), arrays.join(QStringLiteral(", ")),
                   names.join(QStringLiteral(", ")));
    if (!shared.isEmpty())
        sql += QStringLiteral(" CROSS JOIN (SELECT %1 OFFSET 0) AS k").arg(shared.join(QStringLiteral(", ")));
    sql += gathered.tail;
    return sql;
}

void ServerConnection::sendGathered(Gathered& gathered) {
    if (gathered.rows == 0)
        return;
    // The columns sent as one value. The first column always goes as an array: it gives the records'
    // number. A gatherer whose batches differ in many ways keeps to a few statements.
    QByteArray single(gathered.columns.size(), '0');
    for (int c = 1; c < gathered.columns.size(); ++c)
        if (gathered.same[c])
            single[c] = '1';
    constexpr int kStatementsPerGatherer = 8;
    if (!gathered.statements.contains(single) && gathered.statements.size() >= kStatementsPerGatherer)
        single.fill('0');
    const QString sql = gatheredStatement(gathered, single);
    ServerParams values(gathered.columns.size());
    for (int c = 0; c < gathered.columns.size(); ++c) {
        QByteArray& column = gathered.columns[c];
        if (single.at(c) == '1') {
            values[c] = column.left(1 + gathered.firstSize[c]) + '}';
            column.truncate(0);
        } else {
            column += '}';
            values[c].swap(column);
            // The next records' array starts about as large.
            column.reserve(values[c].size());
        }
    }
    const int rows = gathered.rows;
    gathered.rows = 0;
    writeDeferred(sql, values, gathered.tableLabel, gathered.expectEach ? rows : 0);
}

void ServerConnection::sendAllGathered() {
    for (Gathered& gathered : m_gathered) sendGathered(gathered);
}

void ServerConnection::writeDeferred(const QString& sql, const ServerParams& params, const QString& tableLabel,
                                     int expectRows) {
    if (!m_pipeline) {
        if (PQenterPipelineMode(m_conn) != 1) {
            // Not possible now: the write is made at once.
            const ServerResult result = execNow(sql, params, tableLabel);
            if (expectRows > 0 && result.changed() < expectRows)
                m_passedOver = true;
            return;
        }
        m_pipeline = true;
    }
    const QByteArray text = sql.toUtf8();
    const QVector<const char*> values = valuesOf(params);
    const QByteArray name = prepared(text, int(params.size()), tableLabel);
    const int sent = name.isEmpty() ? PQsendQueryParams(m_conn, text.constData(), int(params.size()), nullptr,
                                                        values.constData(), nullptr, nullptr, 0)
                                    : PQsendQueryPrepared(m_conn, name.constData(), int(params.size()),
                                                          values.constData(), nullptr, nullptr, 0);
    if (!sent) {
        discardGathered();
        finishPipeline(true);  // the answers so far tell what went wrong, if they can
        markAborted();
        fail(nullptr, tableLabel);
    }
    m_outstanding.append(Deferred{tableLabel, expectRows, false, name});
    if (m_outstanding.size() >= kDeferredAtMost) {
        // The answers so far are read, and the pipeline stays open for the next writes.
        QString failedLabel;
        PGresult* failure = syncPipeline(&failedLabel);
        if (failure || PQstatus(m_conn) != CONNECTION_OK) {
            drain(false);
            fail(failure, failedLabel.isEmpty() ? tableLabel : failedLabel);
        }
    }
}

PGresult* ServerConnection::syncPipeline(QString* failedLabel) {
    PGresult* failure = nullptr;
    if (PQpipelineSync(m_conn) != 1) {
        m_outstanding.clear();
        return nullptr;  // the connection is gone: PQstatus tells
    }
    for (const Deferred& sent : std::as_const(m_outstanding)) {
        PGresult* result = PQgetResult(m_conn);
        if (!result)
            break;  // the connection broke
        const ExecStatusType status = PQresultStatus(result);
        const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (ok && sent.expectRows > 0 && QByteArray(PQcmdTuples(result)).toInt() < sent.expectRows)
            m_passedOver = true;
        if (!ok && sent.prepare)
            m_prepared.remove(m_prepared.key(sent.statement));
        if (!ok && status != PGRES_PIPELINE_ABORTED && !failure) {
            failure = result;
            *failedLabel = sent.tableLabel;
        } else {
            PQclear(result);
        }
        // Each statement's answers end with a null result.
        if (PGresult* extra = PQgetResult(m_conn))
            PQclear(extra);
    }
    m_outstanding.clear();
    // The sync's own answer.
    for (int guard = 0; guard < 4 && PQstatus(m_conn) == CONNECTION_OK; ++guard) {
        PGresult* result = PQgetResult(m_conn);
        if (!result)
            continue;
        const bool sync = PQresultStatus(result) == PGRES_PIPELINE_SYNC;
        PQclear(result);
        if (sync)
            break;
    }
    if (failure)
        markAborted();
    return failure;
}

void ServerConnection::drain(bool raise) {
    dropAhead();
    if (raise)
        sendAllGathered();  // may enter pipeline mode, or write at once when it cannot
    else
        discardGathered();
    finishPipeline(raise);
}

void ServerConnection::finishPipeline(bool raise) {
    if (!m_pipeline)
        return;
    QString failedLabel;
    PGresult* failure = m_outstanding.isEmpty() ? nullptr : syncPipeline(&failedLabel);
    m_outstanding.clear();
    if (PQstatus(m_conn) == CONNECTION_OK)
        PQexitPipelineMode(m_conn);
    m_pipeline = false;
    const bool lost = PQstatus(m_conn) != CONNECTION_OK;
    if (lost)
        markAborted();
    if (raise && (failure || lost))
        fail(failure, failedLabel.isEmpty() ? QStringLiteral("(session)") : failedLabel);
    if (failure)
        PQclear(failure);
}

bool ServerConnection::settleDeferred() {
    drain(true);
    const bool passedOver = m_passedOver;
    m_passedOver = false;
    return passedOver;
}

bool ServerConnection::nextRowKey(const QString& table, qint64* key, const QString& tableLabel) {
    RowKeys& keys = m_rowKeys[table];
    if (!keys.usable)
        return false;
    if (keys.values.isEmpty()) {
        if (!keys.checked) {
            // Only a session that may use the sequence takes values from it; others let the insert
            // give the value, as any insert does.
            const ServerResult allowed = exec(
                QStringLiteral("SELECT coalesce(has_sequence_privilege(pg_get_serial_sequence($1, $2), 'USAGE'), false)"),
                {table.toUtf8(), QByteArray(kServerRowColumnName)}, tableLabel);
            keys.checked = true;
            keys.usable = allowed.text(0, 0) == QLatin1String("t");
            if (!keys.usable)
                return false;
        }
        if (keys.sequence.isEmpty()) {
            // The sequence's number, looked up once: naming it by the table for every value took the
            // server longer than the values themselves.
            const ServerResult sequence = exec(QStringLiteral("SELECT pg_get_serial_sequence($1, $2)::regclass::oid"),
                                               {table.toUtf8(), QByteArray(kServerRowColumnName)}, tableLabel);
            keys.sequence = sequence.text(0, 0).toUtf8();
        }
        // Each block of the same transaction twice the one before: a pass that adds thousands of records
        // waits for the server's answers (which taking a block does) a few times, not once per block.
        const int size = qMin(kRowKeyBlock << qMin(keys.blocks, 8), kRowKeyBlockAtMost);
        ++keys.blocks;
        const ServerResult block = exec(QStringLiteral("SELECT nextval($1::oid::regclass) FROM generate_series(1, $2::int)"),
                                        {keys.sequence, QByteArray::number(size)}, tableLabel);
        for (int row = block.rows() - 1; row >= 0; --row) keys.values.append(block.text(row, 0).toLongLong());
    }
    *key = keys.values.takeLast();
    return true;
}

void ServerConnection::markAborted() {
    if (m_inTransaction && !m_aborted) {
        m_aborted = true;
        m_abortedDepth = m_savepoints;
        if (!alive())
            m_lostDetail = libpqMessage(m_conn);
    }
}

PGresult* ServerConnection::finishCopy() {
    PGresult* first = PQgetResult(m_conn);
    while (PGresult* more = PQgetResult(m_conn)) PQclear(more);
    return first;
}

void ServerConnection::startCopy(const QString& sql, int expected, const QString& tableLabel) {
    drain(true);  // what a bulk pass sent goes first
    if (m_aborted)
        raiseAborted(tableLabel);
    ensureConnected(tableLabel);
    PGresult* started = PQexec(m_conn, sql.toUtf8().constData());
    if (PQresultStatus(started) != ExecStatusType(expected)) {
        markAborted();
        fail(started, tableLabel);
    }
    PQclear(started);
}

void ServerConnection::copyIn(const QString& sql, const std::function<bool(QByteArray&)>& next,
                              const QString& tableLabel) {
    startCopy(sql, PGRES_COPY_IN, tableLabel);
    QByteArray chunk;
    bool sent = true;
    try {
        while (sent && next(chunk)) {
            sent = PQputCopyData(m_conn, chunk.constData(), int(chunk.size())) == 1;
            chunk.clear();
        }
    } catch (...) {
        // The server undoes the COPY (and with it the transaction) when told it failed.
        PQputCopyEnd(m_conn, "the records could not be read");
        PQclear(finishCopy());
        markAborted();
        throw;
    }
    PQputCopyEnd(m_conn, sent ? nullptr : "the records could not be sent");
    PGresult* ended = finishCopy();
    if (!sent || PQresultStatus(ended) != PGRES_COMMAND_OK) {
        markAborted();
        fail(ended, tableLabel);
    }
    PQclear(ended);
}

void ServerConnection::copyOut(const QString& sql, const std::function<void(const char*, int)>& line,
                               const QString& tableLabel) {
    startCopy(sql, PGRES_COPY_OUT, tableLabel);
    std::exception_ptr error;
    char* buffer = nullptr;
    int size = 0;
    // Every line is read to the end, also after line() failed: the connection takes no statement
    // before the COPY is over.
    while ((size = PQgetCopyData(m_conn, &buffer, 0)) > 0) {
        if (!error) {
            try {
                line(buffer, size);
            } catch (...) {
                error = std::current_exception();
            }
        }
        PQfreemem(buffer);
    }
    PGresult* ended = finishCopy();
    if (PQresultStatus(ended) != PGRES_COMMAND_OK) {
        markAborted();
        fail(ended, tableLabel);
    }
    PQclear(ended);
    if (error)
        std::rethrow_exception(error);
}

void ServerConnection::raiseAborted(const QString& tableLabel) const {
    // Whatever step of the group is refused, the words say why, once the cause was the connection.
    if (!m_lostDetail.isEmpty())
        throw EngineError(QStringLiteral("Table %1 cannot be written: the connection to the database server of alias %2 "
                                         "was lost in the middle of this group of changes, and the server undid all "
                                         "of it. Nothing of it was stored: %3")
                              .arg(tableLabel, m_alias.alias, m_lostDetail));
    throw EngineError(QStringLiteral("Table %1 cannot be written: an earlier change in the same group of changes "
                                     "failed, and the whole group was undone. Nothing of it was stored.")
                          .arg(tableLabel));
}

void ServerConnection::beginTransaction(const QString& tableLabel) {
    // Groups of changes share the process's turns at writing with the table files' (WriteTurns.h): a
    // bulk pass ends its group by the turn's time, so the records it adds or changes are held by row
    // locks for about a turn, never for the whole pass, and a host login that needs one of them waits
    // no longer than that.
    turns::beforeServerBegin();
    exec(QStringLiteral("BEGIN"), {}, tableLabel);
    turns::begun();
    m_inTransaction = true;
    m_aborted = false;
    m_lostDetail.clear();
    m_abortedDepth = -1;
    m_savepoints = 0;
}

void ServerConnection::commitTransaction(const QString& tableLabel) {
    try {
        drain(true);
    } catch (...) {
        rollbackTransaction();
        throw;
    }
    if (m_aborted) {
        const QString lost = m_lostDetail;
        rollbackTransaction();
        if (!lost.isEmpty())
            throw EngineError(QStringLiteral("The changes to table %1 were not stored: the connection to the database "
                                             "server of alias %2 was lost in the middle of them, and the server undid "
                                             "all of them: %3")
                                  .arg(tableLabel, m_alias.alias, lost));
        throw EngineError(QStringLiteral("The changes to table %1 were not stored: one of them failed, and the "
                                         "whole group of changes was undone.")
                              .arg(tableLabel));
    }
    QElapsedTimer commitClock;
    commitClock.start();
    try {
        exec(QStringLiteral("COMMIT"), {}, tableLabel);
    } catch (...) {
        turns::ended(0);
        // A commit that fails on the server ends the transaction there: nothing is left to undo.
        m_inTransaction = false;
        m_aborted = false;
        m_savepoints = 0;
        endOfTransaction();
        if (!alive()) {
            // The server may have stored the transaction before the connection broke: it stored all of
            // it or nothing, but which cannot be known from here.
            throw EngineError(QStringLiteral("The connection to the database server of alias %1 was lost while the "
                                             "changes to table %2 were being committed: the server stored either "
                                             "all of them or none of them. %3")
                                  .arg(m_alias.alias, tableLabel, libpqMessage(m_conn)));
        }
        throw;
    }
    turns::ended(commitClock.elapsed());
    m_inTransaction = false;
    m_savepoints = 0;
    endOfTransaction();
}

void ServerConnection::rollbackTransaction() {
    drain(false);
    endOfTransaction();
    if (m_inTransaction && alive()) {
        PGresult* result = PQexec(m_conn, "ROLLBACK");
        PQclear(result);
    }
    if (m_inTransaction)
        turns::ended(0);
    m_inTransaction = false;
    m_aborted = false;
    m_abortedDepth = -1;
    m_savepoints = 0;
    m_lostDetail.clear();
}

void ServerConnection::pushSavepoint(const QString& tableLabel) {
    if (m_aborted)
        raiseAborted(tableLabel);
    exec(QStringLiteral("SAVEPOINT kelsom_%1").arg(m_savepoints + 1), {}, tableLabel);
    ++m_savepoints;
}

void ServerConnection::releaseSavepoint(const QString& tableLabel) {
    if (m_aborted)
        raiseAborted(tableLabel);
    if (m_savepoints == 0)
        return;
    exec(QStringLiteral("RELEASE SAVEPOINT kelsom_%1").arg(m_savepoints), {}, tableLabel);
    --m_savepoints;
}

void ServerConnection::rollbackSavepoint() {
    drain(false);
    if (m_savepoints == 0)
        return;
    const QByteArray name = "kelsom_" + QByteArray::number(m_savepoints);
    --m_savepoints;
    if (!alive())
        return;
    PGresult* result = PQexec(m_conn, ("ROLLBACK TO SAVEPOINT " + name + "; RELEASE SAVEPOINT " + name).constData());
    const bool whole = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    // The server undid everything since the savepoint, the failure included: the transaction is whole
    // again when the failure came after it.
    if (m_aborted && whole && m_abortedDepth > m_savepoints) {
        m_aborted = false;
        m_abortedDepth = -1;
    }
}

bool ServerConnection::sendAhead(const void* owner, const QString& sql, const ServerParams& params, int resultFormat,
                                 const QString& tableLabel) {
    if (m_ahead.owner || m_inTransaction || m_pipeline || !m_gathered.isEmpty() || !alive())
        return false;
    const QByteArray text = sql.toUtf8();
    const QByteArray name = prepared(text, int(params.size()), tableLabel);
    if (name.isEmpty())
        return false;
    const QVector<const char*> values = valuesOf(params);
    if (PQsendQueryPrepared(m_conn, name.constData(), int(params.size()), values.constData(), nullptr, nullptr,
                            resultFormat) != 1)
        return false;  // the connection is gone: the next statement finds out
    if (!m_clock.isValid())
        m_clock.start();
    m_ahead = Ahead{owner, sql, params, m_clock.elapsed()};
    return true;
}

ServerResult ServerConnection::collectAhead(const void* owner, const QString& sql, const ServerParams& params,
                                            qint64* ageMs) {
    if (!m_ahead.owner || m_ahead.owner != owner || m_ahead.sql != sql || m_ahead.params != params) {
        dropAhead();
        return ServerResult();
    }
    *ageMs = m_clock.elapsed() - m_ahead.sentAt;
    m_ahead = Ahead();
    PGresult* result = PQgetResult(m_conn);
    while (PGresult* more = PQgetResult(m_conn)) PQclear(more);
    if (result && PQresultStatus(result) == PGRES_TUPLES_OK)
        return ServerResult(result);
    PQclear(result);
    return ServerResult();
}

void ServerConnection::dropAhead(const void* owner) {
    if (!m_ahead.owner || (owner && owner != m_ahead.owner))
        return;
    m_ahead = Ahead();
    // The answer is read to its end: the connection takes no statement before.
    while (PGresult* result = PQgetResult(m_conn)) PQclear(result);
}

void ServerConnection::discardGathered() {
    // The gatherers stay (their callers keep their numbers); their records go.
    for (Gathered& gathered : m_gathered) {
        gathered.rows = 0;
        for (QByteArray& column : gathered.columns) column.clear();
    }
}

void ServerConnection::endOfTransaction() {
    stopDeferring();
    m_passedOver = false;
    // Row column values are used only in the transaction that took them, so that the journal's order
    // stays that of its entries as far as the server's own numbering keeps it.
    for (RowKeys& keys : m_rowKeys) {
        keys.values.clear();
        keys.blocks = 0;
    }
}

void ServerConnection::fail(PGresult* result, const QString& tableLabel) {
    const QByteArray state = result ? QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QByteArray();
    const QString detail = result ? QString::fromUtf8(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY))
                                  : libpqMessage(m_conn);
    if (result)
        PQclear(result);
    if (!alive())
        throw EngineError(QStringLiteral("The connection to the database server of alias %1 was lost while working on "
                                         "table %2; nothing of the unit at hand was stored: %3")
                              .arg(m_alias.alias, tableLabel, libpqMessage(m_conn)));
    if (state == "23505")
        throw EngineError(QStringLiteral("Key violation in table %1.").arg(tableLabel));
    if (state == "23502")
        throw EngineError(QStringLiteral("A field of table %1 must have a value.").arg(tableLabel));
    if (state.startsWith("23"))
        throw EngineError(QStringLiteral("A value breaks a rule of table %1.").arg(tableLabel));
    if (state == "40001" || state == "40P01" || state == "55P03")
        throw EngineError(QStringLiteral("Table %1 is busy: another user is writing to it. Try again.").arg(tableLabel),
                          EngineError::Cause::Busy);
    if (state == "42501")
        throw EngineError(QStringLiteral("Table %1 cannot be opened or written: the database server denies access "
                                         "(%2).")
                              .arg(tableLabel, detail));
    if (state == "42P01")
        throw EngineError(QStringLiteral("Table %1 does not exist on the database server.").arg(tableLabel));
    if (state == "53100")
        throw EngineError(QStringLiteral("Table %1 cannot be written: the database server's disk is full.").arg(tableLabel));
    if (state == "25P02")
        throw EngineError(QStringLiteral("Table %1 cannot be written: an earlier change in the same group of changes "
                                         "failed, and the whole group was undone. Nothing of it was stored.")
                              .arg(tableLabel));
    throw EngineError(QStringLiteral("Table %1 could not be read or written on the database server: %2")
                          .arg(tableLabel, detail));
}

}  // namespace tables
