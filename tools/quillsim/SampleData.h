#pragma once
// The sample office's records, written table by table into a fresh data directory.

#include <QString>
#include <QStringList>

#include "Installation.h"

namespace tables {
class ServerConnection;
}

namespace quillsim {

// How the table files are keyed, as SqlFile key texts: the raw-key form x'<key><salt>' of each of the
// two passwords, derived once, so that every file protected by one password shares its salt.
struct TablePasswords {
    QString primary;
    QString secondary;
};

// Writes every table file of the sample installation into paths.dataDir (merge.db only with
// options.journal). Each file is appended to made as soon as it exists, so that a caller can remove
// them all when a later one fails. Raises tables::EngineError.
void WriteSampleTables(const InstallationPaths& paths, const CreateOptions& options, const TablePasswords& passwords,
                       QStringList& made);
// The same tables in a schema of a database server, through server inside the caller's transaction.
void WriteSampleTables(tables::ServerConnection& server, const QString& schema, const CreateOptions& options);

}  // namespace quillsim
