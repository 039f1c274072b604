/*
 * Cuts a long run of stores into journaled units by time: beforeRecord commits the open unit once
 * m_groupMs have passed and opens a new one.
 */
#include "permissions/CommitGroups.h"

#include "common/JournaledChange.h"
#include "tables/Table.h"

namespace perms {

CommitGroups::CommitGroups(tables::Table& table, qint64 groupMs) : m_table(table), m_groupMs(groupMs) {}

CommitGroups::~CommitGroups() = default;

void CommitGroups::beforeRecord() {
    if (m_group && m_clock.elapsed() >= m_groupMs)
        finish();
    if (!m_group) {
        m_group = std::make_unique<JournaledChange>(m_table);
        m_clock.start();
    }
}

void CommitGroups::finish() {
    if (!m_group)
        return;
    // m_group is cleared before Commit, so a Commit that throws leaves nothing for finish to
    // commit again.
    std::unique_ptr<JournaledChange> group = std::move(m_group);
    group->Commit();
}

}  // namespace perms
