#include "LockFile.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>
#include <cstring>

#include "EngineError.h"

namespace tables {

namespace {

constexpr qint64 kTableByte = 0;
constexpr qint64 kWaiterByte = 8;  // apart from the table byte and the slots, so that no lock merges
constexpr qint64 kFirstSlot = 16;  // a gap, so the kernel never merges a slot with the table byte
constexpr int kSlotCount = 1024;
constexpr qint64 kSlotRecords = 64 * 1024;  // where the slots' identity records begin
constexpr qint64 kSlotRecordSize = 256;
constexpr qint64 kRecordBase = qint64(1) << 32;  // record locks live above this offset
constexpr qint64 kRecordSpan = qint64(1) << 40;

}  // namespace

LockFile::LockFile(const QString& lockPath, const QString& tableLabel) {
    // O_CLOEXEC: a program started from here must not inherit the description and keep its locks.
    m_fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd < 0)
        throw EngineError(QStringLiteral("Table %1 cannot be opened: its lock file in the network control "
                                         "directory cannot be opened (%2).")
                              .arg(tableLabel, QString::fromLocal8Bit(std::strerror(errno))));
    // Every workstation's user opens the same lock file to read and write: the creator's umask must
    // not keep the others out. Only the owner may change the mode; others find it already set.
    struct stat st {};
    if (::fstat(m_fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0666) != 0666)
        ::fchmod(m_fd, 0666);
}

LockFile::~LockFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LockFile::setLock(short type, qint64 start, qint64 length) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return ::fcntl(m_fd, F_OFD_SETLK, &lock) == 0;
}

void LockFile::acquire(bool exclusive, const SessionIdentity& identity, const QString& tableLabel) {
    const bool holdsWrite = m_exclusive > 0;
    const bool holdsAny = isOpen();
    if ((exclusive && !holdsWrite) || !holdsAny) {
        // Converting our own read lock to a write lock succeeds only while no other session holds the
        // byte; a refused conversion leaves the read lock as it was.
        if (!setLock(exclusive ? F_WRLCK : F_RDLCK, kTableByte, 1)) {
            const QStringList who = holders();
            if (who.isEmpty())
                throw EngineError(QStringLiteral("Table %1 is in use.").arg(tableLabel), EngineError::Cause::InUse);
            throw EngineError(
                QStringLiteral("Table %1 is in use by %2.").arg(tableLabel, who.join(QStringLiteral(", "))),
                EngineError::Cause::InUse);
        }
    }
    if (exclusive)
        ++m_exclusive;
    else
        ++m_shared;
    if (m_slot < 0)
        takeSlot(identity);
}

void LockFile::release(bool exclusive) {
    if (exclusive && m_exclusive > 0)
        --m_exclusive;
    else if (!exclusive && m_shared > 0)
        --m_shared;
    if (m_exclusive > 0)
        return;
    if (m_shared > 0) {
        // Records that cursors still hold take their bytes before other sessions can open the table.
        for (auto it = m_records.begin(); it != m_records.end(); ++it) {
            if (!it.value().byte)
                it.value().byte = setLock(F_WRLCK, kRecordBase + qint64(it.key() % quint64(kRecordSpan)), 1);
        }
        setLock(F_RDLCK, kTableByte, 1);  // back to shared: the last exclusive cursor closed
        return;
    }
    if (m_slot >= 0 && m_waiting == 0) {
        // The table byte and the slot with one call: between them lie only the waiter byte, not held
        // now, and other sessions' slots, which this description does not hold.
        setLock(F_UNLCK, kTableByte, kFirstSlot + m_slot + 1 - kTableByte);
        m_slot = -1;
        return;
    }
    setLock(F_UNLCK, kTableByte, 1);
    dropSlot();
}

void LockFile::takeSlot(const SessionIdentity& identity) {
    // From the slot held last, which is mostly free again and still holds this session's record.
    for (int n = 0; n < kSlotCount; ++n) {
        const int slot = (m_lastSlot + n) % kSlotCount;
        if (!setLock(F_WRLCK, kFirstSlot + slot, 1))
            continue;
        m_slot = slot;
        m_lastSlot = slot;
        if (m_record.isEmpty() || m_recordOf.program != identity.program || m_recordOf.userId != identity.userId ||
            m_recordOf.machine != identity.machine) {
            m_record = QStringLiteral("%1\t%2\t%3\t%4")
                           .arg(identity.program, identity.userId, identity.machine)
                           .arg(::getpid())
                           .toUtf8()
                           .left(kSlotRecordSize - 1);
            m_record.append(QByteArray(kSlotRecordSize - m_record.size(), '\0'));
            m_recordOf = identity;
        }
        const off_t at = off_t(kSlotRecords + slot * kSlotRecordSize);
        // Written only when the slot does not hold it already: reading it is cheaper than writing,
        // which changes the file. Best effort: without the record a refused open just cannot name
        // this holder.
        char held[kSlotRecordSize];
        if (::pread(m_fd, held, sizeof held, at) == ssize_t(sizeof held) &&
            memcmp(held, m_record.constData(), sizeof held) == 0)
            return;
        [[maybe_unused]] ssize_t written = ::pwrite(m_fd, m_record.constData(), size_t(m_record.size()), at);
        return;
    }
}

void LockFile::dropSlot() {
    if (m_slot < 0)
        return;
    setLock(F_UNLCK, kFirstSlot + m_slot, 1);
    m_slot = -1;
}

QStringList LockFile::holders() const {
    QStringList result;
    qint64 start = kFirstSlot;
    const qint64 end = kFirstSlot + kSlotCount;
    while (start < end) {
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = start;
        probe.l_len = end - start;
        if (::fcntl(m_fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK)
            break;
        // The kernel reports one lock, which may cover several adjacent slots of one holder.
        const qint64 from = qMax(start, qint64(probe.l_start));
        const qint64 to = probe.l_len == 0 ? end : qMin(end, qint64(probe.l_start + probe.l_len));
        for (qint64 slot = from - kFirstSlot; slot < to - kFirstSlot; ++slot) {
            char buffer[kSlotRecordSize] = {};
            if (::pread(m_fd, buffer, sizeof buffer - 1, off_t(kSlotRecords + slot * kSlotRecordSize)) <= 0)
                continue;
            const QStringList parts = QString::fromUtf8(buffer).split(QLatin1Char('\t'));
            if (parts.size() < 3 || parts[0].isEmpty())
                continue;
            QString text = parts[0];
            if (!parts[1].isEmpty())
                text += QStringLiteral(" (user %1)").arg(parts[1]);
            if (!parts[2].isEmpty())
                text += QStringLiteral(" on %1").arg(parts[2]);
            if (!result.contains(text))
                result << text;
        }
        start = qMax(to, from + 1);
    }
    return result;
}

void LockFile::markWaiting() {
    if (m_waiting++ == 0)
        setLock(F_RDLCK, kWaiterByte, 1);
}

void LockFile::unmarkWaiting() {
    if (m_waiting > 0 && --m_waiting == 0)
        setLock(F_UNLCK, kWaiterByte, 1);
}

bool LockFile::othersWaiting() const {
    // Locks of this description never conflict with its own: only other sessions' marks show.
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kWaiterByte;
    probe.l_len = 1;
    return ::fcntl(m_fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

void LockFile::lockRecord(quint64 keyHash) {
    auto it = m_records.find(keyHash);
    if (it != m_records.end()) {
        ++it.value().count;
        return;
    }
    // While this session holds the table exclusively no other session has it open, so none can edit
    // its records: the record's byte is not taken (two calls per record edited by a bulk pass).
    const bool byte = m_exclusive == 0;
    if (byte && !setLock(F_WRLCK, kRecordBase + qint64(keyHash % quint64(kRecordSpan)), 1))
        throw EngineError(QStringLiteral("Record locked by another user."), EngineError::Cause::InUse);
    m_records.insert(keyHash, {1, byte});
}

void LockFile::unlockRecord(quint64 keyHash) {
    auto it = m_records.find(keyHash);
    if (it == m_records.end())
        return;
    if (--it.value().count > 0)
        return;
    const bool byte = it.value().byte;
    m_records.erase(it);
    if (byte)
        setLock(F_UNLCK, kRecordBase + qint64(keyHash % quint64(kRecordSpan)), 1);
}

}  // namespace tables
