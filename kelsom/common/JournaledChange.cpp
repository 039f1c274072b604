#include "common/JournaledChange.h"

namespace {

// The journal must be reachable through the table's connection before the transaction begins. The
// transaction begins immediate, reserving the table's file and merge.db together; while another
// program holds either for a moment, the unit waits as the journal does.
std::unique_ptr<tables::Transaction> beginUnit(tables::Table& table) {
    journal_internal::AttachJournal(table);
    std::unique_ptr<tables::Transaction> transaction;
    journal_internal::WaitWhileBusy([&] { transaction = std::make_unique<tables::Transaction>(table); });
    return transaction;
}

}  // namespace

JournaledChange::JournaledChange(tables::Table& table)
    : m_transaction(beginUnit(table)), m_mark(journal_internal::BeginUnit()) {}

JournaledChange::~JournaledChange() {
    if (!m_done)
        journal_internal::EndUnit(m_mark, true);
    // m_transaction rolls back unless committed.
}

void JournaledChange::Commit() {
    if (m_done)
        return;
    if (journal_internal::EntriesGivenUpSince(m_mark) > 0)
        journal_internal::RaiseEntryNotStored();
    // A commit that finds a file busy leaves the transaction open: it is committed again.
    journal_internal::WaitWhileBusy([this] { m_transaction->Commit(); });
    m_done = true;
    journal_internal::EndUnit(m_mark, false);
}

void PostJournaled(tables::Table& table) {
    JournaledChange change(table);
    table.Post();
    change.Commit();
}

void PostJournaled(tables::Table& table, int action) {
    JournaledChange change(table);
    table.Post();
    JournalRecordChange(table, action);
    change.Commit();
}

void PostJournaled(tables::Table& table, const QStringList& fieldNames) {
    JournaledChange change(table);
    table.Post();
    for (const QString& name : fieldNames) JournalFieldChange(table, name, kJournalFieldChanged);
    change.Commit();
}

void DeleteJournaled(tables::Table& table) {
    JournaledChange change(table);
    JournalRecordChange(table, kJournalRecordDeleted);
    table.Delete();
    change.Commit();
}

namespace {

tables::BulkPass::Options runOptions(const tables::Table& table, int changesPerCommit) {
    tables::BulkPass::Options options;
    options.maxChanges = table.Exclusive() ? std::max(1, changesPerCommit) : 1;
    return options;
}

}  // namespace

JournaledRun::JournaledRun(tables::Table& table, int changesPerCommit)
    : m_pass(std::make_unique<JournaledPass>(table, runOptions(table, changesPerCommit))) {
    m_pass->Open();
}

JournaledRun::~JournaledRun() = default;  // the pass undoes its open group

void JournaledRun::ChangeDone() {
    m_pass->ChangeDone();
}

void JournaledRun::Commit() {
    m_pass->Commit();
}

int JournaledRun::ChangesCommitted() const {
    return m_pass->pass().ChangesCommitted();
}
