#pragma once
// The private state of a Session: configuration, registered passwords and the keys derived from them,
// the one SQLite connection per table file, the lock files, and a change counter per file that tells
// cursors when their prefetched records are stale. Private to the engine.

#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>

#include "AliasSettings.h"
#include "Connection.h"
#include "LockFile.h"
#include "ServerConnection.h"

struct sqlite3;

namespace tables {

class SessionState {
public:
    SessionState();
    ~SessionState();

    QString netFileDir;
    QString privateDir;
    QString configFile;
    QStringList passwords;  // in memory only
    SessionIdentity identity;

    QStringList aliasParams(const QString& alias);
    // Where an alias keeps its tables (read once per configuration); EngineError for an undefined alias
    // or settings that do not hold together.
    const AliasSettings& aliasSettings(const QString& alias);
    // Whether a database name (alias or directory) is an alias kept on a database server.
    bool onServer(const QString& databaseName);
    // The session's connection to the server of an alias, made on first use; one that was lost (the
    // server restarted, a fail-over) is replaced by a new one at the next use.
    std::shared_ptr<ServerConnection> serverFor(const QString& alias);
    // Tells every server connection of the session who the session is now.
    void renameOnServers() {
        for (const auto& server : std::as_const(m_servers)) server->rename(identity);
    }
    // The table file that a database name (alias or directory) and a table name denote, matched
    // without regard to case; label gets its file name (or the name as given when it is missing).
    // Raises EngineError when the alias is undefined or the file is missing.
    QString resolveTable(const QString& databaseName, const QString& tableName, QString* label);

    // The session's connection to a table file, opened (and keyed with whichever registered password
    // fits) on first use and kept afterwards.
    std::shared_ptr<Connection> connectionFor(const QString& path, const QString& label);
    // Attaches a table file to another file's connection; returns its schema name there.
    QString attachTo(Connection& host, const QString& path, const QString& label);
    // The key text that opens a file ("" for an unprotected one); opens the file first if need be.
    QByteArray keyFor(const QString& path, const QString& label);
    QByteArray saltOf(const QString& path) const { return m_salts.value(path); }
    // The session's connection to a file if it has one already, else nullptr.
    std::shared_ptr<Connection> existingConnection(const QString& path) const { return m_connections.value(path); }

    std::shared_ptr<LockFile> lockFor(const QString& path, const QString& label);

    quint64 version(const QString& path) const { return m_versions.value(path); }
    quint64 bump(const QString& path) {
        // A bulk pass bumps two files once per record (the table's and the journal's), always with
        // the cursors' own path strings: such a string (the same text, shared) finds its counter
        // without hashing it again. Only bump adds to m_versions, and an addition (which can move the
        // counters) forgets both.
        for (Bumped& last : m_lastBumped) {
            if (last.counter && path.constData() == last.path.constData() && path.size() == last.path.size())
                return ++*last.counter;
        }
        const qsizetype before = m_versions.size();
        quint64& counter = m_versions[path];
        if (m_versions.size() != before)
            m_lastBumped[1] = Bumped();
        else
            m_lastBumped[1] = m_lastBumped[0];
        m_lastBumped[0] = Bumped{path, &counter};
        return ++counter;
    }
    void bumpAll(const Connection& connection);
    // Every table of an alias kept on a server, after the session's transaction there was undone.
    void bumpServer(const QString& alias) {
        const QString prefix = QStringLiteral("server:%1:").arg(alias.trimmed().toUpper());
        for (auto it = m_versions.begin(); it != m_versions.end(); ++it) {
            if (it.key().startsWith(prefix))
                ++it.value();
        }
    }

    // Key derivations and key trials made so far (each derivation is costly, a trial cheap).
    int derivations = 0;
    int keyTrials = 0;

    void clearConfigCache() {
        m_aliases.clear();
        m_aliasSettings.clear();
        m_quickResolved.clear();
        m_configLoaded = false;
    }

private:
    void loadConfig();
    sqlite3* openKeyed(const QString& path, const QString& label, QByteArray* key);
    QByteArray derivedKey(int passwordIndex, const QByteArray& salt);
    // Which registered password (by its place) opens files of a salt, as learnt in this session or in
    // earlier ones (a hint file in the private directory: salts and places, no secret).
    int passwordHint(const QByteArray& salt);
    void rememberPassword(const QByteArray& salt, int passwordIndex);

    bool m_configLoaded = false;
    QHash<QString, QStringList> m_aliases;                // upper-case alias -> parameter lines
    QHash<QString, AliasSettings> m_aliasSettings;        // upper-case alias -> its storage
    QHash<QString, std::shared_ptr<ServerConnection>> m_servers;  // upper-case alias -> connection
    QHash<QString, QString> m_resolved;                   // directory + '\n' + lower-case name -> file path
    QHash<QString, QPair<QString, QString>> m_quickResolved;  // alias + '\n' + name as given -> file path, label
    QHash<QString, QByteArray> m_salts;                   // file path -> first 16 bytes
    QHash<QPair<int, QByteArray>, QByteArray> m_derived;  // (password, salt) -> raw key text
    QHash<QString, QByteArray> m_fileKeys;                // file path -> key text that opened it
    QHash<QByteArray, int> m_saltPasswords;               // salt -> place of the password that opens it
    bool m_hintsLoaded = false;
    QHash<QString, std::shared_ptr<Connection>> m_connections;
    QHash<QString, std::shared_ptr<LockFile>> m_locks;
    QHash<QString, QString> m_installations;  // data directory + '\n' + network control directory -> identity
    QHash<QString, quint64> m_versions;
    struct Bumped {
        QString path;
        quint64* counter = nullptr;  // m_versions' counter of path
    };
    Bumped m_lastBumped[2];
};

}  // namespace tables
