#pragma once
// The database server that the PostgreSQL half of the tests runs against. It is named by the
// environment variable KELSOM_TEST_PG (a libpq connection string; the PG* variables fill in the
// rest), which scripts/test sets inside a throwaway server made by pg_virtualenv. Without it, or when
// the server cannot be reached, a test that needs the server fails and says how to get one: the
// PostgreSQL half is never skipped in silence.
//
//   TestSchema schema;                 // a fresh schema of its own, dropped at the end
//   ASSERT_TRUE(schema.ready()) << schema.error();
//   schema.exec("CREATE TABLE ...");   // SQL of the test's own, run as the test's role
//   ini << "DRIVER=POSTGRES\nCONNINFO=" << schema.connInfo() << "\nSCHEMA=" << schema.name();

#include <QString>
#include <QStringList>
#include <QVariant>

// The connection string of the test server; empty (with *why set) when there is none.
QString TestServerConnInfo(QString* why);

class TestSchema {
public:
    TestSchema();
    ~TestSchema();
    TestSchema(const TestSchema&) = delete;
    TestSchema& operator=(const TestSchema&) = delete;

    bool ready() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }  // what is missing, and how to get a server
    QString connInfo() const { return m_connInfo; }
    QString name() const { return m_name; }

    // Runs SQL text of the test's own (several statements allowed); false with *message on failure.
    bool exec(const QString& sql, QString* message = nullptr);
    // Runs one statement with bound values (an invalid QVariant binds NULL, a bool binds 1 or 0).
    bool exec(const QString& sql, const QVariantList& values, QString* message = nullptr);
    // The first column of every row of a query, NULL as "<null>".
    QStringList column(const QString& sql);

private:
    QString m_connInfo;
    QString m_name;
    QString m_error;
    void* m_connection = nullptr;  // PGconn, kept private to the .cpp
};

// A database of its own on the test server, for a whole installation: its schema "quill" and the
// backup schemas beside it are then the test's alone, as they would be on an office's server. Dropped
// at the end (with whatever connections are still open to it).
//
//   TestDatabase db;
//   ASSERT_TRUE(db.ready()) << db.error();
//   options.postgres = db.connInfo();   // names the database
//   db.column("SELECT count(*) FROM quill.merge");
class TestDatabase {
public:
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    bool ready() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString connInfo() const { return m_connInfo; }  // the server's connection string naming this database
    QString name() const { return m_name; }

    // As TestSchema's, on a connection to this database.
    bool exec(const QString& sql, QString* message = nullptr);
    bool exec(const QString& sql, const QVariantList& values, QString* message = nullptr);
    QStringList column(const QString& sql);

private:
    QString m_connInfo;
    QString m_name;
    QString m_error;
    void* m_server = nullptr;      // to the database of KELSOM_TEST_PG, which makes and drops this one
    void* m_connection = nullptr;  // to this database
};
