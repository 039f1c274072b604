// move-to-postgres: copies every table of the installation's shared directory, the journal (merge.db)
// included, into a schema of a PostgreSQL database while holding every table exclusively, checks each
// copy by its record count and checksum, and prints the tables.ini section that puts the installation
// on the server. The shared directory is only read: until tables.ini names the server, everybody keeps
// working there.

#include <unistd.h>

#include "Command.h"
#include "ExitCode.h"
#include "Invocation.h"
#include "Signals.h"
#include "UserListing.h"
#include "tables/AliasSettings.h"
#include "tables/EngineError.h"
#include "tables/ServerMove.h"
#include "tables/Session.h"

namespace {

// Builds the server's alias settings from the command line. The lines it assembles are in the form
// of a tables.ini section (DRIVER, CONNINFO, then SCHEMA when given) and are parsed by
// ReadAliasSettings, so the options are checked by the same rules as the file. Every failure,
// including the parser's, is thrown as BadCommandLine.
tables::AliasSettings targetOf(ctl::Invocation& call) {
    // The value is trimmed before the check, so a --conninfo of blanks only counts as missing.
    const QString connInfo = call.value(QStringLiteral("conninfo")).trimmed();
    if (connInfo.isEmpty())
        throw ctl::BadCommandLine(
            QStringLiteral("move-to-postgres needs --conninfo CONNINFO, the server as a libpq "
                           "connection string (for example --conninfo service=quill)."));
    // A line break would split the CONNINFO= line of the printed section into two lines.
    if (connInfo.contains(QLatin1Char('\n')) || connInfo.contains(QLatin1Char('\r')))
        throw ctl::BadCommandLine(QStringLiteral("--conninfo must be one line: it becomes a line of tables.ini."));
    // Nothing of the string is repeated: it holds a password.
    if (tables::ConnInfoHoldsPassword(connInfo))
        throw ctl::BadCommandLine(
            QStringLiteral("--conninfo holds a password. Passwords are never written in tables.ini, and one given "
                           "on the command line shows in the list of processes: keep it in ~/.pgpass or the "
                           "service file, or let the server authenticate otherwise."));
    // Without --schema no SCHEMA line is added, and the schema is whatever ReadAliasSettings gives
    // the alias by itself.
    QStringList lines{QStringLiteral("DRIVER=POSTGRES"), QStringLiteral("CONNINFO=") + connInfo};
    if (call.isSet(QStringLiteral("schema"))) {
        const QString schema = call.value(QStringLiteral("schema"));
        // A name of blanks only is refused, but a name that is accepted goes into the SCHEMA line
        // untrimmed, blanks and all.
        if (schema.trimmed().isEmpty())
            throw ctl::BadCommandLine(QStringLiteral("--schema needs a schema name."));
        lines << QStringLiteral("SCHEMA=") + schema;
    }
    // An EngineError from parsing, such as an unknown key or value, is reported with its own
    // message as a command-line error.
    try {
        return tables::ReadAliasSettings(ctl::kAlias, lines, QStringLiteral("the command line"));
    } catch (const tables::EngineError& error) {
        throw ctl::BadCommandLine(error.message());
    }
}

// The steps run in a fixed order: parse the target, refuse an alias that is on a server already,
// ask the server whether the schema is free, hold the tables, survey or copy, commit, then print.
// Each refusal comes before any step that holds tables or writes to the server.
int run(ctl::Invocation& call) {
    const tables::AliasSettings target = targetOf(call);
    const bool dryRun = call.isSet(QStringLiteral("dry-run"));
    tables::Session& session = call.session();
    // With the alias already on a server there is no shared directory to read from. The refusal
    // names the configuration file so the user can see where that alias is set.
    if (session.OnServer(ctl::kAlias))
        throw ctl::Refusal(
            QStringLiteral("The installation's tables are on a database server already (alias %1 in %2): "
                           "there is no shared directory to move.")
                .arg(ctl::kAlias, session.ConfigFile()));
    tables::ServerMove move(session, ctl::kAlias, target);
    move.TableFiles();
    // The server first: a schema that is taken is refused before anybody's tables are held.
    const QStringList there = move.Begin();
    // Begin returns the tables already in the schema. Any at all refuses the move, and since this
    // is checked before HoldTables, a refused schema never keeps other users from their tables.
    if (!there.isEmpty())
        throw ctl::Refusal(QStringLiteral("The schema %1 on the server already holds tables (%2): an installation "
                                          "moves only into a schema without tables. Choose another one with "
                                          "--schema, or remove those tables first.")
                               .arg(target.schema, there.join(QStringLiteral(", "))));
    // From here on the tables stay held while the copy or survey runs.
    move.HoldTables();
    // Progress lines are shown only when standard error is a terminal and the format is text.
    // Redirected or non-text output stays free of them.
    const bool onTerminal = ::isatty(STDERR_FILENO) && call.format() == ctl::Format::Text;
    // Ctrl+C (SIGTERM, SIGHUP) ends the copy between two chunks of records: the server's transaction is
    // undone, nothing half-copied stays, and the tables are let go.
    const ctl::StopRequests stop;
    // ServerMove polls this between chunks of records, so a signal is noticed at the next chunk
    // boundary rather than at once.
    move.StopRequested = [&stop] { return stop.stopRequested(); };
    QList<tables::MovedTable> moved;
    try {
        // A dry run surveys the tables without writing. A real run copies them and calls back once
        // per table file, which here only prints a progress line.
        moved = dryRun ? move.Survey() : move.Copy([&](const QString& fileName) {
            if (onTerminal)
                call.note(QStringLiteral("Copying %1 ...").arg(fileName));
        });
        // A stop that comes after the last chunk lets Copy or Survey return normally. Checking the
        // flag again turns it into the same interrupted path, and Commit is never reached.
        if (stop.stopRequested())
            throw tables::EngineError(QStringLiteral("The move was interrupted."));
        if (!dryRun)
            move.Commit();
    } catch (const tables::EngineError&) {
        // Only an error raised while a stop was requested counts as an interruption. Any other
        // EngineError, such as a server failure with no signal, propagates unchanged with its own
        // message.
        if (!stop.stopRequested())
            throw;
        call.warn(
            QStringLiteral("Interrupted.  Nothing was stored on the database server, and the shared directory "
                           "is as it was."));
        // The exit code follows the signal; the description gives 130 for Ctrl+C and 143 for
        // SIGTERM.
        return stop.exitCode();
    }

    // One record per moved table. The server table is qualified with the schema, so a table whose
    // server name is t in schema quill shows as quill.t.
    ctl::RecordWriter writer(call.format(), call.out(),
                             {{QStringLiteral("table"), QStringLiteral("Table")},
                              {QStringLiteral("serverTable"), QStringLiteral("Server table")},
                              {QStringLiteral("records"), QStringLiteral("Records")},
                              {QStringLiteral("checksum"), QStringLiteral("Checksum")}});
    for (const tables::MovedTable& table : moved)
        writer.add(
            {table.fileName, target.schema + QLatin1Char('.') + table.serverName, table.records, table.checksum});
    writer.finish();
    // The tables.ini section is printed only in text format, after the records, and for a dry run
    // as well as a real one. Other formats carry the records alone.
    if (call.format() == ctl::Format::Text) {
        // The header is the alias itself, so the printed section stands in for that alias's
        // existing section in tables.ini.
        call.out() << '\n' << '[' << ctl::kAlias << "]\n";
        for (const QString& line : move.AliasLines()) call.out() << line << '\n';
        call.out().flush();
    }
    // The dry-run note can say that nobody has a table open and that the schema is free because
    // HoldTables and Begin both succeeded.
    if (dryRun) {
        call.note(QStringLiteral("A preview (--dry-run): nothing was written. Nobody has a table open, and the "
                                 "schema %1 holds no tables.")
                      .arg(target.schema));
    } else {
        call.note(QStringLiteral("Every table was copied and checked. To work on the server, put the section above "
                                 "in place of [%1] in tables.ini (here %2) on every workstation. The shared directory "
                                 "was not changed.")
                      .arg(ctl::kAlias, session.ConfigFile()));
    }
    return ctl::kDone;
}

const ctl::CommandRegistration registration({
    .words = {QStringLiteral("move-to-postgres")},
    .summary = QStringLiteral("Copies the installation's tables into a PostgreSQL database and prints the tables.ini "
                              "section for it."),
    .description = QStringLiteral(
        "Every table file of the data directory, the change journal (merge.db) included, becomes the\n"
        "table lower(NAME) of the schema (--schema, default quill) in the database that --conninfo names,\n"
        "with the same fields, types and primary key. Only while nobody has a table open: each one is held\n"
        "exclusively during the copy (exit code 3 naming who holds one otherwise). The copy is one\n"
        "transaction of the server; each table is then read back and checked by its record count and a\n"
        "checksum of its values, and the transaction is stored only when every table is the same. Refused\n"
        "(exit code 1) when the schema already holds tables. The shared directory is not changed.\n\n"
        "The output gives each table with its records and checksum, then (in text format) the section of\n"
        "tables.ini that puts the installation on the server. CONNINFO is a libpq connection string\n"
        "without a password (~/.pgpass, the service file and the PG* variables serve as for libpq).\n"
        "--dry-run holds the tables, counts and checksums them and asks the server whether the schema\n"
        "is free; nothing is written. Ctrl+C (or SIGTERM) stops the copy with nothing stored on the server\n"
        "(exit code 130, or 143)."),
    .options = {QCommandLineOption(QStringLiteral("conninfo"),
                                   QStringLiteral("The database as a libpq connection string, without a password "
                                                  "(\"service=quill\", \"host=db1 dbname=quill\")."),
                                   QStringLiteral("CONNINFO")),
                QCommandLineOption(QStringLiteral("schema"),
                                   QStringLiteral("The schema that receives the tables (default quill)."),
                                   QStringLiteral("S")),
                QCommandLineOption(QStringLiteral("dry-run"),
                                   QStringLiteral("Checks that the move can run and counts the records; writes "
                                                  "nothing."))},
    .run = run,
});

}  // namespace
