#pragma once
// Groups the commits of a pass that stores many records on a shared table: one journaled unit
// (JournaledChange) holds the records stored within about 200 ms together with their journal entries,
// so a pass saves thousands of separate commits while another workstation waits at most that long for
// the table, and a crash never leaves a record without its entry. Each record goes in with its entry
// as a nested transaction, so a record that fails takes its entry out with it; after such an error,
// finish() still stores the records completed before it (unless an entry had to be given up: then the
// group stores nothing).

#include <QElapsedTimer>
#include <memory>

class JournaledChange;

namespace tables {
class Table;
}  // namespace tables

namespace perms {

class CommitGroups {
public:
    explicit CommitGroups(tables::Table& table, qint64 groupMs = 200);
    ~CommitGroups();  // rolls back a group that was not finished
    CommitGroups(const CommitGroups&) = delete;
    CommitGroups& operator=(const CommitGroups&) = delete;

    // Before each record: commits the open group when its time is up and opens one when none is open.
    void beforeRecord();
    // Commits the open group.
    void finish();

private:
    tables::Table& m_table;
    qint64 m_groupMs;
    std::unique_ptr<JournaledChange> m_group;
    QElapsedTimer m_clock;
};

}  // namespace perms
