#pragma once
// Makes one protected table file and fills it in bulk: the file is created with its schema, then
// every record goes through one prepared insert inside a single transaction, committed by commit().
// On a database server it makes the table in a schema instead, inside the transaction that the caller
// holds open on the connection (the whole installation appears at once or not at all).
// Values are given as Qt types (QString, bool, integers, double, QDate, QTime, QDateTime) and stored
// as the engine stores them; an empty text or an invalid value is stored as "holds no value".

#include <QHash>
#include <QString>
#include <QVariantList>
#include <memory>

#include "Schema.h"
#include "tables/SqlFile.h"

namespace tables {
class ServerConnection;
}

namespace quillsim {

class TableWriter {
public:
    TableWriter(const TableDef& def, const QString& path, const QString& password);
    TableWriter(const TableDef& def, tables::ServerConnection& server, const QString& schema);
    ~TableWriter();
    TableWriter(const TableWriter&) = delete;
    TableWriter& operator=(const TableWriter&) = delete;

    const TableDef& def() const { return m_def; }
    // Position of a field in the record; a name the table lacks is a fault of the generator.
    int column(const QString& name) const;
    QVariantList blankRecord() const { return QVariantList(m_def.fields.size()); }
    void set(QVariantList& record, const QString& name, const QVariant& value) const { record[column(name)] = value; }

    void write(const QVariantList& record);
    void commit();
    qint64 written() const { return m_written; }

private:
    const TableDef& m_def;
    QHash<QString, int> m_columns;  // lower-case field name -> position
    std::unique_ptr<tables::SqlFile> m_file;
    tables::ServerConnection* m_server = nullptr;
    QString m_serverInsert;
    QList<int> m_types;  // tables::FieldType of each field, for the server's text form
    std::unique_ptr<tables::SqlFile::Statement> m_insert;
    bool m_open = false;  // a transaction is open
    qint64 m_written = 0;
};

}  // namespace quillsim
