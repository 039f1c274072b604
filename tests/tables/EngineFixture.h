#pragma once
// A small installation for engine tests, on either backend: a temporary directory with a tables.ini
// defining QUILLDB and sessions configured for it. On a shared directory the alias names data/ (with
// netctl/ beside it) and tables are files made through SqlFile; on the PostgreSQL test server the
// alias names a schema of the test's own and tables are made there with the same fields and keys.
// Tests written against EngineDir run on both: TEST_P over EngineBackends.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>

#include "Backends.h"
#include "TestServer.h"
#include "tables/Session.h"
#include "tables/SqlFile.h"
#include "tables/Table.h"

class EngineDir {
public:
    explicit EngineDir(Backend backend = Backend::SharedDirectory) : m_backend(backend) {
        QDir(m_dir.path()).mkpath(QStringLiteral("data"));
        QDir(m_dir.path()).mkpath(QStringLiteral("netctl"));
        if (onServer())
            m_schema = std::make_unique<TestSchema>();
        QFile ini(configFile());
        ini.open(QIODevice::WriteOnly | QIODevice::Text);
        if (onServer())
            ini.write(QStringLiteral("[QUILLDB]\nDRIVER=POSTGRES\nCONNINFO=%1\nSCHEMA=%2\nLEVEL=7\n")
                          .arg(m_schema->connInfo(), m_schema->name())
                          .toUtf8());
        else
            ini.write(QStringLiteral("[QUILLDB]\nPATH=%1\nLEVEL=7\n").arg(dataDir()).toUtf8());
    }

    bool onServer() const { return m_backend == Backend::Postgres; }
    // False when the server half has no server; error() then says how to get one.
    bool ready() const { return !onServer() || m_schema->ready(); }
    QString error() const { return onServer() ? m_schema->error() : QString(); }
    TestSchema& schema() { return *m_schema; }

    QString path() const { return m_dir.path(); }
    QString dataDir() const { return m_dir.path() + QStringLiteral("/data"); }
    QString netDir() const { return m_dir.path() + QStringLiteral("/netctl"); }
    QString configFile() const { return m_dir.path() + QStringLiteral("/tables.ini"); }
    QString file(const QString& name) const { return dataDir() + QLatin1Char('/') + name; }

    // Makes the table: columns as SQL column definitions in the table files' declared types (VARCHAR(n),
    // LOGICAL, SHORTINT, INTEGER, DOUBLE, MONEY, DATE, TIME, TIMESTAMP, TEXT), rows (stored form) inserted
    // in the given order. Keyed table files are made WITHOUT ROWID as the host's are (unless rowidTable).
    void makeTable(const QString& fileName, const QString& columns, const QList<QVariantList>& rows = {},
                   const QString& password = QString(), bool rowidTable = false) {
        if (onServer()) {
            makeServerTable(fileName, columns);
            insertRows(fileName, rows);
            return;
        }
        tables::SqlFile sql(file(fileName), password, tables::SqlFile::Mode::Create);
        const bool keyed = columns.contains(QStringLiteral("PRIMARY KEY"), Qt::CaseInsensitive);
        sql.Exec(QStringLiteral("CREATE TABLE \"data\" (%1)%2")
                     .arg(columns, keyed && !rowidTable ? QStringLiteral(" WITHOUT ROWID") : QString()));
        insertRows(fileName, rows, password);
    }

    void insertRows(const QString& fileName, const QList<QVariantList>& rows, const QString& password = QString()) {
        if (rows.isEmpty())
            return;
        if (onServer()) {
            const ServerTable& table = m_tables[fileName.toLower()];
            QStringList marks;
            for (int i = 0; i < rows.first().size(); ++i) marks << storedToServer(table.types.at(i), i + 1);
            const QString insert = QStringLiteral("INSERT INTO %1.%2 (%3) VALUES (%4)")
                                       .arg(m_schema->name(), table.name, table.columns.join(','), marks.join(','));
            for (const QVariantList& row : rows) {
                QString message;
                EXPECT_TRUE(m_schema->exec(insert, row, &message)) << message.toStdString();
            }
            return;
        }
        tables::SqlFile sql(file(fileName), password);
        QStringList marks;
        for (int i = 0; i < rows.first().size(); ++i) marks << QStringLiteral("?");
        sql.Exec(QStringLiteral("BEGIN"));
        tables::SqlFile::Statement insert(sql, QStringLiteral("INSERT INTO \"data\" VALUES (%1)").arg(marks.join(',')));
        for (const QVariantList& row : rows) {
            for (int i = 0; i < row.size(); ++i) insert.Bind(i + 1, row[i]);
            insert.Step();
            insert.Reset();
        }
        sql.Exec(QStringLiteral("COMMIT"));
    }

    // One column of every row in stored form, in key order (keyless: insertion order), read directly.
    QStringList column(const QString& fileName, const QString& name, const QString& password = QString()) {
        if (onServer()) {
            const ServerTable& table = m_tables[fileName.toLower()];
            const int index = int(table.columns.indexOf(QLatin1Char('"') + name + QLatin1Char('"')));
            return m_schema->column(QStringLiteral("SELECT %1 FROM %2.%3 ORDER BY %4")
                                        .arg(serverToStored(table.types.value(index), table.columns.value(index)),
                                             m_schema->name(), table.name, table.order));
        }
        tables::SqlFile sql(file(fileName), password);
        tables::SqlFile::Statement select(sql, QStringLiteral("SELECT \"%1\" FROM \"data\"").arg(name));
        QStringList values;
        while (select.Step())
            values << (select.Column(0).isValid() ? select.Column(0).toString() : QStringLiteral("<null>"));
        return values;
    }

    std::unique_ptr<tables::Session> session(const QStringList& passwords = {}) const {
        auto s = std::make_unique<tables::Session>();
        s->SetConfigFile(configFile());
        s->SetNetFileDir(netDir());
        s->SetPrivateDir(path());
        for (const QString& password : passwords) s->AddPassword(password);
        return s;
    }

private:
    struct ServerTable {
        QString name;          // lower(NAME)
        QStringList columns;   // quoted names
        QStringList types;     // declared types of the table files, upper case
        QString order;         // the key, or the insertion order
    };

    // The server's type for a declared type of the table files; text keeps binary order.
    static QString serverType(const QString& declared) {
        const QString type = declared.toUpper();
        if (type.startsWith(QLatin1String("VARCHAR")))
            return declared.toLower() + QStringLiteral(" COLLATE \"C\"");
        static const QHash<QString, QString> types{
            {"LOGICAL", "boolean"}, {"SHORTINT", "smallint"},  {"INTEGER", "integer"},
            {"DOUBLE", "double precision"}, {"MONEY", "numeric(19,4)"}, {"DATE", "date"},
            {"TIME", "time"},       {"TIMESTAMP", "timestamp"}, {"TEXT", "text COLLATE \"C\""}};
        return types.value(type, declared);
    }
    static QString storedToServer(const QString& type, int param) {
        const QString p = QStringLiteral("$%1").arg(param);
        if (type == QLatin1String("LOGICAL"))
            return QStringLiteral("(%1::int <> 0)").arg(p);
        if (type == QLatin1String("DATE"))
            return QStringLiteral("(date '1899-12-30' + %1::int)").arg(p);
        if (type == QLatin1String("TIME"))
            return QStringLiteral("(time '00:00' + %1::bigint * interval '1 millisecond')").arg(p);
        if (type == QLatin1String("TIMESTAMP"))
            return QStringLiteral("(timestamp '1899-12-30' + %1::float8 * interval '1 day')").arg(p);
        return p;
    }
    static QString serverToStored(const QString& type, const QString& column) {
        if (type == QLatin1String("LOGICAL"))
            return column + QStringLiteral("::int");
        if (type == QLatin1String("DATE"))
            return QStringLiteral("(%1 - date '1899-12-30')").arg(column);
        if (type == QLatin1String("TIME"))
            return QStringLiteral("(extract(epoch from %1) * 1000)::bigint").arg(column);
        if (type == QLatin1String("TIMESTAMP"))
            return QStringLiteral("(extract(epoch from %1 - timestamp '1899-12-30') / 86400)::float8").arg(column);
        return column;
    }

    void makeServerTable(const QString& fileName, const QString& columns) {
        ServerTable table;
        table.name = fileName.section(QLatin1Char('.'), 0, 0).toLower();
        // Definitions split at the commas outside parentheses.
        QStringList parts;
        int depth = 0;
        QString part;
        for (const QChar c : columns) {
            if (c == QLatin1Char('('))
                ++depth;
            if (c == QLatin1Char(')'))
                --depth;
            if (c == QLatin1Char(',') && depth == 0) {
                parts << part.trimmed();
                part.clear();
            } else {
                part += c;
            }
        }
        parts << part.trimmed();
        QStringList definitions;
        QStringList key;
        for (const QString& definition : parts) {
            if (definition.startsWith(QLatin1String("PRIMARY KEY"), Qt::CaseInsensitive)) {
                definitions << definition;
                key = definition.mid(definition.indexOf('(') + 1).chopped(1).split(QLatin1Char(','));
                continue;
            }
            const int close = int(definition.indexOf(QLatin1Char('"'), 1));
            const QString name = definition.left(close + 1);
            QString rest = definition.mid(close + 1).trimmed();
            int end = int(rest.indexOf(QLatin1Char(' ')));
            if (end < 0)
                end = int(rest.size());
            const QString declared = rest.left(end);
            table.columns << name;
            table.types << declared.section(QLatin1Char('('), 0, 0).toUpper();
            definitions << name + QLatin1Char(' ') + serverType(declared) + rest.mid(end);
            if (rest.contains(QLatin1String("PRIMARY KEY"), Qt::CaseInsensitive))
                key << name;
        }
        if (key.isEmpty())
            definitions << QStringLiteral("kelsom_row bigint GENERATED ALWAYS AS IDENTITY");
        table.order = key.isEmpty() ? QStringLiteral("kelsom_row") : key.join(',');
        QString message;
        EXPECT_TRUE(m_schema->exec(QStringLiteral("CREATE TABLE %1.%2 (%3)")
                                       .arg(m_schema->name(), table.name, definitions.join(QStringLiteral(", "))),
                                   &message))
            << message.toStdString();
        m_tables.insert(fileName.toLower(), table);
    }

    Backend m_backend;
    QTemporaryDir m_dir;
    std::unique_ptr<TestSchema> m_schema;
    QHash<QString, ServerTable> m_tables;  // lower-case file name -> its table on the server
};

// Walks a table from the first record and collects one field's text of every record.
inline QStringList walk(tables::Table& table, const QString& field) {
    QStringList values;
    for (table.First(); !table.Eof(); table.Next()) values << table.FieldByName(field).AsString();
    return values;
}
