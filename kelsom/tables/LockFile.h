#pragma once
// The lock file of one table file in the network control directory, as one session holds it.
// Open-file-description locks (F_OFD_SETLK) on the file's bytes: byte 0 is the table lock (read for a
// shared open, write for an exclusive one); each session with the table open holds one slot byte of
// the holder area and writes who it is into that slot's record, so that a refused open can name the
// holders; a record being edited holds a byte derived from its key, far from both. The session keeps
// one descriptor per table and counts its cursors, so its own cursors never conflict. Private.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace tables {

struct SessionIdentity {
    QString program;
    QString userId;
    QString machine;
};

class LockFile {
public:
    // Opens (creating if needed) the lock file at lockPath; EngineError naming the table on failure.
    LockFile(const QString& lockPath, const QString& tableLabel);
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // One cursor opens the table shared or exclusive; EngineError "Table X is in use ..." when another
    // session's lock is in the way. release undoes one acquire.
    void acquire(bool exclusive, const SessionIdentity& identity, const QString& tableLabel);
    void release(bool exclusive);
    bool isOpen() const { return m_shared + m_exclusive > 0; }

    // The record lock of a key hash; EngineError "Record locked by another user." when another
    // session holds it. Counted, so that two cursors of this session may hold the same record.
    void lockRecord(quint64 keyHash);
    void unlockRecord(quint64 keyHash);

    // Who else holds the table, as "program (user X) on machine", one entry per session.
    QStringList holders() const;

    // A writer of this session waits for the table's file (its statement met another session's write
    // lock): a read lock on the waiter byte says so to every other session, until unmarkWaiting.
    // Counted. othersWaiting: whether another session says so now.
    void markWaiting();
    void unmarkWaiting();
    bool othersWaiting() const;

private:
    bool setLock(short type, qint64 start, qint64 length);
    void takeSlot(const SessionIdentity& identity);
    void dropSlot();

    int m_fd = -1;
    int m_shared = 0;
    int m_exclusive = 0;
    int m_slot = -1;
    int m_lastSlot = 0;  // the slot held last: where the search for a free one starts
    int m_waiting = 0;
    // This session's holder record as last made, and who it names: made again only when that changes.
    SessionIdentity m_recordOf;
    QByteArray m_record;
    struct HeldRecord {
        int count;  // this session's cursors that hold it
        bool byte;  // its byte is taken (not while the table was held exclusively)
    };
    QHash<quint64, HeldRecord> m_records;
};

}  // namespace tables
