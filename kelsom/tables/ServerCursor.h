#pragma once
// The server half of a cursor on a table of an alias kept on a PostgreSQL server: the table
// schema.lower(NAME) of the alias's database, its fields and primary key read from the server's
// catalog (a table without a primary key keeps its insertion order in a column "kelsom_row", an
// identity column that is no field of the table), the statements of the cursor (keyset reads in key order, counts, changed fields only),
// all with bound parameters and quoted names, and the session's locks on it: advisory locks held by
// the session's connection (shared or exclusive for the open, one per record being edited), taken
// without waiting, so that a refused lock is the same "in use" / "Record locked" error as on a shared
// directory, naming who holds it from the holders' application names. Private to the engine.

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

#include "Connection.h"
#include "ServerConnection.h"
#include "TableCursor.h"

namespace tables {

// The server's column type of a field type (alpha of width size: varchar(size) in binary order), and
// a value of the engine's stored form in the server's text form (a null QByteArray for no value).
QString ServerColumnType(FieldType type, int size);
QByteArray ServerText(FieldType type, const QVariant& stored);
// The engine's stored form of a value in the server's text form (as a result or COPY gives it; not NULL).
QVariant StoredOfServer(FieldType type, const QString& text);
// The other way: the stored form of a field of the given type from the server's text of it.
QVariant ServerStoredValue(FieldType type, const char* text, int length);
// The column that gives a table without a primary key its insertion order on a server.
inline constexpr const char* kServerRowColumn = kServerRowColumnName;

// The most records a walk reads with one statement.
inline constexpr int kLargestPage = 4096;
// The oldest a page read ahead may be when the walk comes to it (else it is read again).
inline constexpr int kAheadFreshMs = 50;

class ServerCursor {
public:
    using Row = TableCursor::Row;
    using Query = CursorSql::Query;

    // Finds the table and reads its fields; EngineError "Table X does not exist ..." when it is not there.
    ServerCursor(std::shared_ptr<ServerConnection> server, const QString& tableName, const QString& label);
    ~ServerCursor();
    ServerCursor(const ServerCursor&) = delete;
    ServerCursor& operator=(const ServerCursor&) = delete;

    const std::shared_ptr<ServerConnection>& server() const { return m_server; }
    std::shared_ptr<const SchemaInfo> info() const { return m_info; }

    // Builds the statements for a filter (field index, stored value; an invalid value: holds no value).
    void build(const QList<QPair<int, QVariant>>& filter);

    std::vector<Row> fetch(Query query, const QVariantList* key, qint64 limit = -1, qint64 offset = -1);
    // The page of records that follows key, carrying the fields marked '1' in asked (one byte per field)
    // and leaving the others out; empty or all marked: whole records.
    std::vector<Row> fetchFollowing(const QVariantList& key, const QByteArray& asked);
    std::vector<Row> find(const QVariantList& key);     // the first record on the first n key fields
    bool hasKey(const QVariantList& key);               // the same, reading nothing but whether it is there
    qint64 count(Query query, const QVariantList* key);  // Count or Below
    bool exists();
    // Stores a new record; returns its key (the kelsom_row value of a keyless table).
    QVariantList insert(const QList<int>& columns, const Row& record);
    bool keyless() const { return m_keyless; }
    int update(const QVariantList& key, const QList<int>& columns, const Row& record);
    int remove(const QVariantList& key);

    // Bulk work: the stored values of the given fields of every record meeting the filter, in key order;
    // a new record stored without reading it back, passed over (0) when skipTaken and its key is taken.
    QVector<QVariantList> readColumns(const QList<int>& indexes);
    int storeNew(const QList<int>& columns, const Row& record, bool skipTaken, QVariantList* key);

    // Key windows: up to count records meeting the filter on the op side of key (none: from the end), in
    // key order or descending; ReadAround's two sides with one statement (before: how many come first).
    struct NearRow {
        QVariantList key;
        QVariantList values;  // stored form, in the order of indexes
    };
    std::vector<NearRow> readNear(const QVariantList* key, const char* op, bool descending, int count,
                                  const QList<int>& indexes);
    std::vector<NearRow> readAround(const QVariantList& key, int before, int after, const QList<int>& indexes,
                                    int* countBefore);

    // The open's lock (shared or exclusive) and the record locks, held by the session's connection.
    void acquire(bool exclusive);
    void release(bool exclusive);
    void lockRecord(quint64 keyHash);
    void unlockRecord(quint64 keyHash);

private:
    QByteArray toServer(int column, const QVariant& stored) const;
    QString nearSelect(const QString& lead, bool keyed, const char* op, bool descending, int count,
                       const QList<int>& indexes) const;
    std::vector<NearRow> nearRows(const ServerResult& result, int skip, const QList<int>& indexes) const;
    QVariant fromServer(int column, const ServerResult& result, int row, int field) const;
    // The records of an answer; fields: the field of each column, in order (nullptr: every field);
    // lastKey, when given, is called with the last record's key before the other records are made.
    std::vector<Row> rowsOf(ServerResult&& result, const QVector<int>* fields = nullptr,
                            const std::function<void(const QVariantList&)>& lastKey = {}) const;
    // A page of a walk (values: the statement's, its LIMIT last), taken from the read sent ahead when
    // that is for the same statement and values, and fresh; a full page of the largest size sends the
    // read of the next one ahead.
    std::vector<Row> readPage(const QString& sql, const ServerParams& values, const QVector<int>* fields);
    // The LIMIT of the next page (following: one more page of a walk, which may be larger).
    QByteArray pageSize(bool following);
    // The form the server answers reads of records in: binary where every field's type is known.
    int resultFormat() const { return m_binary ? 1 : 0; }
    QVector<FieldType> m_types;  // of the fields, in their order
    ServerParams params(const QVariantList* key, int keyCount) const;
    QStringList holders(quint32 first, quint32 second);
    // Raises when the record lock of the edit at hand went with a lost connection.
    void requireRecordLock();

    std::shared_ptr<ServerConnection> m_server;
    QString m_label;
    QString m_from;  // "schema"."table"
    std::shared_ptr<SchemaInfo> m_info;
    QStringList m_keyExprs;   // key fields compared in binary order
    QString m_columnList;
    QList<QPair<int, QVariant>> m_filter;
    QString m_sql[CursorSql::QueryCount];
    QHash<int, QString> m_findSql;
    QHash<int, QString> m_hasKeySql;
    // Inserts by the fields set, how taken keys are met and whether deferred: the text as far as the
    // values, and the rest.
    QHash<QByteArray, QPair<QString, QString>> m_insertSql;
    // Deferred inserts by the same shapes: the connection's gatherer number + 1 (ServerConnection::gatherer).
    QHash<QByteArray, int> m_gatherers;
    // The connection's gatherer of new records setting columns (ServerConnection::gatherer).
    int gatheredInsert(const QList<int>& columns, bool skipTaken) const;
    // Per field, the element type of an array of its values (ServerEncode.h); the row column's.
    QStringList m_elementTypes;
    QString m_rowElementType;
    QString m_afterFrom;  // the following page's statement from its FROM on
    // The following page carrying only some fields, by the fields asked for: its statement and the
    // field of each of its columns.
    struct Partial {
        QString sql;
        QVector<int> fields;
    };
    QHash<QByteArray, Partial> m_partialAfter;
    bool m_binary = false;
    bool m_aheadSent = false;  // the next page's read is sent ahead on the connection
    bool m_aheadSkip = false;  // the last read ahead went unused: the next page is not read ahead
    int m_page = kBatchSize;     // records the last After read at most
    quint64 m_writesAtPage = 0;  // the connection's writes when it did
    quint32 m_lockSpace = 0;
    bool m_keyless = false;  // the table's advisory lock keys: (space, 0) for the open
    bool m_recordHeld = false;        // a record of this cursor is locked for an edit or a delete
    quint64 m_recordGeneration = 0;  // the connection its lock was taken on
};

}  // namespace tables
