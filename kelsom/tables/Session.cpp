#include "Session.h"

#include <fcntl.h>
#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSysInfo>
#include <cerrno>
#include <cstring>

#include "EngineError.h"
#include "IniFile.h"
#include "SessionState.h"
#include "Sharing.h"
#include "SqlFile.h"
#include "WriteTurns.h"

namespace tables {

namespace {

const QByteArray kPlainHeader("SQLite format 3\0", 16);

QString programDirectory() {
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

QString programName() {
    if (QCoreApplication::instance() && !QCoreApplication::applicationName().isEmpty())
        return QCoreApplication::applicationName();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).fileName();
}

// The first 16 bytes of the file, read through SQLite's own descriptor: plain file I/O on a table
// file would, when closed, drop the POSIX locks that SQLite holds on it in this process.
QByteArray readHeader(sqlite3* db) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return QByteArray();
    char buffer[16] = {};
    const int rc = file->pMethods->xRead(file, buffer, sizeof buffer, 0);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
        return QByteArray();
    return QByteArray(buffer, sizeof buffer);
}

// Whether the file holds no byte at all, asked through SQLite's own descriptor (see readHeader).
bool emptyFile(sqlite3* db) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return false;
    sqlite3_int64 size = -1;
    return file->pMethods->xFileSize(file, &size) == SQLITE_OK && size == 0;
}

// Proves the key by reading the schema. SQLITE_NOTADB: the key does not fit.
int verifyKey(sqlite3* db) {
    return sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
}

// Why a table file cannot be opened, in words: what the file system answers for it (asked without
// opening the file, which could drop SQLite's locks on it in this process), else what it answered SQLite.
QString openFailureReason(const QByteArray& file, sqlite3* db) {
    int cause = 0;
    if (::access(file.constData(), R_OK) != 0)
        cause = errno;
    else if (db)
        cause = sqlite3_system_errno(db);
    switch (cause) {
        case 0:
            return QString();
        case EACCES:
        case EPERM:
            return QStringLiteral("the file's access rights do not let this user read it");
        default:
            return QString::fromLocal8Bit(std::strerror(cause));
    }
}

sqlite3* openHandle(const QString& path, const QString& label) {
    sqlite3* db = nullptr;
    const QByteArray file = QFile::encodeName(path);
    // A session's connections are used by the thread that works with the session only, so SQLite need
    // not take the connection's mutex on every call: a walk makes several calls per field it reads.
    int rc = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(db);
        db = nullptr;
        rc = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    }
    if (rc != SQLITE_OK) {
        const QString reason = openFailureReason(file, db);
        sqlite3_close(db);
        if (reason.isEmpty())
            throw EngineError(QStringLiteral("Table %1 cannot be opened.").arg(label));
        throw EngineError(QStringLiteral("Table %1 cannot be opened: %2.").arg(label, reason));
    }
    sqlite3_extended_result_codes(db, 1);
    // Short: a statement that meets another session's write waits at most this long without the
    // window processing events; longer waits are the callers', between attempts that keep it alive.
    // It polls finely, so that it gets in during another program's hand-over (WriteTurns.h).
    SetBusyWait(db, kStatementWaitMs);
    return db;
}

// Why a table copy failed part-way, in the administrator's words.
QString copyFailureText(int rc) {
    switch (rc & 0xff) {
        case SQLITE_FULL:
            return QStringLiteral("the disk is full or the file has grown beyond the size allowed");
        case SQLITE_IOERR:
            return QStringLiteral("input/output error while writing the copy");
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_CANTOPEN:
            return QStringLiteral("the copy cannot be written there");
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return QStringLiteral("the table is damaged");
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return QStringLiteral("the table is busy");
        default:
            return QStringLiteral("the copy could not be completed");
    }
}

// Takes a write lock on the first byte of the file (an open-file-description lock, which SQLite's own
// locks in this process neither take nor drop; SQLite locks bytes far beyond it). False when another
// description holds it.
bool lockFirstByte(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Makes the file for a copy under way, with the given access rights whatever the umask, and locks it
// for as long as the descriptor returned stays open, so that RemoveUnfinishedCopies leaves it alone. -1
// when it cannot be made.
int createLockedPartial(const QString& partial, mode_t mode) {
    const QByteArray file = QFile::encodeName(partial);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0)
            return -1;
        if (::fchmod(fd, mode) != 0) {
            ::close(fd);
            ::unlink(file.constData());
            return -1;
        }
        struct stat made {}, named {};
        // Another workstation's clean-up may have taken the file for litter between its making and the
        // lock: then it is no longer the one under that name, and another one is made.
        if (lockFirstByte(fd) && ::fstat(fd, &made) == 0 && ::stat(file.constData(), &named) == 0 &&
            made.st_ino == named.st_ino && made.st_dev == named.st_dev)
            return fd;
        ::close(fd);
    }
    return -1;
}

}  // namespace

SessionState::SessionState() {
    configFile = programDirectory() + QStringLiteral("/tables.ini");
    identity.program = programName();
    identity.machine = QSysInfo::machineHostName();
}

SessionState::~SessionState() {
    // Connections first: they finalize their statements before the handles close.
    m_connections.clear();
    m_servers.clear();
    m_locks.clear();
    for (QByteArray& key : m_derived) key.fill('\0');
    for (QByteArray& key : m_fileKeys) key.fill('\0');
}

void SessionState::loadConfig() {
    if (m_configLoaded)
        return;
    const IniFile config = IniFile::load(configFile);
    if (!config.exists() || !config.error().isEmpty())
        throw EngineError(QStringLiteral("The table engine configuration %1 cannot be read.").arg(configFile));
    m_aliases.clear();
    // Alias names and parameter names match without regard to case, as the file's readers expect.
    for (const QString& section : config.sections()) m_aliases.insert(section.trimmed().toUpper(), QStringList());
    for (const IniFile::Entry& entry : config.entries()) {
        if (entry.section.trimmed().isEmpty())
            continue;  // lines above the first alias belong to none
        QString value = entry.value;
        // A relative directory counts from the configuration file's directory; callers get it whole.
        if (entry.name.compare(QLatin1String("PATH"), Qt::CaseInsensitive) == 0 && !value.isEmpty() &&
            QFileInfo(value).isRelative())
            value = QDir::cleanPath(QFileInfo(configFile).absolutePath() + QLatin1Char('/') + value);
        m_aliases[entry.section.trimmed().toUpper()] << entry.name + QLatin1Char('=') + value;
    }
    m_configLoaded = true;
}

QStringList SessionState::aliasParams(const QString& alias) {
    loadConfig();
    auto it = m_aliases.constFind(alias.trimmed().toUpper());
    if (it == m_aliases.constEnd())
        throw EngineError(QStringLiteral("The database alias %1 is not defined in %2.").arg(alias, configFile));
    return it.value();
}

const AliasSettings& SessionState::aliasSettings(const QString& alias) {
    const QString name = alias.trimmed().toUpper();
    auto it = m_aliasSettings.constFind(name);
    if (it != m_aliasSettings.constEnd())
        return it.value();
    return *m_aliasSettings.insert(name, ReadAliasSettings(alias.trimmed(), aliasParams(alias), configFile));
}

bool SessionState::onServer(const QString& databaseName) {
    if (databaseName.isEmpty() || QFileInfo(databaseName).isAbsolute())
        return false;
    return aliasSettings(databaseName).onServer();
}

std::shared_ptr<ServerConnection> SessionState::serverFor(const QString& alias) {
    const QString name = alias.trimmed().toUpper();
    auto it = m_servers.constFind(name);
    // A lost connection connects again at its next statement, under every cursor that uses it.
    if (it != m_servers.constEnd())
        return it.value();
    auto connection = std::make_shared<ServerConnection>(aliasSettings(alias), identity);
    m_servers.insert(name, connection);
    return connection;
}

QString SessionState::resolveTable(const QString& databaseName, const QString& tableName, QString* label) {
    // A table of an alias named as before: its file is looked at again, not searched for (a table is
    // opened often, each time by the same two names).
    QString quickKey;
    if (!databaseName.isEmpty() && !QDir::isAbsolutePath(databaseName) && !QDir::isAbsolutePath(tableName.trimmed())) {
        quickKey = databaseName + QLatin1Char('\n') + tableName;
        auto quick = m_quickResolved.constFind(quickKey);
        if (quick != m_quickResolved.constEnd() && QFileInfo::exists(quick->first)) {
            *label = quick->second;
            return quick->first;
        }
    }
    QString name = tableName.trimmed();
    QString directory;
    if (QFileInfo(name).isAbsolute()) {
        directory = QFileInfo(name).path();
        name = QFileInfo(name).fileName();
    } else if (!databaseName.isEmpty() && QFileInfo(databaseName).isAbsolute() && QFileInfo(databaseName).isDir()) {
        directory = databaseName;  // a directory given instead of an alias
    } else if (!databaseName.isEmpty()) {
        for (const QString& line : aliasParams(databaseName)) {
            if (line.startsWith(QLatin1String("PATH="), Qt::CaseInsensitive))
                directory = line.mid(5);
        }
        if (directory.isEmpty())
            throw EngineError(QStringLiteral("The database alias %1 names no directory (PATH).").arg(databaseName));
    } else {
        directory = QDir::currentPath();
    }
    const bool hasExtension = name.contains(QLatin1Char('.'));
    *label = hasExtension ? name : name + QStringLiteral(".DB");
    if (name.isEmpty())
        throw EngineError(QStringLiteral("No table name was given."));

    const QString cacheKey = directory + QLatin1Char('\n') + name.toLower();
    const QString cached = m_resolved.value(cacheKey);
    if (!cached.isEmpty() && QFileInfo::exists(cached)) {
        *label = QFileInfo(cached).fileName();
        if (!quickKey.isEmpty())
            m_quickResolved.insert(quickKey, {cached, *label});
        return cached;
    }
    // Exact spelling first, then any spelling of the name, with or without ".DB".
    QStringList wanted{name.toLower()};
    if (!hasExtension)
        wanted << name.toLower() + QStringLiteral(".db");
    QString found;
    for (const QString& candidate : {name, name + QStringLiteral(".DB")}) {
        if (candidate != name && hasExtension)
            continue;
        const QFileInfo info(directory + QLatin1Char('/') + candidate);
        if (info.isFile()) {
            found = info.absoluteFilePath();
            break;
        }
    }
    if (found.isEmpty()) {
        const QStringList entries = QDir(directory).entryList(QDir::Files, QDir::Name);
        for (const QString& want : wanted) {
            for (const QString& entry : entries) {
                if (entry.toLower() == want) {
                    found = directory + QLatin1Char('/') + entry;
                    break;
                }
            }
            if (!found.isEmpty())
                break;
        }
    }
    if (found.isEmpty())
        throw EngineError(
            QStringLiteral("Table %1 does not exist in %2.").arg(*label, QDir::toNativeSeparators(directory)));
    const QString canonical = QFileInfo(found).canonicalFilePath();
    m_resolved.insert(cacheKey, canonical);
    *label = QFileInfo(canonical).fileName();
    if (!quickKey.isEmpty())
        m_quickResolved.insert(quickKey, {canonical, *label});
    return canonical;
}

QByteArray SessionState::derivedKey(int passwordIndex, const QByteArray& salt) {
    const QPair<int, QByteArray> id(passwordIndex, salt);
    auto it = m_derived.constFind(id);
    if (it != m_derived.constEnd())
        return it.value();
    ++derivations;
    const QByteArray key = "x'" + DeriveTableKey(passwords.at(passwordIndex), salt).toHex() + "'";
    m_derived.insert(id, key);
    return key;
}

sqlite3* SessionState::openKeyed(const QString& path, const QString& label, QByteArray* key) {
    sqlite3* db = openHandle(path, label);
    QByteArray salt = m_salts.value(path);
    if (salt.isEmpty()) {
        salt = readHeader(db);
        m_salts.insert(path, salt);
    }
    if (!passwords.isEmpty() && emptyFile(db)) {
        // An empty file is no table: SQLite would take it for a new database and, at the first write,
        // give it a header of its own (an unprotected one, as no key would fit it). It is damaged.
        sqlite3_close(db);
        throw EngineError(QStringLiteral("Table %1 is damaged: the file is empty. It is not opened.").arg(label));
    }
    if (salt == kPlainHeader && !passwords.isEmpty()) {
        // A session that holds the installation's passwords works on protected tables only: a plain
        // file in a table's place would be read, written and backed up in the clear.
        sqlite3_close(db);
        throw EngineError(QStringLiteral("Table %1 is not protected with the installation's passwords, as every "
                                         "table of the installation is; it may have been replaced by another "
                                         "file. It is not opened.")
                              .arg(label));
    }
    if (salt == kPlainHeader || salt == QByteArray(16, '\0')) {
        // Unprotected (or empty) file, in a session without passwords (tools, tests): no key.
        const int rc = verifyKey(db);
        if (rc != SQLITE_OK) {
            sqlite3_close(db);
            raiseSqlError(rc, nullptr, label);
        }
        key->clear();
        return db;
    }
    // Each candidate key: the one that opened the file before, then the password known to open this
    // salt (in this session or, from the hint file, an earlier one), then the other passwords' keys
    // already derived for this salt, then the passwords not yet derived for it.
    auto tryKey = [&](const QByteArray& candidate) {
        ++keyTrials;
        sqlite3_key(db, candidate.constData(), int(candidate.size()));
        const int rc = verifyKey(db);
        if (rc == SQLITE_OK)
            return true;
        sqlite3_close(db);
        db = nullptr;
        if ((rc & 0xff) != SQLITE_NOTADB)
            raiseSqlError(rc, nullptr, label);
        db = openHandle(path, label);
        return false;
    };
    const QByteArray known = m_fileKeys.value(path);
    if (!known.isEmpty() && tryKey(known)) {
        *key = known;
        return db;
    }
    QList<int> order;
    const int hint = passwordHint(salt);
    if (hint >= 0 && hint < passwords.size())
        order << hint;
    for (int i = 0; i < passwords.size(); ++i) {
        if (!order.contains(i) && m_derived.contains({i, salt}))
            order << i;
    }
    for (int i = 0; i < passwords.size(); ++i) {
        if (!order.contains(i))
            order << i;
    }
    for (int i : order) {
        const QByteArray candidate = derivedKey(i, salt);
        if (candidate != known && tryKey(candidate)) {
            rememberPassword(salt, i);
            *key = candidate;
            return db;
        }
    }
    sqlite3_close(db);
    throw EngineError(
        QStringLiteral("Table %1 is protected and none of the installation's passwords opens it.").arg(label));
}

namespace {
constexpr const char* kHintFile = "/tablekeys.hint";
}

int SessionState::passwordHint(const QByteArray& salt) {
    if (!m_hintsLoaded) {
        m_hintsLoaded = true;
        QFile file(privateDir + QLatin1String(kHintFile));
        if (!privateDir.isEmpty() && file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            // Later lines win (a password replaced, a file restored); what this session learnt wins too.
            QHash<QByteArray, int> read;
            while (!file.atEnd()) {
                const QList<QByteArray> parts = file.readLine().trimmed().split(' ');
                if (parts.size() == 2)
                    read.insert(QByteArray::fromHex(parts[0]), parts[1].toInt());
            }
            read.insert(m_saltPasswords);
            m_saltPasswords = read;
        }
    }
    return m_saltPasswords.value(salt, -1);
}

void SessionState::rememberPassword(const QByteArray& salt, int passwordIndex) {
    if (m_saltPasswords.value(salt, -1) == passwordIndex)
        return;
    m_saltPasswords.insert(salt, passwordIndex);
    if (privateDir.isEmpty())
        return;
    QFile file(privateDir + QLatin1String(kHintFile));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(salt.toHex() + ' ' + QByteArray::number(passwordIndex) + '\n');
    }
}

std::shared_ptr<Connection> SessionState::connectionFor(const QString& path, const QString& label) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        throw EngineError(QStringLiteral("Table %1 does not exist.").arg(label));
    auto it = m_connections.constFind(path);
    if (it != m_connections.constEnd()) {
        if (it.value()->sameFile(st.st_dev, st.st_ino))
            return it.value();
        // The file was replaced since: cursors still open keep the old connection, new ones get a
        // connection to the new file, whose salt and key may differ.
        m_connections.remove(path);
        m_salts.remove(path);
    }
    QByteArray key;
    sqlite3* db = nullptr;
    const bool saltKnown = m_salts.contains(path);
    try {
        db = openKeyed(path, label, &key);
    } catch (const EngineError&) {
        // The file may have been replaced under a cached salt: read it afresh once.
        if (!saltKnown)
            throw;
        m_salts.remove(path);
        db = openKeyed(path, label, &key);
    }
    m_fileKeys.insert(path, key);
    // The rollback journal, never WAL: it commits atomically across attached files and works on
    // network file systems.
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    auto connection = std::make_shared<Connection>(db, path, key, st.st_dev, st.st_ino);
    m_connections.insert(path, connection);
    return connection;
}

QByteArray SessionState::keyFor(const QString& path, const QString& label) {
    if (!m_fileKeys.contains(path))
        connectionFor(path, label);
    return m_fileKeys.value(path);
}

QString SessionState::attachTo(Connection& host, const QString& path, const QString& label) {
    const QString existing = host.schemaOf(path);
    if (!existing.isEmpty())
        return existing;
    return host.attach(path, keyFor(path, label), label);
}

std::shared_ptr<LockFile> SessionState::lockFor(const QString& path, const QString& label) {
    auto it = m_locks.constFind(path);
    if (it != m_locks.constEnd())
        return it.value();
    if (netFileDir.isEmpty())
        throw EngineError(
            QStringLiteral("Table %1 cannot be opened: the network control directory is not set.").arg(label));
    if (!QFileInfo(netFileDir).isDir())
        throw EngineError(QStringLiteral("Table %1 cannot be opened: the network control directory %2 does not "
                                         "exist.")
                              .arg(label, QDir::toNativeSeparators(netFileDir)));
    // One lock file per table file, named from what every workstation sees alike: the installation's
    // identity kept in its data directory and the table's file name without regard to case. A path
    // would differ between workstations that mount the share at different places.
    const QString dataDir = QFileInfo(path).path();
    const QString shareKey = dataDir + QLatin1Char('\n') + netFileDir;
    QString installation = m_installations.value(shareKey);
    if (installation.isEmpty()) {
        installation = ShareDataDirectory(dataDir, netFileDir);
        m_installations.insert(shareKey, installation);
    }
    const QString lockPath = netFileDir + QLatin1Char('/') + installation + QLatin1Char('-') +
                             QFileInfo(path).fileName().toLower() + QStringLiteral(".lck");
    auto lock = std::make_shared<LockFile>(lockPath, label);
    m_locks.insert(path, lock);
    return lock;
}

void SessionState::bumpAll(const Connection& connection) {
    for (const QString& file : connection.files()) bump(file);
}

// ---------------------------------------------------------------------------------------------------

Session::Session() : m_state(std::make_unique<SessionState>()) {}
Session::~Session() = default;

Session& Session::Default() {
    static Session session;
    return session;
}

void Session::SetNetFileDir(const QString& directory) {
    m_state->netFileDir = directory;
}
QString Session::NetFileDir() const {
    return m_state->netFileDir;
}
void Session::SetPrivateDir(const QString& directory) {
    m_state->privateDir = directory;
}
QString Session::PrivateDir() const {
    return m_state->privateDir;
}

void Session::AddPassword(const QString& password) {
    if (!password.isEmpty() && !m_state->passwords.contains(password))
        m_state->passwords << password;
}

void Session::SetConfigFile(const QString& path) {
    m_state->configFile = path;
    m_state->clearConfigCache();
}
QString Session::ConfigFile() const {
    return m_state->configFile;
}

QStringList Session::GetAliasParams(const QString& alias) const {
    return m_state->aliasParams(alias);
}

bool Session::OnServer(const QString& alias) const {
    return m_state->onServer(alias);
}

bool Session::HasTable(const QString& alias, const QString& tableName) const {
    QString name = tableName.trimmed();
    if (name.endsWith(QLatin1String(".db"), Qt::CaseInsensitive))
        name.chop(3);
    if (m_state->onServer(alias)) {
        const std::shared_ptr<ServerConnection> server = m_state->serverFor(alias);
        const ServerResult result = server->exec(
            QStringLiteral("SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                           "WHERE n.nspname = $1 AND c.relname = $2 AND c.relkind IN ('r', 'p')"),
            {server->alias().schema.toUtf8(), name.toLower().toUtf8()}, name.toUpper() + QStringLiteral(".DB"));
        return result.rows() > 0;
    }
    QString label;
    try {
        m_state->resolveTable(alias, tableName, &label);
    } catch (const EngineError&) {
        m_state->aliasParams(alias);  // an undefined alias still raises
        return false;
    }
    return true;
}

bool Session::CopyServerTable(const QString& alias, const QString& tableName, const QString& targetSchema,
                              QString* error) {
    if (error)
        error->clear();
    if (!HasTable(alias, tableName))
        return false;
    QString name = tableName.trimmed();
    if (name.endsWith(QLatin1String(".db"), Qt::CaseInsensitive))
        name.chop(3);
    const QString label = name.toUpper() + QStringLiteral(".DB");
    const std::shared_ptr<ServerConnection> server = m_state->serverFor(alias);
    if (server->inTransaction()) {
        if (error)
            *error = QStringLiteral("changes of this session to the tables are still waiting to be stored");
        return false;
    }
    const QString source = quoteName(server->alias().schema) + QLatin1Char('.') + quoteName(name.toLower());
    const QString target = quoteName(targetSchema) + QLatin1Char('.') + quoteName(name.toLower());
    try {
        server->exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ"), {}, label);
        server->exec(QStringLiteral("CREATE SCHEMA IF NOT EXISTS %1").arg(quoteName(targetSchema)), {}, label);
        server->exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(target), {}, label);
        server->exec(QStringLiteral("CREATE TABLE %1 (LIKE %2 INCLUDING ALL)").arg(target, source), {}, label);
        server->exec(QStringLiteral("INSERT INTO %1 OVERRIDING SYSTEM VALUE SELECT * FROM %2").arg(target, source), {},
                     label);
        // The copy's identity column got a numbering of its own that starts at 1 again, while the rows
        // kept their numbers: carried on past the largest, the copy's next record gets a free number.
        const ServerResult identities = server->exec(
            QStringLiteral("SELECT attname FROM pg_attribute WHERE attrelid = $1::regclass AND attidentity <> '' "
                           "AND NOT attisdropped"),
            {target.toUtf8()}, label);
        for (int row = 0; row < identities.rows(); ++row) {
            const QString column = identities.text(row, 0);
            server->exec(QStringLiteral("SELECT setval(pg_get_serial_sequence($1, $2), coalesce(max(%1), 0) + 1, "
                                        "false) FROM %2")
                             .arg(quoteName(column), target),
                         {target.toUtf8(), column.toUtf8()}, label);
        }
        server->exec(QStringLiteral("COMMIT"), {}, label);
    } catch (const EngineError& e) {
        // The earlier copy stays: the server undoes the drop with the rest.
        if (server->alive()) {
            try {
                server->exec(QStringLiteral("ROLLBACK"), {}, label);
            } catch (const EngineError&) {
            }
        }
        if (error)
            *error = e.message();
        return false;
    }
    return true;
}

void Session::SetIdentity(const QString& program, const QString& userId) {
    m_state->identity.program = program;
    m_state->identity.userId = userId;
    m_state->renameOnServers();
}

bool Session::CopyTableFile(const QString& sourcePath, const QString& destinationPath, QString* error) {
    if (error)
        error->clear();
    const QString source = QFileInfo(sourcePath).canonicalFilePath();
    if (source.isEmpty())
        return false;
    const QString label = QFileInfo(source).fileName();
    QByteArray key;
    try {
        key = m_state->keyFor(source, label);
    } catch (const EngineError&) {
        return false;
    }
    // The copy gets the source's key and salt, so that the same password opens it.
    QByteArray destinationKey;
    if (!key.isEmpty())
        destinationKey = key.left(key.size() - 1) + m_state->saltOf(source).toHex() + "'";

    const QString partial = destinationPath + QStringLiteral(".partial-%1").arg(::getpid());
    QFile::remove(partial);
    QFile::remove(partial + QStringLiteral("-journal"));
    // An empty file is an empty database, so attaching it needs no permission to create files. The
    // session's own connection to the source is used when it has one and no transaction runs on it:
    // it can read the file even while this session holds it exclusively.
    // The copy gets the source's access rights, not the umask's: a copy must not be open to more
    // users than the table itself.
    struct stat sourceStat {};
    if (::stat(QFile::encodeName(source).constData(), &sourceStat) != 0)
        return false;
    const int partialFd = createLockedPartial(partial, sourceStat.st_mode & 07777);
    if (partialFd < 0)
        return false;
    // The descriptor stays open, and its lock held, until SQLite has let go of the file: closing it
    // earlier would drop the locks that SQLite holds on the file in this process.
    const auto closePartial = qScopeGuard([partialFd] { ::close(partialFd); });
    std::shared_ptr<Connection> shared = m_state->existingConnection(source);
    if (shared && !sqlite3_get_autocommit(shared->db()))
        shared.reset();
    sqlite3* db = shared ? shared->db() : nullptr;
    bool ok = true;
    if (!db) {
        ok = sqlite3_open_v2(QFile::encodeName(source).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
        if (ok) {
            SetBusyWait(db, 5000);
            if (!key.isEmpty())
                sqlite3_key(db, key.constData(), int(key.size()));
        }
    }
    if (ok) {
        sqlite3_stmt* attach = nullptr;
        ok = sqlite3_prepare_v2(db, "ATTACH DATABASE ?1 AS kelsom_copy KEY ?2", -1, &attach, nullptr) == SQLITE_OK;
        if (ok) {
            const QByteArray file = partial.toUtf8();
            sqlite3_bind_text(attach, 1, file.constData(), int(file.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(attach, 2, destinationKey.constData(), int(destinationKey.size()), SQLITE_TRANSIENT);
            ok = sqlite3_step(attach) == SQLITE_DONE;
        }
        sqlite3_finalize(attach);
        // One read transaction over the whole export: the copy is one consistent state.
        ok = ok && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
        ok = ok && sqlite3_exec(db, "SELECT sqlcipher_export('kelsom_copy')", nullptr, nullptr, nullptr) == SQLITE_OK;
        ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        // The copy was begun and failed on the way: the caller reports it, with the cause in words.
        if (!ok && error)
            *error = copyFailureText(sqlite3_errcode(db));
        if (!ok && !sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "DETACH DATABASE kelsom_copy", nullptr, nullptr, nullptr);
    }
    if (!shared)
        sqlite3_close(db);
    destinationKey.fill('\0');
    if (ok && ::rename(QFile::encodeName(partial).constData(), QFile::encodeName(destinationPath).constData()) != 0) {
        ok = false;
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!ok) {
        QFile::remove(partial);
        QFile::remove(partial + QStringLiteral("-journal"));
    }
    return ok;
}

int Session::RemoveUnfinishedCopies(const QString& folder) {
    const QDir dir(folder);
    int removed = 0;
    const QStringList partials = dir.entryList({QStringLiteral("*.partial-*")}, QDir::Files | QDir::Hidden);
    for (const QString& name : partials) {
        if (name.endsWith(QLatin1String("-journal")))
            continue;  // with its copy, below
        const QString path = dir.filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // A copy that still runs holds the lock; one that was killed or failed left the file unlocked.
        // Removed while locked here, so that no copy begun meanwhile can take it for its own.
        const bool abandoned = lockFirstByte(fd);
        if (abandoned && ::unlink(QFile::encodeName(path).constData()) == 0)
            ++removed;
        ::close(fd);
    }
    // A journal whose copy is gone (removed above, or renamed into place before the journal went).
    for (const QString& name : dir.entryList({QStringLiteral("*.partial-*-journal")}, QDir::Files | QDir::Hidden)) {
        const QString copy = name.chopped(int(qstrlen("-journal")));
        if (!dir.exists(copy) && QFile::remove(dir.filePath(name)))
            ++removed;
    }
    return removed;
}

}  // namespace tables
