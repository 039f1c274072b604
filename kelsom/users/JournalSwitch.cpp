/*
 * Installs the journal's warning handler, then decides whether the journal runs; any exception
 * from that decision leaves the journal switched off.
 */
#include "JournalSwitch.h"

#include "common/Journal.h"

namespace users {

void startJournal(const tables::Session& session, std::function<void(const QString&)> warn) {
    SetJournalWarningHandler(std::move(warn));
    try {
        DecideJournalActive(session);
    } catch (const std::exception&) {
        SetJournalActive(false);
    }
}

}  // namespace users
