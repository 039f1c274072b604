/*
 * Writes one table's records into either a new local SQL file or a server schema, chosen by the
 * constructor. The file constructor creates the table, opens a transaction and prepares one
 * insert; write() binds and steps it for each record, commit() ends the transaction, and the
 * destructor rolls back if commit() was never reached. The server constructor only creates the
 * table, and each write() sends a parameterised insert through the caller's connection. Both paths
 * pass every value through stored(), which turns Qt types into the engine's stored forms.
 */
#include "TableWriter.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include "tables/Connection.h"
#include "tables/DateTime.h"
#include "tables/ServerConnection.h"
#include "tables/ServerCursor.h"
#include "tables/EngineError.h"

namespace quillsim {

namespace {

// The stored form of a value: dates as whole days since 30 December 1899, times of day as
// milliseconds, date-times as days with the time of day as the fraction, logicals as 0/1.
QVariant stored(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QVariant();
    switch (value.typeId()) {
        case QMetaType::QString: {
            const QString text = value.toString();
            // An empty string becomes null, so "" and a missing value are stored alike.
            return text.isEmpty() ? QVariant() : QVariant(text);
        }
        case QMetaType::Bool:
            return QVariant(qint64(value.toBool() ? 1 : 0));
        case QMetaType::QDate: {
            const QDate date = value.toDate();
            return date.isValid() ? QVariant(qint64(date.toJulianDay() - tables::kEpochJulianDay)) : QVariant();
        }
        case QMetaType::QTime: {
            const QTime time = value.toTime();
            return time.isValid() ? QVariant(qint64(time.msecsSinceStartOfDay())) : QVariant();
        }
        case QMetaType::QDateTime: {
            const QDateTime moment = value.toDateTime();
            if (!moment.isValid())
                return QVariant();
            // Noon adds 43200000 / 86400000 = 0.5 to that date's day number.
            return QVariant(double(moment.date().toJulianDay() - tables::kEpochJulianDay) +
                            moment.time().msecsSinceStartOfDay() / 86400000.0);
        }
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
            return QVariant(value.toLongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return QVariant(value.toDouble());
        // Any other type, such as QByteArray or qulonglong, passes through unchanged.
        default:
            return value;
    }
}

}  // namespace

TableWriter::TableWriter(const TableDef& def, const QString& path, const QString& password)
    : m_def(def), m_file(std::make_unique<tables::SqlFile>(path, password, tables::SqlFile::Mode::Create)) {
    for (int i = 0; i < def.fields.size(); ++i) m_columns.insert(def.fields[i].name.toLower(), i);
    m_file->Exec(def.createStatement());
    // The table is created before BEGIN and the insert is prepared after it, so every record lands
    // in one transaction.
    m_file->Exec(QStringLiteral("BEGIN"));
    m_open = true;
    m_insert = std::make_unique<tables::SqlFile::Statement>(*m_file, def.insertStatement());
}

TableWriter::TableWriter(const TableDef& def, tables::ServerConnection& server, const QString& schema)
    : m_def(def), m_server(&server), m_serverInsert(def.serverInsertStatement(schema)) {
    for (int i = 0; i < def.fields.size(); ++i) {
        m_columns.insert(def.fields[i].name.toLower(), i);
        int size = 0;
        m_types << int(tables::typeOfDeclared(def.fields[i].type, &size));
    }
    server.exec(def.serverCreateStatement(schema), {}, def.fileName);
}

TableWriter::~TableWriter() {
    // The statement is released before ROLLBACK, and an engine error from the rollback is
    // swallowed so the destructor never throws.
    m_insert.reset();
    if (m_open && m_file) {
        try {
            m_file->Exec(QStringLiteral("ROLLBACK"));
        } catch (const tables::EngineError&) {
            // The file is removed by the caller; nothing more to undo.
        }
    }
}

int TableWriter::column(const QString& name) const {
    const auto it = m_columns.constFind(name.toLower());
    if (it == m_columns.constEnd())
        throw tables::EngineError(
            QStringLiteral("The sample data refers to a field %1 that %2 does not have.").arg(name, m_def.fileName));
    return *it;
}

void TableWriter::write(const QVariantList& record) {
    if (m_server) {
        tables::ServerParams values;
        for (int i = 0; i < record.size(); ++i)
            values << tables::ServerText(tables::FieldType(m_types[i]), stored(record[i]));
        m_server->exec(m_serverInsert, values, m_def.fileName);
        ++m_written;
        return;
    }
    for (int i = 0; i < record.size(); ++i) m_insert->Bind(i + 1, stored(record[i]));
    m_insert->Step();
    // Reset lets the same prepared insert run again for the next record.
    m_insert->Reset();
    ++m_written;
}

void TableWriter::commit() {
    if (m_server)
        return;  // the caller's transaction stores the whole installation
    m_insert.reset();
    // The statement is released before COMMIT, and clearing m_open then stops the destructor from
    // rolling back a committed file.
    m_file->Exec(QStringLiteral("COMMIT"));
    m_open = false;
}

}  // namespace quillsim
