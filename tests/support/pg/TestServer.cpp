/*
 * Gives tests a schema or a whole database of their own on the shared server named by
 * KELSOM_TEST_PG. Both classes read the connection string, connect through connectTo, create an
 * object under a name unique to the process and counter, and drop it in their destructors. Any
 * setup failure is kept in m_error, which ready() reports. Statements and single-column queries go
 * through execOn and columnOf, which take an opaque connection pointer so libpq stays out of the
 * header.
 */
#include "TestServer.h"

#include <libpq-fe.h>
#include <unistd.h>
#include <QAtomicInt>

namespace {

const char* kHowTo =
    "The PostgreSQL tests need a database server. Run them through scripts/test, which starts a "
    "throwaway one, or by hand inside pg_virtualenv (package postgresql-common): "
    "pg_virtualenv -t sh -c 'KELSOM_TEST_PG=dbname=postgres ctest'. KELSOM_TEST_PG names the server "
    "as a libpq connection string; the PG* variables fill in the rest.";

PGconn* conn(void* p) {
    return static_cast<PGconn*>(p);
}

bool execOn(void* c, const QString& sql, QString* message) {
    if (!c || PQstatus(conn(c)) != CONNECTION_OK) {
        if (message)
            *message = QStringLiteral("no connection");
        return false;
    }
    // PQexec accepts several semicolon-separated statements and returns only the last result, so
    // the status checked is that of the last statement.
    PGresult* result = PQexec(conn(c), sql.toUtf8().constData());
    const ExecStatusType status = PQresultStatus(result);
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok && message)
        *message = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
    PQclear(result);
    return ok;
}

bool execOn(void* c, const QString& sql, const QVariantList& values, QString* message) {
    if (!c) {
        if (message)
            *message = QStringLiteral("no connection");
        return false;
    }
    QList<QByteArray> texts;
    QVector<const char*> params;
    for (const QVariant& value : values) {
        // An invalid or null value is marked by a null QByteArray, which later becomes a null
        // parameter pointer and so binds SQL NULL.
        if (!value.isValid() || value.isNull()) {
            texts << QByteArray();
            continue;
        }
        texts << (value.typeId() == QMetaType::Bool ? QByteArray(value.toBool() ? "1" : "0") : value.toString().toUtf8());
    }
    // The pointers are taken only once texts is complete, and texts outlives PQexecParams. All
    // parameters are sent as text, with their types left for the server to infer.
    for (int i = 0; i < values.size(); ++i) params << (texts[i].isNull() ? nullptr : texts[i].constData());
    PGresult* result = PQexecParams(conn(c), sql.toUtf8().constData(), int(params.size()), nullptr,
                                    params.constData(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok && message)
        *message = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
    PQclear(result);
    return ok;
}

QStringList columnOf(void* c, const QString& sql) {
    QStringList values;
    if (!c)
        return values;
    PGresult* result = PQexec(conn(c), sql.toUtf8().constData());
    // Only a result with rows fills the list; a failed or row-less statement yields an empty list
    // without any message.
    if (PQresultStatus(result) == PGRES_TUPLES_OK) {
        for (int row = 0; row < PQntuples(result); ++row)
            values << (PQgetisnull(result, row, 0) ? QStringLiteral("<null>")
                                                   : QString::fromUtf8(PQgetvalue(result, row, 0)));
    }
    PQclear(result);
    return values;
}

// A connection to the server; on failure *error says why and how to get a server.
void* connectTo(const QString& connInfo, QString* error) {
    // A short connect timeout: a server that is not there fails the test at once instead of hanging it.
    const QByteArray info = (connInfo + QStringLiteral(" connect_timeout=10")).toUtf8();
    PGconn* c = PQconnectdb(info.constData());
    if (PQstatus(c) != CONNECTION_OK && error)
        *error = QStringLiteral("The PostgreSQL test server named by KELSOM_TEST_PG (%1) cannot be reached: %2\n%3")
                     .arg(connInfo, QString::fromUtf8(PQerrorMessage(c)).trimmed(), QString::fromLatin1(kHowTo));
    // The handle is returned even when the connection failed; callers detect failure by *error
    // being set, and their destructors still free the handle.
    return c;
}

QString nextName() {
    static QAtomicInt counter;
    // Names look like kt_4321_0, kt_4321_1: the process id keeps parallel test programs apart, and
    // the atomic counter keeps objects within one process apart.
    return QStringLiteral("kt_%1_%2").arg(::getpid()).arg(counter.fetchAndAddRelaxed(1));
}

}  // namespace

QString TestServerConnInfo(QString* why) {
    const QString connInfo = qEnvironmentVariable("KELSOM_TEST_PG").trimmed();
    if (connInfo.isEmpty() && why)
        *why = QString::fromLatin1(kHowTo);
    return connInfo;
}

TestSchema::TestSchema() {
    m_connInfo = TestServerConnInfo(&m_error);
    if (m_connInfo.isEmpty())
        return;
    m_connection = connectTo(m_connInfo, &m_error);
    if (!m_error.isEmpty())
        return;
    m_name = nextName();
    QString message;
    // Dropping any leftover schema of the same name first lets creation succeed even when an
    // earlier process with the same id left one behind.
    if (!exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1").arg(m_name), &message))
        m_error = QStringLiteral("The test schema cannot be made on the PostgreSQL test server: ") + message;
}

TestSchema::~TestSchema() {
    if (!m_connection)
        return;
    // The name is empty when setup stopped before choosing one, so nothing is dropped then.
    if (!m_name.isEmpty())
        exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(m_name));
    PQfinish(conn(m_connection));
}

bool TestSchema::exec(const QString& sql, QString* message) {
    // Without a usable connection, the setup error is reported in place of a generic one.
    if ((!m_connection || PQstatus(conn(m_connection)) != CONNECTION_OK) && !m_error.isEmpty()) {
        if (message)
            *message = m_error;
        return false;
    }
    return execOn(m_connection, sql, message);
}

bool TestSchema::exec(const QString& sql, const QVariantList& values, QString* message) {
    return execOn(m_connection, sql, values, message);
}

QStringList TestSchema::column(const QString& sql) {
    return columnOf(m_connection, sql);
}

TestDatabase::TestDatabase() {
    const QString server = TestServerConnInfo(&m_error);
    if (server.isEmpty())
        return;
    m_server = connectTo(server, &m_error);
    if (!m_error.isEmpty())
        return;
    m_name = nextName();
    QString message;
    // Any failure of this drop is ignored; it only clears a leftover database of the same name.
    execOn(m_server, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name), nullptr);
    // A file copy of the template is the quickest way to a fresh database on a throwaway server.
    if (!execOn(m_server, QStringLiteral("CREATE DATABASE %1 STRATEGY FILE_COPY").arg(m_name), &message) &&
        !execOn(m_server, QStringLiteral("CREATE DATABASE %1").arg(m_name), &message)) {
        // If the file-copy form is refused, plain CREATE DATABASE is tried, and message keeps the
        // error of the last attempt. Clearing m_name stops the destructor from dropping a database
        // that was never made.
        m_error = QStringLiteral("The test database cannot be made on the PostgreSQL test server: ") + message;
        m_name.clear();
        return;
    }
    // Later keywords of a connection string win over earlier ones.
    m_connInfo = server + QStringLiteral(" dbname=") + m_name;
    // A failed connection here leaves m_error set while m_name stays, so the destructor still
    // drops the new database.
    m_connection = connectTo(m_connInfo, &m_error);
}

TestDatabase::~TestDatabase() {
    // This database's own connection is closed before the server connection drops the database;
    // FORCE ends any sessions still open to it.
    if (m_connection)
        PQfinish(conn(m_connection));
    if (!m_server)
        return;
    if (!m_name.isEmpty())
        execOn(m_server, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name), nullptr);
    PQfinish(conn(m_server));
}

bool TestDatabase::exec(const QString& sql, QString* message) {
    return execOn(m_connection, sql, message);
}

bool TestDatabase::exec(const QString& sql, const QVariantList& values, QString* message) {
    return execOn(m_connection, sql, values, message);
}

QStringList TestDatabase::column(const QString& sql) {
    return columnOf(m_connection, sql);
}
