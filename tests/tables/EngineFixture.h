#pragma once
// A small installation for engine tests: a temporary directory with a data directory, a network
// control directory and a tables.ini defining QUILLDB, table files made through SqlFile, and
// sessions configured for it.

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>

#include "tables/Session.h"
#include "tables/SqlFile.h"
#include "tables/Table.h"

class EngineDir {
public:
    EngineDir() {
        QDir(m_dir.path()).mkpath(QStringLiteral("data"));
        QDir(m_dir.path()).mkpath(QStringLiteral("netctl"));
        QFile ini(configFile());
        ini.open(QIODevice::WriteOnly | QIODevice::Text);
        ini.write(QStringLiteral("[QUILLDB]\nPATH=%1\nLEVEL=7\n").arg(dataDir()).toUtf8());
    }

    QString path() const { return m_dir.path(); }
    QString dataDir() const { return m_dir.path() + QStringLiteral("/data"); }
    QString netDir() const { return m_dir.path() + QStringLiteral("/netctl"); }
    QString configFile() const { return m_dir.path() + QStringLiteral("/tables.ini"); }
    QString file(const QString& name) const { return dataDir() + QLatin1Char('/') + name; }

    // Makes data/<fileName> holding one table: columns as SQL column definitions, keyed tables made
    // WITHOUT ROWID as the host's tables are (unless rowidTable), rows inserted in the given order.
    void makeTable(const QString& fileName, const QString& columns, const QList<QVariantList>& rows = {},
                   const QString& password = QString(), bool rowidTable = false) const {
        tables::SqlFile sql(file(fileName), password, tables::SqlFile::Mode::Create);
        const bool keyed = columns.contains(QStringLiteral("PRIMARY KEY"), Qt::CaseInsensitive);
        sql.Exec(QStringLiteral("CREATE TABLE \"data\" (%1)%2")
                     .arg(columns, keyed && !rowidTable ? QStringLiteral(" WITHOUT ROWID") : QString()));
        insertRows(fileName, rows, password);
    }

    void insertRows(const QString& fileName, const QList<QVariantList>& rows,
                    const QString& password = QString()) const {
        if (rows.isEmpty())
            return;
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

    // One column of every row, in the file's rowid or key order, read directly.
    QStringList column(const QString& fileName, const QString& name, const QString& password = QString()) const {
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
    QTemporaryDir m_dir;
};

// Walks a table from the first record and collects one field's text of every record.
inline QStringList walk(tables::Table& table, const QString& field) {
    QStringList values;
    for (table.First(); !table.Eof(); table.Next()) values << table.FieldByName(field).AsString();
    return values;
}
