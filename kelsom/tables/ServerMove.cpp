#include "ServerMove.h"

#include <sqlcipher/sqlite3.h>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QtEndian>
#include <cmath>
#include <cstring>

#include "Connection.h"
#include "EngineError.h"
#include "ServerConnection.h"
#include "ServerCursor.h"
#include "SessionState.h"
#include "Table.h"
#include "TableCursor.h"

namespace tables {

namespace {

constexpr qint64 kMsPerDay = 86400000;
// What COPY is handed at a time: large enough that the round trips do not count, small enough that a
// table of a million records never sits in memory.
constexpr int kChunkBytes = 1 << 20;

QString serverNameOf(const QString& fileName) {
    return fileName.section(QLatin1Char('.'), 0, 0).toLower();
}

template <typename T>
void appendRaw(QByteArray& out, T value) {
    const T little = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&little), sizeof little);
}

// A value in the form the checksum sees it: the engine's stored value as its field type reads it, so
// that a value the server keeps in another form (5 for 5.0 in a money field) counts as the same, while
// a value the engine would read otherwise (text in a number field, a number cut down) does not.
// Date-times count to the millisecond, the engine's precision for them; logicals as true or false.
void appendCanonical(QByteArray& out, FieldType type, const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        out += '\x01';
        return;
    }
    const int kind = value.typeId();
    const bool integer = kind == QMetaType::LongLong;
    const bool real = kind == QMetaType::Double;
    switch (type) {
        case FieldType::Logical:
            if (integer) {
                out += value.toLongLong() ? "L1" : "L0";
                return;
            }
            break;
        case FieldType::ShortInt:
        case FieldType::Integer:
        case FieldType::Date:
        case FieldType::Time:
            if (integer) {
                out += 'I';
                appendRaw(out, qint64(value.toLongLong()));
                return;
            }
            break;
        case FieldType::Number:
        case FieldType::Money:
            if (integer || real) {
                double number = value.toDouble();
                if (number == 0)
                    number = 0;  // no negative zero: the server's money has none
                quint64 bits;
                std::memcpy(&bits, &number, sizeof bits);
                out += 'R';
                appendRaw(out, bits);
                return;
            }
            break;
        case FieldType::DateTime:
            if (integer || real) {
                const double days = value.toDouble();
                double whole = std::trunc(days);
                qint64 ms = std::llround(std::fabs(days - whole) * kMsPerDay);
                if (ms >= kMsPerDay) {
                    ms -= kMsPerDay;
                    whole += days >= 0 ? 1 : -1;
                }
                out += 'D';
                appendRaw(out, qint64(whole));
                appendRaw(out, ms);
                return;
            }
            break;
        case FieldType::Alpha:
        case FieldType::Memo:
        case FieldType::Unknown:
            break;
    }
    // Text, and whatever a field holds that its type does not: compared as it is, with its kind.
    out += 'T';
    appendRaw(out, qint32(kind));
    if (kind == QMetaType::QByteArray) {
        const QByteArray bytes = value.toByteArray();
        appendRaw(out, qint64(bytes.size()));
        out += bytes;
        return;
    }
    const QString text = value.toString();  // shared with the value, not copied
    appendRaw(out, qint64(text.size()));
    out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
}

// A 64-bit hash of bytes, a word at a time, the same on every machine and in every version of the
// program (the checksums it prints may be compared between runs).
quint64 mixBits(quint64 x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Two 64-bit hashes of the same bytes with different seeds, in one pass.
void hashBytes(const char* data, qsizetype size, quint64* first, quint64* second) {
    constexpr quint64 kSeed1 = 0x9e3779b97f4a7c15ULL, kSeed2 = 0xc2b2ae3d27d4eb4fULL;
    quint64 a = mixBits(kSeed1 ^ quint64(size)), b = mixBits(kSeed2 ^ quint64(size));
    for (; size >= 8; data += 8, size -= 8) {
        const quint64 word = qFromLittleEndian<quint64>(data);
        a = mixBits(a ^ word) + kSeed1;
        b = mixBits(b ^ word) + kSeed2;
    }
    quint64 tail = 0;
    for (qsizetype i = 0; i < size; ++i) tail |= quint64(quint8(data[i])) << (8 * i);
    tail ^= quint64(size) << 56;
    *first = mixBits(a ^ tail);
    *second = mixBits(b ^ tail);
}

// The checksum of a table: per record a 128-bit hash of its values in canonical form (and, in a table
// without a key, of its place in the order the records were added), summed in two 64-bit lanes. The
// sum does not depend on the order the records come in, which a keyed table's two sides may see apart.
class TableSum {
public:
    void add(const QByteArray& record) {
        quint64 first, second;
        hashBytes(record.constData(), record.size(), &first, &second);
        m_lanes[0] += first;
        m_lanes[1] += second;
        ++m_records;
    }
    qint64 records() const { return m_records; }
    QString text() const { return QStringLiteral("%1").arg(m_lanes[0], 16, 16, QLatin1Char('0')); }
    bool operator==(const TableSum& other) const {
        return m_records == other.m_records && m_lanes[0] == other.m_lanes[0] && m_lanes[1] == other.m_lanes[1];
    }

private:
    quint64 m_lanes[2] = {0, 0};
    qint64 m_records = 0;
};

// One field in COPY's text form: backslash, tab, newline and carriage return escaped; \N for no value.
void appendCopyField(QByteArray& out, const QByteArray& text) {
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

// The fields of one line of COPY's text output (its newline dropped), as text; isNull for \N.
struct CopyField {
    QString text;
    bool isNull = false;
};

void copyFields(const char* line, int size, QVector<CopyField>& fields) {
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

[[noreturn]] void raiseStopped() {
    throw EngineError(QStringLiteral("The move was interrupted. Nothing was stored on the database server."));
}

QString quotedColumns(const SchemaInfo& info) {
    QStringList names;
    for (const auto& column : info.columns) names << quoteName(column.name);
    return names.join(QStringLiteral(", "));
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
        throw EngineError(QStringLiteral("The data directory of alias %1 (%2) does not exist.").arg(m_alias, m_directory));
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
        throw EngineError(QStringLiteral("The data directory of alias %1 (%2) holds no table files.").arg(m_alias, m_directory));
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
    const ServerResult there = m_server->exec(
        QStringLiteral("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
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
        TableCursor& cursor = table->cursor();
        const SchemaInfo& info = *cursor.info;
        const bool keyless = info.keyColumns.isEmpty();
        TableSum sum;
        QStringList order;
        for (int index : info.keyColumns) order << quoteName(info.columns.at(index).name);
        const QString sql = QStringLiteral("SELECT %1 FROM %2.%3 ORDER BY %4")
                                .arg(quotedColumns(info), quoteName(cursor.schema), quoteName(info.tableName),
                                     keyless ? QStringLiteral("rowid") : order.join(QStringLiteral(", ")));
        StatementUse use(cursor.connection->statement(sql, cursor.label));
        QByteArray record;
        int rc;
        while ((rc = sqlite3_step(use.get())) == SQLITE_ROW) {
            if (StopRequested && sum.records() % 4096 == 0 && StopRequested())
                raiseStopped();
            record.resize(0);
            if (keyless)
                appendRaw(record, sum.records());
            for (int i = 0; i < info.columns.size(); ++i)
                appendCanonical(record, info.columns[i].type, columnStored(use.get(), i));
            sum.add(record);
        }
        if (rc != SQLITE_DONE)
            raiseSqlError(rc, cursor.connection->db(), cursor.label);
        result << MovedTable{QFileInfo(cursor.resolvedPath).fileName(), serverNameOf(cursor.label), sum.records(),
                             sum.text()};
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
        if (m_server->exec(QStringLiteral("SELECT 1 FROM pg_namespace WHERE nspname = $1"), {m_target.schema.toUtf8()},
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
        TableCursor& cursor = table->cursor();
        const SchemaInfo& info = *cursor.info;
        const QString label = cursor.label;
        const QString fileName = QFileInfo(cursor.resolvedPath).fileName();
        const QString name = serverNameOf(fileName);
        const QString target = schema + QLatin1Char('.') + quoteName(name);
        const bool keyless = info.keyColumns.isEmpty();
        if (progress)
            progress(fileName);

        // The table as the engine's server side keeps it: the same fields under the same names, the
        // same key; a keyless table keeps the order its records were added in an identity column.
        QStringList columns;
        for (const auto& column : info.columns)
            columns << quoteName(column.name) + QLatin1Char(' ') + ServerColumnType(column.type, column.size);
        QStringList key;
        for (int index : info.keyColumns) key << quoteName(info.columns.at(index).name);
        if (keyless)
            columns << quoteName(QString::fromLatin1(kServerRowColumn)) +
                           QStringLiteral(" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
        else
            columns << QStringLiteral("PRIMARY KEY (%1)").arg(key.join(QStringLiteral(", ")));
        m_server->exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(target, columns.join(QStringLiteral(", "))), {},
                       label);

        // The records in the file's order (keyless: the order they were added, which the identity column
        // then keeps), each summed as it goes.
        TableSum fileSum;
        const QString select = QStringLiteral("SELECT %1 FROM %2.%3 ORDER BY %4")
                                   .arg(quotedColumns(info), quoteName(cursor.schema), quoteName(info.tableName),
                                        keyless ? QStringLiteral("rowid") : key.join(QStringLiteral(", ")));
        StatementUse use(cursor.connection->statement(select, label));
        const int fields = int(info.columns.size());
        QByteArray record;
        bool done = false;
        m_server->copyIn(
            QStringLiteral("COPY %1 (%2) FROM STDIN").arg(target, quotedColumns(info)),
            [&](QByteArray& chunk) {
                if (StopRequested && StopRequested())
                    raiseStopped();
                while (!done && chunk.size() < kChunkBytes) {
                    const int rc = sqlite3_step(use.get());
                    if (rc == SQLITE_DONE) {
                        done = true;
                        break;
                    }
                    if (rc != SQLITE_ROW)
                        raiseSqlError(rc, cursor.connection->db(), label);
                    record.resize(0);
                    if (keyless)
                        appendRaw(record, fileSum.records());
                    for (int i = 0; i < fields; ++i) {
                        const QVariant value = columnStored(use.get(), i);
                        appendCanonical(record, info.columns[i].type, value);
                        if (i > 0)
                            chunk += '\t';
                        appendCopyField(chunk, ServerText(info.columns[i].type, value));
                    }
                    chunk += '\n';
                    fileSum.add(record);
                }
                return !chunk.isEmpty();
            },
            label);

        // Read back as the engine will read it: its fields and key from the server's catalog, its values
        // through the server's mapping into the stored form.
        ServerCursor onServer(m_server, name, label);
        const SchemaInfo& served = *onServer.info();
        bool sameShape = served.columns.size() == info.columns.size() && served.keyColumns == info.keyColumns;
        for (int i = 0; sameShape && i < fields; ++i) {
            const auto& a = served.columns[i];
            const auto& b = info.columns[i];
            sameShape = a.name == b.name && (a.type == b.type || b.type == FieldType::Unknown) &&
                        (a.type != FieldType::Alpha || a.size == qMax(b.size, 1));
        }
        if (!sameShape)
            throw EngineError(QStringLiteral("Table %1 was not copied to the database server: the server's table does "
                                             "not have the file's fields and key. Nothing was moved.")
                                  .arg(label));
        TableSum serverSum;
        QVector<CopyField> values;
        QStringList serverColumns;
        for (const auto& column : info.columns) serverColumns << quoteName(column.name);
        QStringList serverOrder;
        if (keyless)
            serverOrder << quoteName(QString::fromLatin1(kServerRowColumn));
        m_server->copyOut(
            QStringLiteral("COPY (SELECT %1 FROM %2%3) TO STDOUT")
                .arg(serverColumns.join(QStringLiteral(", ")), target,
                     keyless ? QStringLiteral(" ORDER BY ") + serverOrder.join(QString()) : QString()),
            [&](const char* line, int size) {
                copyFields(line, size, values);
                record.resize(0);
                if (keyless)
                    appendRaw(record, serverSum.records());
                for (int i = 0; i < fields; ++i) {
                    const bool none = i >= values.size() || values[i].isNull;
                    appendCanonical(record, info.columns[i].type,
                                    none ? QVariant() : StoredOfServer(served.columns[i].type, values[i].text));
                }
                serverSum.add(record);
            },
            label);
        if (!(serverSum == fileSum))
            throw EngineError(QStringLiteral("Table %1 is not the same on the database server as in its file after the "
                                             "copy (%2 records in the file, %3 on the server; checksums %4 and %5): a "
                                             "value of it cannot be kept on the server as the table engine maps its "
                                             "field. Nothing was moved.")
                                  .arg(label)
                                  .arg(fileSum.records())
                                  .arg(serverSum.records())
                                  .arg(fileSum.text(), serverSum.text()));
        const ServerResult counted = m_server->exec(QStringLiteral("SELECT count(*) FROM %1").arg(target), {}, label);
        if (counted.text(0, 0).toLongLong() != fileSum.records())
            throw EngineError(QStringLiteral("Table %1 holds %2 records in its file but %3 on the database server after "
                                             "the copy. Nothing was moved.")
                                  .arg(label)
                                  .arg(fileSum.records())
                                  .arg(counted.text(0, 0)));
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
