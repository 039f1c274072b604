#include "common/JournaledPass.h"

JournaledPass::JournaledPass(tables::Table& table) : JournaledPass(table, tables::BulkPass::Options()) {}

JournaledPass::JournaledPass(tables::Table& table, const tables::BulkPass::Options& options)
    : m_table(table), m_pass(table, options) {
    // merge.db joins the table's connection before the group's transaction begins; after the first
    // group it stays attached and this costs nothing.
    m_pass.BeforeGroup = [this] { journal_internal::AttachJournal(m_table); };
    m_pass.GroupBegun = [this] {
        m_groupMark = journal_internal::BeginUnit();
        m_groupUnit = true;
    };
    m_pass.BeforeCommit = [this] {
        if (journal_internal::EntriesGivenUpSince(m_groupMark) > 0)
            journal_internal::RaiseEntryNotStored();
    };
    // A checkpoint is a unit of its own inside the group's: going back to it gives the journal back
    // its memory of the last entry, and entries given up by the undone changes no longer count.
    m_pass.CheckpointSet = [this] {
        if (m_checkpointUnit)
            journal_internal::EndUnit(m_checkpointMark, false);
        m_checkpointMark = journal_internal::BeginUnit();
        m_checkpointUnit = true;
    };
    m_pass.CheckpointRestored = [this] {
        if (m_checkpointUnit) {
            m_groupMark.entriesGivenUp += journal_internal::EntriesGivenUpSince(m_checkpointMark);
            journal_internal::EndUnit(m_checkpointMark, true);
        }
        m_checkpointMark = journal_internal::BeginUnit();
        m_checkpointUnit = true;
    };
    m_pass.GroupEnded = [this](bool committed) {
        if (m_checkpointUnit)
            journal_internal::EndUnit(m_checkpointMark, !committed);
        m_checkpointUnit = false;
        if (!m_groupUnit)
            return;
        m_groupUnit = false;
        journal_internal::EndUnit(m_groupMark, !committed);
    };
}

JournaledPass::~JournaledPass() {
    m_pass.Rollback();
}

void JournaledPass::Run(int count, const std::function<tables::BulkPass::Outcome(int)>& change) {
    journal_internal::WordJournalFailures([&] { m_pass.Run(count, change); });
}

void JournaledPass::Open() {
    m_pass.Open();
}

void JournaledPass::ChangeDone() {
    m_pass.ChangeDone();
}

void JournaledPass::Commit() {
    journal_internal::WordJournalFailures([&] { m_pass.Commit(); });
}
