#pragma once
// Replacing one user ID by another in the host application's contacts, events, holiday schedules and
// marketing-assistant tables: the walk that the replace dialog runs (and that a command line can run),
// without widgets or boxes. Each work table is opened exclusively through the session, walked from its
// first record to its last and closed again; every record whose `who` matches is given the replacement
// and journaled (field "who", action 0). A changed record and its journal entry are stored together:
// the changes are committed in groups of about 200 ms, each group holding whole changes with their
// entries, so a run that is killed or fails leaves no change without its entry and no entry without
// its change.

#include <QList>
#include <QString>
#include <functional>

namespace tables {
class Session;
}

namespace bulk {

// What to replace, as chosen in the replace dialog.
struct ReplaceRequest {
    // Compared exactly (case-sensitive) with each record's `who` stripped of its trailing blanks and
    // control characters; empty selects the records whose `who` is blank.
    QString searchId;
    QString replacement;         // written exactly as given, even when it equals the search ID
    bool contacts = false;       // CONTACT.DB
    bool notDoneEvents = false;  // EVENT.DB where `completed` is false or empty
    bool doneEvents = false;     // EVENT.DB where `completed` is true
    bool marketing = false;      // Steps.DB, then actions.DB
    bool holidays = false;       // holiday.DB
    // A preview: the same walk, counting the records a run would change, with each table opened for
    // shared use; nothing is written and nothing journaled.
    bool dryRun = false;

    bool any() const { return contacts || notDoneEvents || doneEvents || marketing || holidays; }
};

// How the walk reports while it works; both may be empty.
struct ReplaceProgress {
    // Every 25 records visited in a table: the text for the status panel, "Working : CONTACT.DB 25"
    // or, in the event table, "Working : Events 50".
    std::function<void(const QString& text)> status;
    // After every record visited, with no change half-done: lets the window messages through. False
    // ends the run at once (the application is shutting down); what was stored so far stays stored.
    std::function<bool()> keepGoing;
};

// One work table of a run.
struct TableReplaced {
    QString table;    // as the status text names it: "CONTACT.DB", "Events", "holiday.DB", ...
    int visited = 0;  // records walked
    int changed = 0;  // records changed and stored with their journal entries (a preview: to change)
};

struct ReplaceOutcome {
    enum Status {
        Finished,  // every chosen table was walked to its end
        Stopped,   // keepGoing said no: the tables before were done, the current one up to that record
        Failed     // a table could not be opened exclusively or a record could not be stored: see error
    };
    Status status = Finished;
    // Failed: the engine's message. The tables before keep their changes; the table being worked on
    // keeps the changes made before the error (except when the error was a journal entry that could
    // not be stored: its change is then undone with the other changes of the last ~200 ms).
    QString error;
    bool heldElsewhere = false;  // Failed: a table or record was held by another program or workstation
    QList<TableReplaced> tables;  // the tables worked on, in order

    int changed() const;
};

// The walk of the replace dialog's OK, from the choice on: CONTACT.DB, EVENT.DB, holiday.DB, Steps.DB,
// actions.DB, each when chosen, in that order. Changes are journaled while the change journal is
// active (JournalActive). Never throws an engine error: a failure ends the run and is reported in the
// outcome.
ReplaceOutcome ReplaceUserIds(tables::Session& session, const ReplaceRequest& request,
                              const ReplaceProgress& progress = {});

// The search ID as a run takes it from the text typed: without its trailing blanks and control
// characters (TrimTrailing). The dialog shows it so afterwards.
QString ReplaceSearchId(const QString& typed);

// The question asked before a run: "Really replace blank WHO fields with "%s"?" for a blank search ID
// (IsBlank), else "Really replace user "%s" with "%s"?".
QString ReplaceQuestion(const QString& searchId, const QString& replacement);

}  // namespace bulk
