// replace: Kelsom's Replace Users. The main window's test that nobody has CONTACT.DB open, the
// dialog's list of user IDs (read with the user table held exclusively, as the dialog reads it), then
// the dialog's run through the same flow: each chosen work table held exclusively and walked from its
// first record to its last, every matching `who` replaced and journaled.

#include <unistd.h>

#include "Command.h"
#include "ExitCode.h"
#include "Invocation.h"
#include "Signals.h"
#include "UserListing.h"
#include "bulk/ReplaceUserIds.h"
#include "bulk/UserIdList.h"
#include "tables/Table.h"
#include "users/DeleteUser.h"

namespace {

bulk::ReplaceRequest requestOf(ctl::Invocation& call) {
    if (!call.isSet(QStringLiteral("from")))
        throw ctl::BadCommandLine(
            QStringLiteral("replace needs the user ID to search for: --from ID (--from \"\" for blank WHO fields)."));
    if (!call.isSet(QStringLiteral("to")))
        throw ctl::BadCommandLine(QStringLiteral("replace needs the user ID to put in: --to ID."));
    bulk::ReplaceRequest request;
    request.contacts = call.isSet(QStringLiteral("contacts"));
    request.doneEvents = call.isSet(QStringLiteral("done"));
    request.notDoneEvents = call.isSet(QStringLiteral("not-done"));
    request.marketing = call.isSet(QStringLiteral("marketing"));
    request.holidays = call.isSet(QStringLiteral("holiday"));
    request.dryRun = call.isSet(QStringLiteral("dry-run"));
    if (!request.any())
        throw ctl::BadCommandLine(
            QStringLiteral("replace needs at least one of --contacts, --done, --not-done, --marketing and --holiday."));

    // The dialog's search box: typed as every ID box takes it, then without trailing blanks.
    request.searchId = bulk::ReplaceSearchId(ctl::userIdArgument(call.value(QStringLiteral("from"))));
    request.replacement = ctl::userIdArgument(call.value(QStringLiteral("to")));
    return request;
}

// "Working : CONTACT.DB 25" on the terminal, each over the one before; cleared when the run ends.
class TerminalProgress {
public:
    explicit TerminalProgress(QTextStream& err) : m_err(err) {}
    ~TerminalProgress() {
        if (m_shown) {
            m_err << "\r\x1b[K";
            m_err.flush();
        }
    }
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    void show(const QString& text) {
        m_err << '\r' << text << "\x1b[K";
        m_err.flush();
        m_shown = true;
    }

private:
    QTextStream& m_err;
    bool m_shown = false;
};

int run(ctl::Invocation& call) {
    const bulk::ReplaceRequest request = requestOf(call);
    tables::Session& session = call.session();

    // The main window opens the dialog only while nobody else has the contact table open; a preview
    // tells the same.
    tables::Table contact(ctl::kAlias, QStringLiteral("CONTACT.DB"), QString(), session);
    if (users::IsContactTableInUse(contact))
        throw ctl::Refusal(users::kContactInUse, ctl::kTableInUse);
    // The dialog offers only the user IDs of the user table (which it reads held exclusively; a
    // preview holds nothing).
    if (!bulk::UserIdList(session, /*exclusive=*/!request.dryRun).contains(request.replacement))
        throw ctl::Refusal(QStringLiteral("There is no user \"%1\".").arg(request.replacement));
    if (!request.dryRun && !call.confirmed(bulk::ReplaceQuestion(request.searchId, request.replacement)))
        throw ctl::Refusal(QStringLiteral("Nothing was replaced."));

    bulk::ReplaceOutcome outcome;
    ctl::StopRequests stop;
    {
        TerminalProgress terminal(call.err());
        bulk::ReplaceProgress progress;
        if (::isatty(STDERR_FILENO))
            progress.status = [&terminal](const QString& text) { terminal.show(text); };
        // Ctrl+C, SIGTERM or SIGHUP: the run ends once the changes made so far are committed.
        progress.keepGoing = [&stop] { return !stop.stopRequested(); };
        outcome = bulk::ReplaceUserIds(session, request, progress);
    }

    // What was done, also when a table failed or the run was interrupted: what was stored stays.
    ctl::RecordWriter writer(call.format(), call.out(),
                             {{QStringLiteral("table"), QStringLiteral("Table")},
                              {QStringLiteral("visited"), QStringLiteral("Records visited")},
                              {QStringLiteral("changed"),
                               request.dryRun ? QStringLiteral("Records to change") : QStringLiteral("Records changed")}});
    for (const bulk::TableReplaced& table : outcome.tables) writer.add({table.table, table.visited, table.changed});
    writer.finish();
    if (outcome.status == bulk::ReplaceOutcome::Failed)
        throw ctl::Refusal(outcome.error, ctl::exitCodeOfFailure(outcome.heldElsewhere));
    if (outcome.status == bulk::ReplaceOutcome::Stopped) {
        call.warn(request.dryRun ? QStringLiteral("Interrupted.  Nothing was written.")
                                 : QStringLiteral("Interrupted.  The changes counted above are stored and "
                                                  "journaled; the rest of the records were not looked at."));
        return stop.exitCode();
    }
    if (request.dryRun)
        call.note(QStringLiteral("A preview (--dry-run): nothing was written."));
    return ctl::kDone;
}

const ctl::CommandRegistration registration({
    .words = {QStringLiteral("replace")},
    .summary = QStringLiteral("Hands one user's records over to another user (as Kelsom's Replace Users)."),
    .description = QStringLiteral(
        "Every WHO field that holds the --from user ID is set to the --to user ID in the chosen tables,\n"
        "and each change is recorded in the change journal. --from and --to are taken in upper case, as\n"
        "Kelsom's ID boxes take them; --from without trailing blanks, and --from \"\" selects the blank WHO\n"
        "fields. --to must be a user of the user table.\n"
        "Only while nobody has CONTACT.DB open; each table is held exclusively while it is worked on. On\n"
        "a terminal the progress shows on standard error. The output gives, for each table worked on, the\n"
        "records visited and changed; a table that fails ends the run, and the tables before it keep\n"
        "their changes. Ctrl+C (or SIGTERM) ends the run once the changes made so far are stored, prints\n"
        "what was done and exits with 130 (143).\n\n"
        "On a terminal the dialog's question \"Really replace ...?\" is asked first (--yes answers it; without\n"
        "a terminal --yes is needed). --dry-run walks the same tables without holding them and gives the\n"
        "records that a run would change; nothing is written and nothing journaled."),
    .options = {QCommandLineOption(QStringLiteral("from"), QStringLiteral("The user ID to search for."),
                                   QStringLiteral("ID")),
                QCommandLineOption(QStringLiteral("to"), QStringLiteral("The user ID to put in its place."),
                                   QStringLiteral("ID")),
                QCommandLineOption(QStringLiteral("contacts"), QStringLiteral("All contact databases (CONTACT.DB).")),
                QCommandLineOption(QStringLiteral("done"),
                                   QStringLiteral("Done events in all databases, notes included (EVENT.DB).")),
                QCommandLineOption(QStringLiteral("not-done"),
                                   QStringLiteral("Events not done in all databases (EVENT.DB).")),
                QCommandLineOption(QStringLiteral("marketing"),
                                   QStringLiteral("Marketing assistant databases (Steps.DB, actions.DB).")),
                QCommandLineOption(QStringLiteral("holiday"), QStringLiteral("Holiday schedules (holiday.DB).")),
                QCommandLineOption(QStringLiteral("dry-run"),
                                   QStringLiteral("Counts what a run would change; writes nothing.")),
                QCommandLineOption(QStringLiteral("yes"), QStringLiteral("Answers Yes to \"Really replace ...?\"."))},
    .run = run,
});

}  // namespace
