#include "ReplaceUserIds.h"

#include <QElapsedTimer>
#include <limits>
#include <optional>

#include "common/ErrorText.h"
#include "common/Journal.h"
#include "common/JournaledChange.h"
#include "common/Utilities.h"
#include "tables/Table.h"

namespace bulk {

namespace {

const QString kAlias = QStringLiteral("QUILLDB");
constexpr int kStatusEvery = 25;
// Work tables are held exclusively, but merge.db is shared: a group keeps other workstations'
// journal entries waiting, so it is committed after this long.
constexpr qint64 kGroupTimeMs = 200;

// The changes of one table, committed in groups: each group is a JournaledRun that holds whole changes
// with their journal entries and is committed once it has been open for kGroupTimeMs (checked after
// every record, so a group also ends while the walk passes records that do not match). A group opens
// at its first change, so walking without changes holds no lock on merge.db.
class TimedGroups {
public:
    explicit TimedGroups(tables::Table& table) : m_table(table) {}

    void beforeChange() {
        if (m_run)
            return;
        m_run.emplace(m_table, std::numeric_limits<int>::max());  // committed by time, never by count
        m_clock.start();
    }
    void changeDone() {
        m_run->ChangeDone();
        ++m_pending;
    }
    void tick() {
        if (m_run && m_clock.elapsed() >= kGroupTimeMs)
            commit();
    }
    void commit() {
        if (!m_run)
            return;
        try {
            m_run->Commit();
        } catch (...) {
            rollback();
            throw;
        }
        m_run.reset();
        m_committed += m_pending;
        m_pending = 0;
    }
    // Drops the open group: its changes are neither stored nor journaled.
    void rollback() {
        m_run.reset();
        m_pending = 0;
    }
    int committed() const { return m_committed; }

private:
    tables::Table& m_table;
    std::optional<JournaledRun> m_run;
    QElapsedTimer m_clock;
    int m_pending = 0;
    int m_committed = 0;
};

struct WorkTable {
    QString fileName;
    QString label;  // as the status text names it
    bool events;    // the event table: done / not done decides too
};

QString statusText(const QString& label, int visited) {
    return QStringLiteral("Working : %1 %2").arg(label).arg(visited);
}

// Walks one work table from its first record to its last. False when keepGoing ended the run. An
// error passes on after the open group has been committed, so the changes made before it stay; only
// when the error came between a stored change and its journal entry is the open group dropped
// instead, since it then holds a change without its entry.
bool replaceInTable(tables::Session& session, const WorkTable& work, const ReplaceRequest& request,
                    const ReplaceProgress& progress, TableReplaced& counts) {
    tables::Table table(kAlias, work.fileName, QString(), session);
    table.SetExclusive(!request.dryRun);
    table.Open();
    table.DisableControls();
    tables::Field& who = table.FieldByName(QStringLiteral("who"));
    tables::Field* completed = work.events ? &table.FieldByName(QStringLiteral("completed")) : nullptr;
    const auto wanted = [&]() {
        if (!completed)
            return true;
        const bool done = completed->AsBoolean();  // empty reads as false: not done
        return done ? request.doneEvents : request.notDoneEvents;
    };

    TimedGroups groups(table);
    bool changeOpen = false;  // stored, its journal entry not yet
    try {
        for (table.First(); !table.Eof();) {
            if (TrimTrailing(who.AsString()) == request.searchId && wanted()) {
                if (request.dryRun) {
                    ++counts.changed;  // a preview counts what it would change
                } else {
                    groups.beforeChange();
                    table.Edit();
                    who.SetAsString(request.replacement);
                    {
                        // The change and its entry as one nested unit: a record that cannot be stored
                        // is undone alone and leaves the group, with the changes before it, whole.
                        tables::Transaction change(table);
                        table.Post();  // a Post that fails has written nothing and keeps the edit state
                        changeOpen = true;
                        JournalFieldChange(table, QStringLiteral("who"), kJournalFieldChanged);
                        change.Commit();
                        changeOpen = false;
                    }
                    groups.changeDone();
                }
            }
            table.Next();
            ++counts.visited;
            if (counts.visited % kStatusEvery == 0 && progress.status)
                progress.status(statusText(work.label, counts.visited));
            groups.tick();
            if (progress.keepGoing && !progress.keepGoing()) {
                groups.commit();
                if (!request.dryRun)
                    counts.changed = groups.committed();
                return false;
            }
        }
        groups.commit();
    } catch (...) {
        if (table.State() != tables::DataSetState::Browse)
            table.Cancel();
        if (changeOpen) {
            groups.rollback();
        } else {
            try {
                groups.commit();
            } catch (...) {
                // The group is rolled back as a whole; the first error is the one to report.
            }
        }
        if (!request.dryRun)
            counts.changed = groups.committed();
        throw;
    }
    if (!request.dryRun)
        counts.changed = groups.committed();
    table.Close();
    return true;
}

}  // namespace

int ReplaceOutcome::changed() const {
    int total = 0;
    for (const TableReplaced& t : tables) total += t.changed;
    return total;
}

ReplaceOutcome ReplaceUserIds(tables::Session& session, const ReplaceRequest& request,
                              const ReplaceProgress& progress) {
    QList<WorkTable> work;
    if (request.contacts)
        work.append({QStringLiteral("CONTACT.DB"), QStringLiteral("CONTACT.DB"), false});
    if (request.doneEvents || request.notDoneEvents)
        work.append({QStringLiteral("EVENT.DB"), QStringLiteral("Events"), true});
    if (request.holidays)
        work.append({QStringLiteral("holiday.DB"), QStringLiteral("holiday.DB"), false});
    if (request.marketing) {
        work.append({QStringLiteral("Steps.DB"), QStringLiteral("Steps.DB"), false});
        work.append({QStringLiteral("actions.DB"), QStringLiteral("actions.DB"), false});
    }

    ReplaceOutcome outcome;
    for (const WorkTable& table : work) {
        outcome.tables.append({table.label, 0, 0});
        try {
            if (!replaceInTable(session, table, request, progress, outcome.tables.last())) {
                outcome.status = ReplaceOutcome::Stopped;
                return outcome;
            }
        } catch (const std::exception& error) {
            outcome.status = ReplaceOutcome::Failed;
            outcome.error = ErrorText(error);
            outcome.heldElsewhere = IsHeldElsewhere(error);
            return outcome;
        }
    }
    return outcome;
}

QString ReplaceSearchId(const QString& typed) {
    return TrimTrailing(typed);
}

QString ReplaceQuestion(const QString& searchId, const QString& replacement) {
    if (IsBlank(searchId))
        return QStringLiteral("Really replace blank WHO fields with \"%1\"?").arg(replacement);
    return QStringLiteral("Really replace user \"%1\" with \"%2\"?").arg(searchId, replacement);
}

}  // namespace bulk
