#pragma once
// Switching the change journal on or off once for the run, as user maintenance starts (the main
// window's creation, or a command-line run): on when merge.db exists in the data directory.

#include <QString>
#include <functional>

namespace tables {
class Session;
}

namespace users {

// Sends the journal's warnings to warn and decides JournalActive; without a data directory to look
// in nothing can be journaled, so the journal stays off.
void startJournal(const tables::Session& session, std::function<void(const QString&)> warn);

}  // namespace users
