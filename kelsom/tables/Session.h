#pragma once
// The table-engine session of this process: the network control directory where the lock files of
// every workstation meet, the private directory, the registered table passwords, and the engine
// configuration ("tables.ini") that defines the aliases. Locks and open table files belong to the
// session, so the cursors of one session never block each other.

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

namespace tables {

class SessionState;  // connections, lock files, derived keys; private to the engine

class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The session that the program's tables use unless they are given another one.
    static Session& Default();

    void SetNetFileDir(const QString& directory);
    QString NetFileDir() const;
    void SetPrivateDir(const QString& directory);
    QString PrivateDir() const;

    // Registers a table password. Protected tables then open with whichever registered password
    // fits. The text is kept in memory only, never logged or shown.
    void AddPassword(const QString& password);

    // The engine configuration: an INI file with one section per alias, "PATH=" the data directory
    // and any further NAME=value lines. Defaults to "tables.ini" in the program's directory.
    void SetConfigFile(const QString& path);
    QString ConfigFile() const;

    // The alias's parameter lines as "NAME=value", in file order. An undefined alias raises EngineError.
    QStringList GetAliasParams(const QString& alias) const;

    // Whether an alias keeps its tables on a database server (DRIVER=POSTGRES) rather than in a shared
    // directory; such an alias needs no network control directory and no table passwords. EngineError
    // for an undefined alias or settings that do not hold together.
    bool OnServer(const QString& alias) const;
    // Whether the alias holds the table (its file in the directory, without regard to case, or the table
    // lower(NAME) in the server's schema). EngineError when the alias is undefined or its server cannot
    // be reached: a server that does not answer is not a missing table.
    bool HasTable(const QString& alias, const QString& tableName) const;

    // Who this session is, for the "in use by ..." part of lock errors that other sessions raise.
    // Defaults: the program's name, no user, this machine's host name.
    void SetIdentity(const QString& program, const QString& userId);

    // Copies a consistent state of a table file to destination (replaced if present), protected as
    // the source is and with its access rights, even while other workstations write to it. False when
    // the source is not a readable table file or the destination cannot be written; when the copy was
    // begun and failed on the way (a full disk, a write error), *error says why. An existing copy at
    // destination is replaced only by a complete one.
    // While the copy is made it is a file "<destination>.partial-<process id>" (with SQLite's
    // "-journal" beside it), locked for as long as the copy runs.
    bool CopyTableFile(const QString& sourcePath, const QString& destinationPath, QString* error = nullptr);

    // Removes from folder what copies left that were killed or failed before they ended (the files
    // "*.partial-*" and their journals), leaving those of copies still running, here or on another
    // workstation. The number of files removed.
    static int RemoveUnfinishedCopies(const QString& folder);

    // The same for a table of an alias kept on a database server: copies the table lower(NAME) into
    // targetSchema of the same database (made if missing) in one transaction that reads one snapshot;
    // an earlier copy there is replaced only by a complete one. False when the table is not there;
    // when the copy was begun and failed, *error says why (the server's words).
    bool CopyServerTable(const QString& alias, const QString& tableName, const QString& targetSchema,
                         QString* error = nullptr);

    SessionState& state() { return *m_state; }

private:
    std::unique_ptr<SessionState> m_state;
};

}  // namespace tables
