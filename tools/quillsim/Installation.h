#pragma once
// A sample installation of the host application as `quillsim create` makes it, and the session set-up
// that lets a process work on it like a running copy of the host application.
//
// Layout of an installation directory DIR:
//   DIR/tables.ini            [QUILLDB] PATH=<absolute DIR/data>
//   DIR/NETDIR.INI            [Options] NetDir=<absolute DIR/netctl>
//   DIR/kelsom-passwords.ini  the two table passwords (mode 0600), fresh random for each installation
//   DIR/data/                 the table files: USERPREF.DB ... MARKS.DB, merge.db with the journal, and
//                             DATADIR.ID (the installation's identity, the network control directory's)
//   DIR/netctl/               the network control directory (lock files, its identity NETCTL.ID)
//
// The sample office (deterministic for a seed and a moment "now"; only the passwords are random):
// - users: "ADM" (Office Administrator, supervisor with every right) first, then staff such as "JS",
//   "MKT", "KL", "RT", "ANN", "DW" (a second supervisor) in the order of the staff list; beyond the
//   list, made-up IDs of 2 or 3 capitals. The tiny office of the test fixture is ADM, JS, MKT;
// - databases: "MAIN", "SALES", "SUPPORT", ... then "DB009" and so on;
// - PERM.DB and USERDB.DB: one record per database and user, except that (with sweepWork) the last
//   user has no PERM.DB record in the last database and no USERDB.DB record in the first one, and
//   the former user kFormerUser keeps one orphan record of each in the first database (plus, in
//   offices of more than 24 pairs, about 2% of the pairs missing at random);
// - in an office of three users or more the last (newest) user has never logged in (ntimes 0, no
//   login date, no machine) and holds no value in PERM.DB's DatesTab and CountTab;
// - permissions: supervisors have every right; others mostly, with some delete rights, setup actions
//   and user tabs false;
// - contacts, events (done and not done, a few with `completed` empty), holidays, marketing steps
//   and actions spread over the users; a few contacts belong to kFormerUser or to nobody (`who` empty);
// - USERSON.DB: the users after ADM, up to usersOn of them, are logged in, each from its own machine
//   (never ADM, never the newest user); their USERDB.DB record of that database is their latest;
// - SETTINGS.DB: one record; nobody forced off, the last request made by ADM 23 days ago;
// - merge.db (journal option): empty.

#include <QDateTime>
#include <QString>

namespace tables {
class Session;
}

namespace quillsim {

inline constexpr const char* kAlias = "QUILLDB";
inline constexpr const char* kFormerUser = "RB";  // a user who left: still owns records, no USERPREF.DB record

struct CreateOptions {
    int users = 6;
    int databases = 3;
    int contacts = 200;
    int events = 400;
    int usersOn = 2;        // users logged in (USERSON.DB records), never ADM
    bool journal = false;   // make merge.db (the merge add-on is installed), empty
    bool sweepWork = true;  // leave a few PERM.DB/USERDB.DB records missing and two orphans
    quint64 seed = 1;
    QDateTime now;  // the moment the sample office is seen at; invalid: the current time
    // Non-empty: the installation lives on a PostgreSQL server (a libpq connection string, without a
    // password) in schema (default "quill"); DIR then holds only tables.ini naming it.
    QString postgres;
    QString schema;
};

struct InstallationPaths {
    QString root;          // DIR, absolute
    QString dataDir;       // DIR/data
    QString netDir;        // DIR/netctl
    QString configFile;    // DIR/tables.ini
    QString netDirIni;     // DIR/NETDIR.INI
    QString passwordFile;  // DIR/kelsom-passwords.ini

    static InstallationPaths of(const QString& dir);
    QString tablePath(const QString& fileName) const { return dataDir + '/' + fileName; }
};

// Makes a complete sample installation in dir (created if missing). With options.postgres the tables go
// into the server's schema in one transaction (refused when the schema already holds tables) and dir
// gets a tables.ini naming them, without NETDIR.INI or passwords. Refuses, with tables::EngineError,
// a directory that already holds table files or a password settings file, and out-of-range options.
// On failure nothing that this call wrote is left behind.
InstallationPaths CreateInstallation(const QString& dir, const CreateOptions& options = {});

// Makes `to` (emptied first) a working copy of the installation in `from`: its table files, the
// identity of its network control directory, its password settings, and tables.ini and NETDIR.INI
// naming the copy's own directories. For an installation on a database server, the copy's tables are
// the schema toSchema of the same database (replaced whole), each table copied as the backup copies it,
// and `to` gets only a tables.ini naming that schema. Raises tables::EngineError when a file or table
// cannot be copied.
void CopyInstallation(const QString& from, const QString& to, const QString& toSchema = QString());

// Configures session for the installation in dir: its tables.ini, the network control directory of
// its NETDIR.INI, a private directory DIR/priv/PRquillsim and both passwords. Raises tables::EngineError
// when the installation's files are missing or unreadable.
void OpenSession(const QString& dir, tables::Session& session);

// The password that protects one table file of the installation in dir, for tools that open the file
// directly (tables::SqlFile). Raises tables::EngineError for an unknown table or unreadable settings.
QString TablePassword(const QString& dir, const QString& fileName);

}  // namespace quillsim
