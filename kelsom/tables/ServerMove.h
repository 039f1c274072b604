#pragma once
// Moving an installation from a shared directory onto a database server: every table file of the
// alias's directory, the journal (merge.db) included, copied into a schema of a PostgreSQL database
// while this session holds each of them exclusively, so that nobody works on them meanwhile. Each table
// becomes lower(NAME) with the same fields, types and primary key as the engine's server side maps them,
// and is checked afterwards: its record count and a checksum of its values, read back from the server
// in the engine's stored form, must equal those of the file. The whole copy is one transaction of the
// server, so the schema holds every table or none. The shared directory is only read.
//
//   tables::ServerMove move(session, "QUILLDB", target);   // target: DRIVER=POSTGRES settings
//   if (!move.Begin().isEmpty()) ...  // connects; the schema holds tables already: stop
//   move.HoldTables();                // "in use" naming the holder while anyone has a table open
//   const auto moved = move.Copy();   // copied and checked, not yet committed
//   move.Commit();

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "AliasSettings.h"

namespace tables {

class Session;
class Table;
class ServerConnection;

struct MovedTable {
    QString fileName;    // as the directory spells it: "CONTACT.DB", "merge.db"
    QString serverName;  // the table in the schema: "contact", "merge"
    qint64 records = 0;
    QString checksum;  // 16 hex digits of the values' checksum, the same for the file and the server's copy
};

class ServerMove {
public:
    // alias: an alias of session kept in a shared directory; target: the server and schema to move to.
    ServerMove(Session& session, const QString& alias, const AliasSettings& target);
    // Undoes the server's transaction unless Commit ran, and lets go of the tables.
    ~ServerMove();
    ServerMove(const ServerMove&) = delete;
    ServerMove& operator=(const ServerMove&) = delete;

    // The table files that move, in name order. EngineError when the alias is kept on a server already,
    // its directory cannot be read, or two files would become the same table of the schema.
    QStringList TableFiles();
    // Connects to the server and begins the transaction of the move; from here on no other move into the
    // schema can start (one that runs already: EngineError of the "in use" kind). Returns the tables the
    // schema holds already: a move stops there, nothing made.
    QStringList Begin();
    // Opens every table file exclusively: the engine's "in use" error, naming who holds it, while any
    // other program or workstation has one open.
    void HoldTables();
    // Makes the schema and copies every held table into it, then checks each one (record count and
    // checksum); EngineError naming the table when a copy fails or differs. progress, when given, is told
    // each table before its copy begins. Nothing is stored before Commit.
    QList<MovedTable> Copy(const std::function<void(const QString& fileName)>& progress = {});
    // The counts and checksums of the held tables as Copy would check them, without writing anything.
    QList<MovedTable> Survey();
    void Commit();

    // Asked between chunks of records during Copy and Survey: true ends the move with EngineError, nothing
    // stored (an interrupted command line).
    std::function<bool()> StopRequested;

    // The lines of the alias's section in tables.ini for the moved installation.
    QStringList AliasLines() const;

private:
    Session& m_session;
    QString m_alias;
    AliasSettings m_target;
    QStringList m_files;
    QString m_directory;
    std::shared_ptr<ServerConnection> m_server;
    std::vector<std::unique_ptr<Table>> m_tables;
    bool m_committed = false;
};

}  // namespace tables
