#pragma once
// One session's connection to the PostgreSQL database of an alias. It is made with a deadline, so that
// a server that does not answer is told in words instead of hanging the window; it names its session
// in application_name ("program;user;machine"), so that another session refused a lock can say who
// holds it. Statements go with bound parameters in text form, each prepared once per connection and
// reused (again after a new connection); a failure raises EngineError in words,
// with the server's message as the detail. A statement that waits for a record another session is
// writing gives up after kServerRecordWaitMs and fails as busy, so that a session that keeps its
// changes open never hangs another. libpq's own conventions hold unchanged: the PG* variables, the
// service file, ~/.pgpass, sslmode. Private to the engine. Inside a bulk pass's group, new records are
// sent without waiting for each answer (libpq's pipeline mode) and the answers are read at the next
// statement that needs one: a group of thousands of records costs the server's work, not thousands of
// round trips.
//
// A connection that breaks (the server restarted, a fail-over, the session ended by an administrator)
// fails the statement at hand, and with it the transaction it belongs to: the server undoes all of it.
// That failure is told once; later statements of the same transaction are refused without being
// sent, in words that still name the lost connection as the cause. The first statement after the
// transaction (or outside one) connects again, through the same CONNINFO (so a multi-host string with
// target_session_attrs finds the new primary), and takes back the tables' locks the session held (the
// opens, shared or exclusive). Record locks are not taken back: another session may have changed the
// record meanwhile, so an edit begun on the lost connection is refused when posted (see generation).

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>

#include "AliasSettings.h"
#include "LockFile.h"

struct pg_conn;
struct pg_result;

namespace tables {

// The column that gives a table without a primary key its insertion order on a server.
inline constexpr const char* kServerRowColumnName = "kelsom_row";

// Seconds a connection may take when the alias does not say (CONNECT_TIMEOUT=).
inline constexpr int kDefaultConnectSeconds = 15;
// How long one statement waits for a record that another session's open group of changes holds. On a
// server only the same record waits (a table file waits whole, kStatementWaitMs), and nothing tells
// the writer that somebody waits: the other group keeps the record to the end of its turn at writing
// (kTurnMs), longer on a loaded machine. The wait covers such a turn several times over.
inline constexpr int kServerRecordWaitMs = 2000;

// The result of one statement; frees itself.
class ServerResult {
public:
    explicit ServerResult(pg_result* result = nullptr) : m_result(result) {}
    ~ServerResult();
    ServerResult(ServerResult&& other) noexcept : m_result(other.m_result) { other.m_result = nullptr; }
    ServerResult& operator=(ServerResult&& other) noexcept;
    ServerResult(const ServerResult&) = delete;
    ServerResult& operator=(const ServerResult&) = delete;

    int rows() const;
    bool isNull(int row, int column) const;
    QString text(int row, int column) const;  // "" for NULL
    int changed() const;                      // records an INSERT, UPDATE or DELETE changed
    pg_result* get() const { return m_result; }

private:
    pg_result* m_result;
};

// A bound parameter in the server's text form; a null QByteArray binds NULL.
using ServerParams = QVector<QByteArray>;

// COPY's text format: one field (a null QByteArray: no value) appended to a line, with backslash, tab,
// newline and carriage return escaped; and the fields of one line the server sent (its newline
// included or not), as text.
void AppendCopyField(QByteArray& line, const QByteArray& text);
struct CopyField {
    QString text;
    bool isNull = false;
};
void ReadCopyLine(const char* line, int size, QVector<CopyField>& fields);

class ServerConnection {
public:
    // Connects; EngineError naming the alias and its CONNINFO, with libpq's message, when the server
    // cannot be reached, refuses the login, or does not answer within the alias's time.
    ServerConnection(const AliasSettings& alias, const SessionIdentity& identity);
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    pg_conn* handle() const { return m_conn; }
    const AliasSettings& alias() const { return m_alias; }

    // Runs one statement; what names the work for the message ("table USERPREF.DB"). A failure raises
    // EngineError (a unique key broken: "Key violation in table X."; a lost connection: the server is
    // gone, nothing of the unit was stored).
    // resultFormat: 1 asks for every column of the answer in the server's binary form (ServerDecode.h).
    ServerResult exec(const QString& sql, const ServerParams& params, const QString& tableLabel, int resultFormat = 0);
    // Bulk transfer in the server's COPY text format (a line per record, fields apart by tabs). copyIn
    // runs a "COPY ... FROM STDIN" and sends the server each chunk that next() fills until it returns
    // false; copyOut runs a "COPY ... TO STDOUT" and hands each line, its newline included, to line().
    // A failure raises as exec does (inside a transaction it is aborted); an exception from next() or
    // line() ends the transfer, leaves the connection ready for the next statement and passes on.
    void copyIn(const QString& sql, const std::function<bool(QByteArray& chunk)>& next, const QString& tableLabel);
    void copyOut(const QString& sql, const std::function<void(const char* line, int size)>& line,
                 const QString& tableLabel);

    // New records sent without waiting for their answers, inside the open transaction (bulk passes).
    // While deferring is on, new records of one insert statement are gathered column by column into
    // one statement for hundreds of records, sent without waiting for its answer once it is full; any
    // other statement, and the end of the transaction, first sends what is gathered and reads every
    // answer outstanding: a failure among them marks the transaction aborted and raises its error there.
    // skipsToo: inserts that pass over a taken key may be deferred as well (their pass can make its
    // changes again when one was passed over).
    void startDeferring(bool skipsToo);
    void stopDeferring();
    bool deferring(bool skipTaken) const { return m_defer && m_inTransaction && !m_aborted && (!skipTaken || m_deferSkips); }
    // The gatherer of an insert of records column by column: into is "INSERT INTO t (fields)" (with
    // OVERRIDING SYSTEM VALUE where the row column is given), elementTypes the server's type of each
    // field's values (ServerElementType), tail what follows the records (" ON CONFLICT DO NOTHING").
    // Gives a number the caller keeps for gatherRow and rowGathered (it stays the same for the
    // connection's life). expectEach: every record is to be stored, and one that was not (passed over
    // a taken key) is remembered (settleDeferred).
    int gatherer(const QString& into, const QStringList& elementTypes, const QString& tail, const QString& tableLabel,
                 bool expectEach);
    // Begins a record of the gatherer: its arrays, one per column, to each of which the caller appends
    // the record's value (AppendArrayElement) before rowGathered. Nothing may be sent in between.
    QByteArray* gatherRow(int gatherer);
    void rowGathered(int gatherer);
    // Reads every outstanding answer (raising the first failure); whether a deferred insert passed over
    // a taken key since the last call.
    bool settleDeferred();
    // A fresh value of a keyless table's row column, from its sequence in blocks (a deferred insert of
    // a keyless record gives its key without reading it back). False when the session may not use the
    // sequence: the insert is then made at once.
    bool nextRowKey(const QString& table, qint64* key, const QString& tableLabel);

    // A read sent before it is needed (the next page of a walk), so that the server reads it while the
    // program goes through the page before. Only outside a transaction and with nothing else pending; false
    // when it was not sent. owner alone may collect the answer; any other statement on the connection
    // first reads the answer and drops it, as does dropAhead (owner: only a read that owner sent).
    bool sendAhead(const void* owner, const QString& sql, const ServerParams& params, int resultFormat,
                   const QString& tableLabel);
    // The answer of owner's read sent ahead, with the milliseconds since it was sent (*ageMs), and the
    // statement and values it was sent with; an empty result when none is pending (dropped meanwhile)
    // or the read failed (the caller reads again, and meets the failure then).
    ServerResult collectAhead(const void* owner, const QString& sql, const ServerParams& params, qint64* ageMs);
    void dropAhead(const void* owner = nullptr);

    // Records written through the connection so far (a count that only grows), for read-ahead.
    void noteWrite() { ++m_writes; }
    quint64 writes() const { return m_writes; }

    // Tells the server who this session is now (after Session::SetIdentity).
    void rename(const SessionIdentity& identity);
    // Whether the connection still stands (false after the server went away).
    bool alive() const;
    // Connects again when the connection was lost and no transaction of it is open (one is failing:
    // it raises the aborted group's error then). Raises EngineError when the server cannot be reached
    // or a table lock the session held is taken by another session meanwhile.
    void ensureConnected(const QString& tableLabel);
    // Counts the connections made: what belonged to the connection under another count (a record
    // lock, anything the server kept for the session) went with it.
    quint64 generation() const { return m_generation; }

    // Advisory locks in the two-number key space, never waited for: true when taken (they count, as
    // the server's do). The connection keeps those it holds, to take the tables' locks (second == 0)
    // back on a new connection.
    bool tryLock(quint32 first, quint32 second, bool shared, const QString& tableLabel);
    void unlock(quint32 first, quint32 second, bool shared);

    // The transaction of the Transaction objects on this connection: BEGIN ... COMMIT for the outer one,
    // savepoints for nested ones. After a failed statement inside it the server refuses everything until
    // it ends (or a savepoint taken before the failure is rolled back): the connection marks it aborted,
    // refuses further writes and makes the commit raise. Statements outside it are each their own.
    void beginTransaction(const QString& tableLabel);
    void commitTransaction(const QString& tableLabel);
    void rollbackTransaction();
    void pushSavepoint(const QString& tableLabel);
    void releaseSavepoint(const QString& tableLabel);
    void rollbackSavepoint();
    bool inTransaction() const { return m_inTransaction; }
    bool aborted() const { return m_aborted; }
    // Raises the error of a write refused because the transaction is aborted.
    [[noreturn]] void raiseAborted(const QString& tableLabel) const;

    // application_name of a session, as others read it from pg_stat_activity, and back as the words
    // of a lock message: "program (user X) on machine".
    static QString applicationName(const SessionIdentity& identity);
    static QString holderText(const QString& applicationName);

private:
    [[noreturn]] void fail(pg_result* result, const QString& tableLabel);
    void markAborted();
    // The result that ends a COPY, with every result after it read, so the connection takes statements again.
    pg_result* finishCopy();
    // Sends what is gathered and starts a COPY (expected: the libpq status of a started COPY in or out).
    void startCopy(const QString& sql, int expected, const QString& tableLabel);
    // The name of the prepared statement for sql, preparing it on first use; empty when the statement
    // is not kept (transaction control, schema changes, or too many kept already).
    QByteArray prepared(const QByteArray& sql, int paramCount, const QString& tableLabel);
    // Sends what is gathered (raise) or drops it (after a failure, or when undoing), then reads the
    // answers outstanding and leaves pipeline mode; raise: the first failure is raised.
    void drain(bool raise);
    void finishPipeline(bool raise);
    // Sends a sync and reads the answers outstanding, staying in pipeline mode: the first failure
    // (its table in *failedLabel), or null.
    pg_result* syncPipeline(QString* failedLabel);
    void endOfTransaction();
    void writeDeferred(const QString& sql, const ServerParams& params, const QString& tableLabel, int expectRows);
    // exec without sending what is gathered or reading the answers outstanding first.
    ServerResult execNow(const QString& sql, const ServerParams& params, const QString& tableLabel,
                         int resultFormat = 0);
    void discardGathered();
    // Records gathered for one insert, column by column: each column's array text without its
    // closing brace. A column whose records all hold the same value (a pass's defaults) goes to the
    // server as that one value instead of an array: the server's work is then per record and field
    // that differs, not per field of the table.
    struct Gathered {
        QString into;
        QStringList elementTypes;
        QString tail;
        QString tableLabel;
        bool expectEach = false;
        int rows = 0;
        QVector<QByteArray> columns;
        QVector<qsizetype> before;      // each array's size before the record being gathered
        QVector<qsizetype> firstSize;   // the first record's element's size
        QVector<bool> same;             // every record so far holds the first one's value
        QHash<QByteArray, QString> statements;  // by the columns sent as one value ('1')
    };
    QString gatheredStatement(Gathered& gathered, const QByteArray& single);
    void sendGathered(Gathered& gathered);
    void sendAllGathered();

    struct Deferred {
        QString tableLabel;
        int expectRows = 0;  // records the statement is to store (0: not counted)
        bool prepare = false;  // the answer to preparing a statement, not to a write
        QByteArray statement;  // the prepared statement's name (prepare: forgotten when it failed)
    };
    struct RowKeys {
        QVector<qint64> values;  // taken from the sequence, not used yet (the next one last)
        QByteArray sequence;     // the sequence's oid
        int blocks = 0;          // blocks taken in the transaction
        bool checked = false;
        bool usable = true;
    };

    // Makes m_conn (the old one, if any, finished first); raises the "cannot be reached" error.
    void connect();
    void retakeTableLocks(const QString& tableLabel);

    struct HeldLock {
        int shared = 0;
        int exclusive = 0;
    };

    // The read sent ahead, if any.
    struct Ahead {
        const void* owner = nullptr;
        QString sql;
        ServerParams params;
        qint64 sentAt = 0;  // m_clock's milliseconds
    };
    Ahead m_ahead;
    QElapsedTimer m_clock;

    AliasSettings m_alias;
    QByteArray m_applicationName;
    pg_conn* m_conn = nullptr;
    quint64 m_generation = 0;
    QHash<quint64, HeldLock> m_locks;  // (first << 32 | second) -> how often held
    QString m_lostDetail;              // libpq's words when the transaction failed with the connection
    bool m_inTransaction = false;
    bool m_aborted = false;
    int m_abortedDepth = -1;  // savepoints open when the failure came; rolling back one below heals it
    int m_savepoints = 0;
    QHash<QByteArray, QByteArray> m_prepared;  // statement text -> name
    QHash<QByteArray, quint64> m_preparedAtWrites;  // name -> m_writes when it was prepared
    int m_preparedCount = 0;
    quint64 m_writes = 0;
    bool m_defer = false;
    bool m_deferSkips = false;
    bool m_pipeline = false;
    bool m_passedOver = false;
    QList<Deferred> m_outstanding;  // sent, answer not read yet (oldest first)
    QList<Gathered> m_gathered;           // by gatherer number
    QHash<QString, int> m_gatheredIndex;  // statement -> gatherer number
    QHash<QString, RowKeys> m_rowKeys;  // by table
};

}  // namespace tables
