/*
 * Attaches two events for the close-time sweep: each new USERDB.DB record is stamped with a fresh
 * twinfoldno, and PERM.DB records being inserted are journaled as added just before they post.
 */
#include "SweepEvents.h"

#include "common/DataPaths.h"
#include "common/Journal.h"
#include "tables/Table.h"

namespace users {

void stampNewUserDb(tables::Table& settings) {
    settings.FieldByName(QStringLiteral("twinfoldno")).SetAsString(NewTwinfoldKey());
}

void journalNewPerm(tables::Table& permissions) {
    // Posts in any other state, such as an edit, make no journal entry.
    if (permissions.State() == tables::DataSetState::Insert)
        JournalRecordChange(permissions, kJournalRecordAdded);
}

void attachSweepEvents(tables::Table& settings, tables::Table& permissions) {
    settings.OnNewRecord = [](tables::Table& table) { stampNewUserDb(table); };
    permissions.BeforePost = [](tables::Table& table) { journalNewPerm(table); };
}

}  // namespace users
