/*
 * Wraps one SQLite/SQLCipher file. The constructor opens it, applies the passphrase key and proves
 * the key with a schema read. Exec and Statement then run SQL on that connection, and every
 * failure goes through fail, so it reaches callers as the engine's worded error naming the file.
 * DeriveTableKey stands apart: it computes the same key from a password and salt.
 */
#include "SqlFile.h"

#include <sqlcipher/sqlite3.h>
#include <QFileInfo>
#include <QMessageAuthenticationCode>

#include "Connection.h"
#include "DateTime.h"
#include "EngineError.h"
#include "WriteTurns.h"

namespace tables {

namespace {

// Error messages carry only the file name: /srv/data/PERM.DB is reported as PERM.DB.
QString fileLabel(const QString& path) {
    return QFileInfo(path).fileName();
}

// The code reported is rc when one is given, otherwise the connection's extended code, and
// SQLITE_NOMEM when there is no connection at all.
[[noreturn]] void fail(sqlite3* db, const QString& path, int rc = 0) {
    // In words, as the engine's cursors say it; never SQLite's own short text.
    raiseSqlError(rc ? rc : db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM, db, fileLabel(path));
}

}  // namespace

SqlFile::SqlFile(const QString& path, const QString& password, Mode mode) : m_path(path) {
    // The existence checks come first so that each wrong case gets its own message instead of a
    // generic open failure.
    const bool exists = QFileInfo::exists(path);
    if (mode == Mode::Create && exists)
        throw EngineError(QStringLiteral("Table file %1 cannot be made: a file of that name exists.").arg(path));
    if (mode == Mode::OpenExisting && !exists)
        throw EngineError(QStringLiteral("Table file %1 does not exist.").arg(path));
    const int flags = SQLITE_OPEN_READWRITE | (mode == Mode::Create ? SQLITE_OPEN_CREATE : 0);
    // sqlite3_open_v2 can hand back a connection even when it fails, so it is closed and nulled
    // here, and the destructor does not close it again.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(m_db);
        m_db = nullptr;
        throw EngineError(QStringLiteral("Table file %1 cannot be opened.").arg(path));
    }
    SetBusyWait(m_db, 5000);
    // The key must be set before the first read of the file. With an empty password no key is set
    // and the file is read as plain SQLite.
    if (!password.isEmpty()) {
        // A passphrase key: SQLCipher derives the file key from it and the file's salt.
        const QByteArray utf8 = password.toUtf8();
        sqlite3_key(m_db, utf8.constData(), utf8.size());
    }
    // Reading the schema proves that the key fits (a wrong key reads as "not a database").
    if (sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(m_db);
        m_db = nullptr;
        throw EngineError(QStringLiteral("Table file %1 cannot be opened: the password does not fit or it is "
                                         "not a table file.")
                              .arg(path));
    }
    // Only a file made here gets its journal mode set; an existing file keeps whatever mode it
    // has.
    if (mode == Mode::Create)
        Exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
}

SqlFile::~SqlFile() {
    // sqlite3_close_v2 accepts a null handle, and it defers the close until any statements still
    // open are finalized.
    sqlite3_close_v2(m_db);
}

void SqlFile::Exec(const QString& sql) {
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(m_db, m_path, rc);
}

SqlFile::Statement::Statement(SqlFile& file, const QString& sql) : m_file(file) {
    if (sqlite3_prepare_v2(file.m_db, sql.toUtf8().constData(), -1, &m_stmt, nullptr) != SQLITE_OK)
        fail(file.m_db, file.m_path);
}

SqlFile::Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

void SqlFile::Statement::Bind(int index, const QVariant& value) {
    int rc = SQLITE_OK;
    // An invalid QVariant and a null one of any type both bind SQL NULL.
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else {
        switch (value.typeId()) {
            case QMetaType::Bool:
                rc = sqlite3_bind_int(m_stmt, index, value.toBool() ? 1 : 0);
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::LongLong:
            case QMetaType::ULong:
            case QMetaType::ULongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
                rc = sqlite3_bind_int64(m_stmt, index, value.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(m_stmt, index, value.toDouble());
                break;
            // SQLITE_TRANSIENT makes SQLite copy the bytes, because bytes is destroyed at the end
            // of this case, before the statement runs.
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                rc = sqlite3_bind_blob(m_stmt, index, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
                break;
            }
            // Dates and times are stored as numbers: a date as its DateToDays integer, a time as
            // milliseconds since midnight (12:00 gives 43200000), a date-time as DateTimeToDays's
            // fractional days.
            case QMetaType::QDate:
                rc = sqlite3_bind_int64(m_stmt, index, qint64(DateToDays(value.toDate())));
                break;
            case QMetaType::QTime:
                rc = sqlite3_bind_int64(m_stmt, index, value.toTime().msecsSinceStartOfDay());
                break;
            case QMetaType::QDateTime:
                rc = sqlite3_bind_double(m_stmt, index, DateTimeToDays(value.toDateTime()));
                break;
            default: {
                const QByteArray text = value.toString().toUtf8();
                rc = sqlite3_bind_text(m_stmt, index, text.constData(), text.size(), SQLITE_TRANSIENT);
            }
        }
    }
    if (rc != SQLITE_OK)
        fail(m_file.m_db, m_file.m_path, rc);
}

bool SqlFile::Statement::Step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Resetting before raising leaves the statement ready for another Bind/Step round once the
    // caller has caught the error.
    sqlite3_reset(m_stmt);
    fail(m_file.m_db, m_file.m_path, rc);
}

void SqlFile::Statement::Reset() {
    sqlite3_reset(m_stmt);
    // Clearing the bindings makes any parameter that is not bound again in the next round NULL,
    // rather than the previous value.
    sqlite3_clear_bindings(m_stmt);
}

int SqlFile::Statement::ColumnCount() const {
    return sqlite3_column_count(m_stmt);
}

QVariant SqlFile::Statement::Column(int index) const {
    // The type read is the stored value's own, so a value bound as a QDate or bool comes back as
    // an integer and a QDateTime as a double; callers convert.
    switch (sqlite3_column_type(m_stmt, index)) {
        case SQLITE_INTEGER:
            return QVariant(qlonglong(sqlite3_column_int64(m_stmt, index)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(m_stmt, index));
        case SQLITE_TEXT:
            return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index)),
                                              sqlite3_column_bytes(m_stmt, index)));
        case SQLITE_BLOB: {
            const void* data = sqlite3_column_blob(m_stmt, index);
            return QVariant(QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(m_stmt, index)));
        }
        default:
            return QVariant();
    }
}

QByteArray DeriveTableKey(const QString& password, const QByteArray& salt) {
    // PBKDF2 (RFC 8018) with HMAC-SHA1: 64000 rounds, two 20-byte blocks cut to 32 bytes.
    constexpr int kRounds = 64000;
    constexpr int kKeyLength = 32;
    QMessageAuthenticationCode mac(QCryptographicHash::Sha1, password.toUtf8());
    QByteArray key;
    // Each block appends its 1-based number to the salt as four big-endian bytes. SHA-1 gives 20
    // bytes per block, so blocks 1 and 2 give 40 bytes, the loop stops, and the key is cut to 32.
    for (quint32 block = 1; key.size() < kKeyLength; ++block) {
        QByteArray message = salt;
        message.append(char(block >> 24)).append(char(block >> 16)).append(char(block >> 8)).append(char(block));
        mac.reset();
        mac.addData(message);
        QByteArray u = mac.result();
        QByteArray t = u;
        // T starts as the first HMAC and is XORed with each of the following 63999 results, each
        // computed from the one before.
        for (int round = 1; round < kRounds; ++round) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            for (int i = 0; i < t.size(); ++i) t[i] = char(t[i] ^ u[i]);
        }
        key.append(t);
    }
    key.truncate(kKeyLength);
    return key;
}

}  // namespace tables
