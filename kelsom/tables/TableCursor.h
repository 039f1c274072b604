#pragma once
// The engine's part of a Table: where the table's file is and how it is reached (connection, schema,
// lock file), the record buffer, the prefetched batch of following records, the filter and the
// observers. Private to the engine.

#include <QHash>
#include <QString>
#include <QVarLengthArray>
#include <QVariant>
#include <QVector>
#include <memory>
#include <vector>

#include "Connection.h"
#include "Field.h"
#include "KeyWindow.h"
#include "LockFile.h"
#include "Table.h"

namespace tables {

class SessionState;
class ServerCursor;
struct ServerPage;

// Records read in one short read while walking: enough to make a walk cost little more than one
// statement stepping over the table, small enough that nothing large is ever held.
inline constexpr int kBatchSize = 64;
// Statement parameter numbers: key values ?1.., filter values from ?21, LIMIT ?81 and OFFSET ?82,
// the fields an INSERT or UPDATE sets from ?101.
inline constexpr int kFilterParam = 21;
inline constexpr int kLimitParam = 81;
inline constexpr int kOffsetParam = 82;
inline constexpr int kSetParam = 101;
inline QString param(int number) {
    return QStringLiteral("?%1").arg(number);
}

// The SQL of a cursor on one schema with one filter, with its prepared statements (owned by the
// connection). Cursors without a filter share one per schema.
struct CursorSql {
    // FirstRows, LastRows: the first records, the last ones (the nearest to the end first), LIMIT ?81.
    enum Query { First, After, From, Last, Equal, Count, Below, Offset, Exists, Delete, FirstRows, LastRows, QueryCount };
    QString from;
    QStringList keyExprs;
    QString sql[QueryCount];
    sqlite3_stmt* statements[QueryCount] = {};
    QHash<int, QString> findSql;               // FindKey on the first n key fields
    QHash<int, QString> hasKeySql;             // HasKey on the first n key fields: the key alone
    QHash<QByteArray, sqlite3_stmt*> inserts;  // by the set of fields given
    QHash<QByteArray, sqlite3_stmt*> updates;  // by the set of fields changed
    // The following batch reading only some fields (the key fields always among them), by that set
    // ('1' per field read): the statement and the fields of its columns, in order.
    struct Partial {
        sqlite3_stmt* statement = nullptr;
        QVector<int> fields;
    };
    QHash<QByteArray, Partial> partialAfter;
    QString afterFrom;  // the following batch's statement from its FROM on
    // Grids' reads next to a key (KeyWindow), by kind, counts and fields: a few per table, found by
    // comparing them, without making a name for the look-up at every read.
    struct Window {
        int kind;  // which read (KeyWindow.cpp)
        int before;
        int after;
        QList<int> fields;
        sqlite3_stmt* statement;
    };
    std::vector<Window> windows;
    // BEGIN and COMMIT of the read transaction that holds both sides of a window read at a key.
    sqlite3_stmt* beginRead = nullptr;
    sqlite3_stmt* endRead = nullptr;
};

// Conversions between what callers give and read (Field's readers and writers) and the stored form
// (text, integer, real, null) of each field type. Field.cpp.
// Views of the column's name and the cursor's label, which outlive every codec: a codec is made for
// each field read or set, and copying two strings each time would cost more than the conversion.
struct FieldCodec {
    FieldType type;
    int size;
    QStringView fieldName;
    QStringView tableLabel;
    // strict: an alpha text longer than the width raises EngineError; lenient (key lookups): kept.
    QVariant fromCaller(const QVariant& value, bool strict = true) const;
    QVariant fromString(const QString& text, bool strict = true) const;
    QVariant fromInteger(qint64 value, bool strict = true) const;
    QVariant fromFloat(double value, bool strict = true) const;
    QVariant fromDays(double days, bool strict = true) const;
    QVariant fromBool(bool value, bool strict = true) const;
    QVariant toCaller(const QVariant& stored) const;  // AsVariant
    QVariant toCaller(QVariant&& stored) const;       // the same, handing on a text without a copy
    // The same for a statement's column, into cell: a text field's text and a logical or integer
    // field's integer go straight from the statement into what callers read, with no stored form
    // made in between (a grid's window decodes every cell it holds so).
    void columnToCaller(sqlite3_stmt* statement, int column, QVariant& cell) const;
    // The same for a stored value, into cell: a text field's text is shared, without a conversion.
    void storedToCaller(const QVariant& stored, QVariant& cell) const {
        if ((type == FieldType::Alpha || type == FieldType::Memo) && stored.typeId() == QMetaType::QString)
            cell = stored;
        else
            cell = toCaller(stored);
    }
    QString toString(const QVariant& stored) const;
    qint64 toInteger(const QVariant& stored) const;
    double toFloat(const QVariant& stored) const;
    double toDays(const QVariant& stored) const;
    bool toBool(const QVariant& stored) const;
};

class TableCursor {
public:
    TableCursor(Table& table, Session& session);
    ~TableCursor();

    // One record. As read, its fields stay packed as the statement gave them and each is decoded the
    // first time it is read, so a walk that reads three of 170 fields decodes three. Copies share.
    // A record read ahead by a walk may hold only the fields the cursor has been asked for so far (its
    // key fields always): the others are read with the whole record when they are first asked for.
    class Row {
    public:
        QVariantList key;  // primary-key values (stored form), or the rowid of a keyless table
        // Posted by an insert and not read back yet: the file may hold what it filled in (defaults),
        // so the record is read again when a field of it is first read, not at every append.
        bool stale = false;

        static Row blank(int fieldCount);  // every field null
        // The records of one read packed into shared blocks of memory, instead of an allocation each;
        // a block is freed with the last record packed into it.
        struct PackBlocks {
            std::shared_ptr<char[]> block;
            qsizetype used = 0;
            qsizetype capacity = 0;
        };
        // fields: the field of each of the statement's columns, in order; nullptr: every field in order.
        static Row read(sqlite3_stmt* statement, int fieldCount, const QVector<int>* fields = nullptr,
                        PackBlocks* blocks = nullptr);
        // A record of a database server's answer: the answer is kept (shared by its records) and each
        // field is turned into the stored form the first time it is read (ServerCursor.cpp).
        static Row ofServer(const std::shared_ptr<const ServerPage>& page, int row);
        const QVariant& value(int index) const;  // stored form; NULL gives an invalid QVariant
        // The same value, decoded without keeping it: for a record read once and handed on (a grid's
        // window), which spares making its slots.
        QVariant peek(int index) const;
        void set(int index, const QVariant& stored);
        int size() const { return m_count; }
        bool holds(int index) const;  // false: a field the read left out
        bool whole() const { return !m_partial; }

    private:
        void materialize() const;
        qint32 offsetOf(int index) const;
        int slotOf(int index) const;  // -1: a field the read left out, which has no slot
        void widen();                 // a slot for every field, so that a field left out can be set
        int m_count = 0;
        int m_carried = 0;             // fields read
        bool m_partial = false;        // fewer fields read than the table has
        bool m_slotsByField = false;   // a partial row's slots widened to one per field
        // Per field an offset (-1: left out), and for a partial row the field's slot; then per field
        // read a type byte and its bytes.
        QByteArray m_packed;
        std::shared_ptr<char[]> m_block;  // the block m_packed lies in, when packed with others
        struct Slot {
            QVariant value;
            bool decoded = false;
        };
        // One allocation for the decoded values and their marks, one slot per field read: a walk that
        // reads five fields of a wide table decodes into five.
        mutable QVector<Slot> m_slots;
        // A new record's slots are shared: with the blank record of its width, or with the template it
        // was taken over from (ApplyTemplate). The few fields set on it then (its key, its twinfoldno)
        // are kept here over the shared slots instead of copying a hundred slots for the first of them;
        // past kOwnValues the slots are copied once and these go into them. Looked up before m_slots.
        struct OwnValue {
            int index;
            QVariant value;
        };
        static constexpr int kOwnValues = 4;
        QVarLengthArray<OwnValue, kOwnValues> m_own;
        bool sharesSlots() const;
        const QVariant* ownValue(int index) const;
        void takeOwnValues();  // into slots of the record's own
        // A record of a server's answer holds the answer instead of packed fields (m_packed stays empty).
        std::shared_ptr<const ServerPage> m_page;
        int m_pageRow = 0;
    };

    // Settings made before opening.
    QString databaseName;
    QString tableName;
    QString indexName;
    bool exclusive = false;
    bool openedExclusive = false;  // Exclusive as it was when the table opened
    bool cachedUpdates = false;
    Table* host = nullptr;
    QString resolvedPath;

    // Open state.
    bool active = false;
    quint64 openSerial = 0;  // OpenSerial: this open's number among every open of the program
    QString label;  // the table's file name, for messages
    std::shared_ptr<Connection> connection;
    QString schema;
    std::shared_ptr<const SchemaInfo> info;
    std::shared_ptr<LockFile> lock;
    // A table of an alias kept on a database server: its statements and locks go there instead of to a
    // table file (connection and lock stay empty).
    std::unique_ptr<ServerCursor> server;
    std::vector<std::unique_ptr<Field>> fields;
    QHash<QString, int> fieldIndex;    // lower-case name -> index
    QHash<QString, int> fieldAsNamed;  // name as callers spell it -> index: found without folding case
    bool rowidKey = false;

    // The record buffer and position.
    DataSetState state = DataSetState::Inactive;
    Row current;
    bool hasRecord = false;  // the buffer holds a record of the table (false: the table shows none)
    bool eof = true;
    bool bof = true;
    Row original;  // the record as Edit read it, for Cancel
    QVector<bool> changed;
    Row saved;  // the record that was current before Insert, for Cancel
    // The new record was taken over whole from a captured template (ApplyTemplate): which one, and the
    // fields set on it since (or kept from OnNewRecord). A bulk store then binds only those fields and
    // the ones it bound apart from the template for the record before, instead of comparing every field.
    const void* fromTemplate = nullptr;
    QVector<int> setSinceTemplate;
    bool savedHasRecord = false;
    bool savedEof = false;
    bool savedBof = false;
    bool recordLocked = false;
    quint64 lockedHash = 0;

    // Records after the current one, read in one short read.
    std::vector<Row> batch;
    // The fields asked for since the table opened ('1' each), key fields included: what the records
    // read ahead by a walk carry.
    QByteArray asked;
    bool askedAll = false;
    int batchPos = 0;
    bool batchValid = false;
    quint64 batchVersion = 0;

    // The records that a grid bound to the table shows around the current one (ShowWindowOnMoves):
    // First and Last read that many whole records with the current one, in the same statement, and
    // keep them for the grid's next read at that position, as the grid reads them: their keys and
    // the fields it shows. 0: none asked for.
    int windowBefore = 0;
    int windowAfter = 0;
    // Made when a grid is bound, apart from the cursor: a cursor larger than 1 KiB is a large request
    // to the allocator, which first gathers every small chunk freed so far, at every table made.
    struct GridWindow {
        QStringList fieldNames;  // the fields the grid shows, as it names them
        QList<int> fields;       // those the open table has, in that order
        // The records read with the last First or Last, in key order, the current record at
        // moveWindowAt; valid until the cursor moves, writes or is read again, and handed out once.
        KeyedRows rows;
    };
    std::unique_ptr<GridWindow> grid;
    int moveWindowAt = 0;
    bool moveWindowValid = false;
    bool moveWindowFromStart = false;  // nothing meets the filter before the window's first record
    bool moveWindowToEnd = false;      // nothing meets the filter after the window's last record
    quint64 moveWindowVersion = 0;

    // Filter: conditions collected, and those in force (field index, stored value).
    QList<QPair<QString, QVariant>> pendingFilter;
    QList<QPair<QString, QVariant>> activeFilter;
    QList<QPair<int, QVariant>> filter;

    QList<TableObserver*> observers;
    int controlsDisabled = 0;

    void open();
    void close();
    void first();
    void next();
    void last();
    bool findKey(const QVariantList& keyValues);
    bool hasKey(const QVariantList& keyValues);
    void edit();
    void insert();
    void post();
    void cancel();
    void remove();
    int recordCount();
    bool isEmpty();
    void refresh();
    int recNo();
    void moveTo(int recNo);
    QVector<QVariantList> readRecords(int first, int count, const QList<int>& fieldIndexes);
    void filterActivate();
    void clearFilter();

    void requireActive() const;
    CursorSql& sql() { return *m_sql; }
    void setValue(int index, const QVariant& stored);  // a field writer's end
    const QVariant& storedValue(int index);            // a field reader's end
    FieldCodec codec(int index) const;
    void notifyRecord();
    void notifyField(int index);

private:
    using Query = CursorSql::Query;

    void buildSql();
    void openOnServer(const QString& alias);
    void startBrowsing();
    // A query of the cursor, read from whichever storage the table has.
    std::vector<Row> fetchQuery(Query query, const QVariantList* key, qint64 limit = -1, qint64 offset = -1);
    qint64 countQuery(Query query, const QVariantList* key);
    void lockRecord(quint64 hash);
    void unlockRecord(quint64 hash);
    sqlite3_stmt* statement(Query query);
    std::vector<Row> fetch(sqlite3_stmt* statement, const QVariantList* key, qint64 limit = -1, qint64 offset = -1,
                           const QVector<int>* carried = nullptr);
    std::vector<Row> fetchFollowing(const QVariantList& key);  // the batch after that key
    qint64 countOf(sqlite3_stmt* statement, const QVariantList* key);
    void bindFilter(sqlite3_stmt* statement);
    Row readRow(sqlite3_stmt* statement, const QVector<int>* carried = nullptr, Row::PackBlocks* blocks = nullptr) const;
    QVariantList keyOf(const Row& row) const;
    void takeBatch(std::vector<Row>&& rows);
    void clearCurrent();
    void fillCurrent();  // the current record read whole, when it holds only some of its fields
    // The record being edited read whole, when it was taken into Edit as a walk read it (some of its
    // fields only): the fields set since Edit stay as set.
    void fillEdited();
    // The current record is what the file holds: the table is held exclusively and nothing was written
    // to its file since the record was read.
    bool currentUnchanged() const;
    void lastOrEmpty();
    struct MoveWindowNotice;
    void keepMoveWindow(KeyedRows&& rows, int at, bool fromStart, bool toEnd);
    // Reads up to count records with a FirstRows or LastRows query: each as the grid's window holds it,
    // and the first packed of them (in the statement's order) as records of the cursor too.
    void fetchWindow(Query query, int count, int packed, std::vector<Row>& rows, KeyedRows& window);
    bool readMoveWindow(Query query, int count, KeyedRows& window);
public:
    void resolveWindowFields();  // the grid's fields from their names, for the open table
private:
    void positionOn(const QVariantList& key);               // that record, else the following one
    QVariantList searchKey(const QVariantList& keyValues);  // caller values in stored form, checked
    void checkBrowseMode();
    int write(sqlite3_stmt* statement, const Connection::Binds& binds);  // records changed
    quint64 keyHash(const QVariantList& key) const;
    void releaseRecordLock();
    void resolveFilter();
    static QString keyCondition(const QStringList& keyExprs, const char* op, bool orEqualLast);
    sqlite3_stmt* writeStatement(bool insert, const QList<int>& columns);

    Table& m_table;
    SessionState& m_state;
    std::shared_ptr<CursorSql> m_sql;
};

}  // namespace tables
