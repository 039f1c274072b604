#pragma once
// Where an alias of "tables.ini" keeps its tables: a shared directory of table files (PATH=, the
// default), or a schema of a PostgreSQL database (DRIVER=POSTGRES, CONNINFO= a libpq connection
// string, SCHEMA= default "quill"). Read from the alias's parameter lines. Private to the engine.

#include <QString>
#include <QStringList>

namespace tables {

struct AliasSettings {
    enum class Driver { SharedDirectory, Postgres };
    QString alias;
    Driver driver = Driver::SharedDirectory;
    QString path;      // shared directory: the data directory
    QString connInfo;  // PostgreSQL: libpq's connection string, without a password
    QString schema;    // PostgreSQL: the schema holding the tables
    int connectSeconds = 0;  // PostgreSQL: the longest a connection may take (CONNECT_TIMEOUT=), 0: default

    bool onServer() const { return driver == Driver::Postgres; }
};

inline constexpr const char* kDefaultSchema = "quill";

// Reads an alias's settings from its "NAME=value" lines (names without regard to case; the last PATH
// counts, the first of the others). Raises EngineError naming the alias and configFile for an unknown
// driver, a PostgreSQL alias without CONNINFO or with a connection string that libpq cannot read, a
// password inside CONNINFO (passwords belong in ~/.pgpass or the service file), and a schema name that
// is not one.
AliasSettings ReadAliasSettings(const QString& alias, const QStringList& lines, const QString& configFile);

// Whether a libpq connection string names a password (one that libpq cannot read names none).
bool ConnInfoHoldsPassword(const QString& connInfo);

}  // namespace tables
