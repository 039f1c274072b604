// The replacement walk on a sample installation: which records each choice changes, the blank search ID,
// progress texts, and what a run keeps when it stops, when a table is held by another process and when
// a record cannot be stored.

#include <gtest/gtest.h>

#include "BulkTestSupport.h"
#include "UsersTestSupport.h"
#include "bulk/ReplaceUserIds.h"
#include "common/Journal.h"

namespace {

class ReplaceUserIdsTest : public BackendTest {
protected:
    // Journal state is reset before and after each test, since makeInstallation decides it afresh
    // with DecideJournalActive.
    void SetUp() override { ResetJournalState(); }
    void TearDown() override { ResetJournalState(); }

    // An installation with merge.db and journaling on, plus events of JS whose `completed` is empty,
    // true and false, and contacts whose `who` is blank, spaces only, "JS " and "js".
    void makeInstallation() {
        // Assigning a new installation destroys the one from the previous case, so each case of a
        // loop starts from fresh sample data.
        inst = std::make_unique<TestInstallation>(BulkOptions(), backend());
        ASSERT_TRUE(DecideJournalActive(inst->session));
        // ZZEVENTEMPTY sets no completed value, unlike the done and open events beside it.
        insertRecord(inst->session, "EVENT.DB", {{"erecno", "ZZEVENTEMPTY"}, {"who", "JS"}, {"DB", "MAIN"}});
        insertRecord(inst->session, "EVENT.DB", {{"erecno", "ZZEVENTDONE"}, {"who", "JS"}, {"completed", true}});
        insertRecord(inst->session, "EVENT.DB", {{"erecno", "ZZEVENTOPEN"}, {"who", "JS"}, {"completed", false}});
        insertRecord(inst->session, "CONTACT.DB", {{"recno", "ZZBLANK"}, {"DB", "MAIN"}});
        insertRecord(inst->session, "CONTACT.DB", {{"recno", "ZZSPACES"}, {"who", "  "}});
        insertRecord(inst->session, "CONTACT.DB", {{"recno", "ZZTRAILING"}, {"who", "JS "}});
        insertRecord(inst->session, "CONTACT.DB", {{"recno", "ZZLOWER"}, {"who", "js"}});
    }

    std::unique_ptr<TestInstallation> inst;
};

using ReplaceFlow = OnBothBackends<ReplaceUserIdsTest>;

bulk::ReplaceRequest request(const QString& search, const QString& replacement) {
    bulk::ReplaceRequest r;
    r.searchId = search;
    r.replacement = replacement;
    return r;
}

TEST_P(ReplaceFlow, EachChoiceChangesExactlyItsRecordsWithOneEntryEach) {
    struct Case {
        const char* name;
        bool contacts, notDone, done, marketing, holidays;
        QStringList files;
    };
    // Both event choices map to the single file EVENT.DB. The "everything" case lists the files in
    // the order the walk reports its tables.
    const QList<Case> cases{
        {"contacts", true, false, false, false, false, {"CONTACT.DB"}},
        {"not done events", false, true, false, false, false, {"EVENT.DB"}},
        {"done events", false, false, true, false, false, {"EVENT.DB"}},
        {"all events", false, true, true, false, false, {"EVENT.DB"}},
        {"marketing", false, false, false, true, false, {"Steps.DB", "actions.DB"}},
        {"holidays", false, false, false, false, true, {"holiday.DB"}},
        {"everything",
         true,
         true,
         true,
         true,
         true,
         {"CONTACT.DB", "EVENT.DB", "holiday.DB", "Steps.DB", "actions.DB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeInstallation();
        const Snapshot before = TakeSnapshot(inst->session);
        bulk::ReplaceRequest r = request("JS", "MKT");
        r.contacts = c.contacts;
        r.notDoneEvents = c.notDone;
        r.doneEvents = c.done;
        r.marketing = c.marketing;
        r.holidays = c.holidays;

        const bulk::ReplaceOutcome outcome = bulk::ReplaceUserIds(inst->session, r);
        ASSERT_EQ(outcome.status, bulk::ReplaceOutcome::Finished) << outcome.error.toStdString();
        // Each chosen file must have at least one changed JS record, and the per-file counts must
        // add up to the outcome's count.
        const QMap<QString, int> changed = ExpectReplaced(*inst, before, r, c.files);
        int total = 0;
        for (const QString& file : c.files) {
            EXPECT_GT(changed.value(file), 0) << file.toStdString() << ": the sample data gives JS records everywhere";
            total += changed.value(file);
        }
        EXPECT_EQ(outcome.changed(), total);
        QStringList worked;
        for (const bulk::TableReplaced& t : outcome.tables) worked << t.table;
        QStringList labels = c.files;
        // The walk reports EVENT.DB as "Events", and only once even when done and not-done events
        // are both chosen.
        labels.replaceInStrings("EVENT.DB", "Events");
        EXPECT_EQ(worked, labels);
        if (HasFatalFailure())
            return;
    }
}

TEST_P(ReplaceFlow, EventWithEmptyCompletedCountsAsNotDone) {
    makeInstallation();
    bulk::ReplaceRequest r = request("JS", "MKT");
    r.notDoneEvents = true;
    ASSERT_EQ(bulk::ReplaceUserIds(inst->session, r).status, bulk::ReplaceOutcome::Finished);
    QMap<QString, QString> who;
    for (const QVariantMap& e : readTable(inst->session, "EVENT.DB"))
        who.insert(e.value("erecno").toString(), e.value("who").toString());
    // An event with no completed value is changed along with the open one, while the done event
    // keeps JS.
    EXPECT_EQ(who.value("ZZEVENTEMPTY"), "MKT");
    EXPECT_EQ(who.value("ZZEVENTOPEN"), "MKT");
    EXPECT_EQ(who.value("ZZEVENTDONE"), "JS");
}

TEST_P(ReplaceFlow, SearchIdMatchesWithoutTrailingBlanksAndWithCase) {
    struct Case {
        QString search;
        QStringList changedKeys;  // of the contacts added by makeInstallation
    };
    // A blank search matches ZZBLANK and ZZSPACES. "JS" matches "JS " because trailing blanks are
    // ignored, but not "js" because the match keeps case.
    const QList<Case> cases{
        {"", {"ZZBLANK", "ZZSPACES"}},  // blank: empty and whitespace-only `who`
        {"JS", {"ZZTRAILING"}},         // "JS " matches, "js" does not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        makeInstallation();
        const Snapshot before = TakeSnapshot(inst->session);
        bulk::ReplaceRequest r = request(c.search, "ADM");
        r.contacts = true;
        ASSERT_EQ(bulk::ReplaceUserIds(inst->session, r).status, bulk::ReplaceOutcome::Finished);
        ExpectReplaced(*inst, before, r, {"CONTACT.DB"});
        for (const QVariantMap& contact : readTable(inst->session, "CONTACT.DB")) {
            const QString key = contact.value("recno").toString();
            // Only the added contacts are checked: each must hold ADM exactly when it is listed
            // for that case.
            if (key.startsWith("ZZ")) {
                EXPECT_EQ(contact.value("who").toString() == "ADM", c.changedKeys.contains(key)) << key.toStdString();
            }
        }
    }
}

TEST_P(ReplaceFlow, ReportsProgressEvery25RecordsVisitedOfEachTable) {
    makeInstallation();
    // Nobody has ZZZ, so no record changes and the journal stays empty while the counters still
    // advance.
    bulk::ReplaceRequest r = request("ZZZ", "MKT");  // nobody: the counters count records visited
    r.contacts = true;
    r.doneEvents = true;
    QStringList texts;
    int records = 0;
    const bulk::ReplaceOutcome outcome = bulk::ReplaceUserIds(
        inst->session, r, {[&](const QString& text) { texts << text; }, [&] { return ++records > 0; }});
    ASSERT_EQ(outcome.status, bulk::ReplaceOutcome::Finished);
    // One progress text per 25 records visited in each table. The 64 contacts reach 25 and 50 but
    // not 75, and the 63 events do the same.
    EXPECT_EQ(texts, (QStringList{"Working : CONTACT.DB 25", "Working : CONTACT.DB 50", "Working : Events 25",
                                  "Working : Events 50"}));
    // One call per record: 64 contacts plus 63 events gives 127.
    EXPECT_EQ(records, 64 + 63) << "keepGoing is asked after every record";
    EXPECT_EQ(outcome.changed(), 0);
    EXPECT_TRUE(journalEntries(inst->session).isEmpty());
}

TEST_P(ReplaceFlow, StoppingKeepsTheChangesMadeWithTheirEntriesAndLeavesLaterTables) {
    makeInstallation();
    const Snapshot before = TakeSnapshot(inst->session);
    bulk::ReplaceRequest r = request("JS", "ADM");
    r.contacts = true;
    r.holidays = true;
    int records = 0;
    const bulk::ReplaceOutcome outcome =
        bulk::ReplaceUserIds(inst->session, r, {nullptr, [&] { return ++records < 40; }});
    EXPECT_EQ(outcome.status, bulk::ReplaceOutcome::Stopped);
    // Only CONTACT.DB was reached, so the outcome lists a single table.
    ASSERT_EQ(outcome.tables.size(), 1);
    EXPECT_EQ(outcome.tables[0].visited, 40);
    const QMap<QString, int> changed = ExpectReplaced(*inst, before, r, {});
    EXPECT_GT(changed.value("CONTACT.DB"), 0);
    EXPECT_EQ(changed.value("CONTACT.DB"), outcome.changed());
    EXPECT_EQ(changed.value("holiday.DB"), 0);
    // The records after the 40th were not reached.
    const QList<QVariantMap> contacts = readTable(inst->session, "CONTACT.DB");
    // Compares by position, so readTable and the snapshot must list contacts in the same order.
    for (int i = 40; i < contacts.size(); ++i)
        EXPECT_EQ(contacts[i].value("who"), before.value("CONTACT.DB")[i].value("who"));
}

TEST_P(ReplaceFlow, TableHeldElsewhereStopsTheRunAndKeepsTheTablesBefore) {
    makeInstallation();
    const Snapshot before = TakeSnapshot(inst->session);
    // Another process holds holiday.DB. Contacts and events come before it in the walk, and
    // marketing comes after it.
    HoldProcess holder(inst->root, "holiday.DB", /*exclusive=*/false);
    ASSERT_TRUE(holder.holding()) << holder.errorText().toStdString();
    bulk::ReplaceRequest r = request("JS", "ADM");
    r.contacts = true;
    r.doneEvents = true;
    r.holidays = true;
    r.marketing = true;
    const bulk::ReplaceOutcome outcome = bulk::ReplaceUserIds(inst->session, r);
    EXPECT_EQ(outcome.status, bulk::ReplaceOutcome::Failed);
    EXPECT_TRUE(outcome.error.contains("HOLIDAY.DB", Qt::CaseInsensitive)) << outcome.error.toStdString();
    // The three tables are CONTACT.DB, Events and the failed holiday.DB; the marketing tables are
    // never reached.
    EXPECT_EQ(outcome.tables.size(), 3);
    // Released before ExpectReplaced reads the tables back.
    holder.release();
    const QMap<QString, int> changed = ExpectReplaced(*inst, before, r, {"CONTACT.DB", "EVENT.DB"});
    EXPECT_EQ(changed.value("holiday.DB") + changed.value("Steps.DB") + changed.value("actions.DB"), 0);
}

TEST_P(ReplaceFlow, RecordThatCannotBeStoredKeepsTheChangesBeforeIt) {
    makeInstallation();
    const Snapshot before = TakeSnapshot(inst->session);
    // A contact of JS in the middle refuses every update.
    QStringList keys;
    // The JS contacts in snapshot order, so the index of a key equals the number of JS contacts
    // before it.
    for (const QVariantMap& c : before.value("CONTACT.DB"))
        if (c.value("who").toString() == "JS")
            keys << c.value("recno").toString();
    ASSERT_GE(keys.size(), 4);
    // The middle key: with 10 JS contacts it is keys[5], so exactly 5 changes should be stored
    // before the failure.
    const QString refused = keys[keys.size() / 2];
    // Every UPDATE of that one row is refused, while the rows before it can still be written.
    inst->refuseWrites("CONTACT.DB", "UPDATE", QString("OLD.\"recno\" = '%1'").arg(refused));
    bulk::ReplaceRequest r = request("JS", "ADM");
    r.contacts = true;
    r.holidays = true;
    const bulk::ReplaceOutcome outcome = bulk::ReplaceUserIds(inst->session, r);
    EXPECT_EQ(outcome.status, bulk::ReplaceOutcome::Failed);
    EXPECT_FALSE(outcome.error.isEmpty());
    const QMap<QString, int> changed = ExpectReplaced(*inst, before, r, {});
    EXPECT_EQ(changed.value("CONTACT.DB"), keys.indexOf(refused)) << "every change before the refused record stays";
    EXPECT_EQ(outcome.changed(), keys.indexOf(refused));
    // The failure ends the run before it reaches holiday.DB.
    EXPECT_EQ(changed.value("holiday.DB"), 0);
}

}  // namespace

INSTANTIATE_ON_BOTH_BACKENDS(ReplaceFlow);
