// Deleting users from the main window: exactly the chosen user's records go from USERPREF.DB and the
// six per-user tables (records of an ID that differs only in case stay), the journal records the
// deletion, the contact table ends in shared use on every path, and engine errors are reported.

#include <gtest/gtest.h>
#include <QPushButton>
#include <QTest>

#include "ScriptedMessageBoxes.h"
#include "UsersTestSupport.h"
#include "tables/Table.h"
#include "ui/DBGrid.h"
#include "users/DeleteUser.h"
#include "main/TfrmMain.h"

namespace {

// Listed in the order the engine-error test expects them to be emptied: it blocks the fifth,
// MARKS.DB, and expects the first four emptied and the sixth, USERSON.DB, untouched.
const QStringList kSixTables{"USERDB.DB", "PERM.DB", "HOLIDAY.DB", "INOUT.DB", "MARKS.DB", "USERSON.DB"};

// How many records of each of the six tables (and of CONTACT.DB and USERPREF.DB) belong to who.
QMap<QString, int> recordsOf(tables::Session& session, const QString& who) {
    QMap<QString, int> counts;
    // QStringList::count compares exactly, case included, so "JS" and "js" are counted apart;
    // CONTACT.DB and USERPREF.DB are counted too, so the tests can check that contacts are kept
    // and the user record is gone.
    for (const QString& table : kSixTables + QStringList{"CONTACT.DB", "USERPREF.DB"})
        counts[table] = fieldValues(session, table, "Who").count(who);
    return counts;
}

// Gives user JS, and an ID "js" that differs only in case, a record in every one of the six tables.
void addRecordsOfBothCases(TestInstallation& inst) {
    for (const QString& who : {QString("JS"), QString("js")}) {
        // Relies on DATABASE.DB holding at least one database; every record made here uses the
        // first one.
        const QString db = fieldValues(inst.session, "DATABASE.DB", "DB").first();
        // Only "js" gets USERDB.DB and PERM.DB records here; for JS the tests rely on the
        // installation's own records, which the first test checks are there.
        if (who == "js") {
            insertRecord(inst.session, "USERDB.DB",
                         {{"DB", db}, {"Who", who}, {"twinfoldno", "AAAAAAAAAAAAAAAAAAAAAAAB"}});
            insertRecord(inst.session, "PERM.DB",
                         {{"DB", db}, {"Who", who}, {"twinfoldno", "AAAAAAAAAAAAAAAAAAAAAAAC"}});
        }
        // The two HOLIDAY.DB records get different twinfoldno values, one for JS and one for "js".
        insertRecord(
            inst.session, "HOLIDAY.DB",
            {{"twinfoldno", who == "JS" ? "AAAAAAAAAAAAAAAAAAAAAAAD" : "AAAAAAAAAAAAAAAAAAAAAAAE"}, {"who", who}});
        insertRecord(inst.session, "INOUT.DB", {{"Who", who}, {"Status", "Out"}});
        insertRecord(inst.session, "MARKS.DB", {{"Who", who}, {"DB", db}});
        // The machine name takes the ID as written, so the two records differ there as well as in
        // Who.
        insertRecord(inst.session, "USERSON.DB", {{"Who", who}, {"MachineName", "WS-" + who}});
    }
}

// Called at the end of each path through the delete handler: a finished deletion, a declined
// question, an empty table and an engine error.
void expectContactShared(TfrmMain& frm) {
    EXPECT_TRUE(frm.tblContact.Active());
    EXPECT_FALSE(frm.tblContact.Exclusive());
}

using DeleteUser = OnBothBackends<WindowTest>;
using DeleteUserFiles = WindowTest;

TEST_P(DeleteUser, RemovesExactlyThatUsersRecordsFromAllSixTables) {
    TestInstallation inst(withJournal(), backend());
    addRecordsOfBothCases(inst);
    const QMap<QString, int> jsBefore = recordsOf(inst.session, "JS");
    const QMap<QString, int> lowerBefore = recordsOf(inst.session, "js");
    const QMap<QString, int> admBefore = recordsOf(inst.session, "ADM");
    // The later checks for zero records prove a deletion only if JS had records in every table to
    // begin with.
    for (const QString& table : kSixTables) ASSERT_GT(jsBefore[table], 0) << table.toStdString();
    ASSERT_GT(jsBefore["CONTACT.DB"], 0);

    gui::ScriptedMessageBoxes boxes;
    TfrmMain frm(inst.session);
    frm.show();
    // Makes JS the current record, which is the user the Delete button acts on.
    ASSERT_TRUE(frm.tblUserPref.FindKey({"JS"}));
    boxes.expectQuestion("Really delete user \"JS\"?", true).expectInfo(users::kUserDeleted);
    QTest::mouseClick(frm.btDelete, Qt::LeftButton);
    EXPECT_EQ(boxes.remaining(), 0);
    // The second box shown is the kUserDeleted information, which follows the answered question.
    EXPECT_EQ(boxes.shown().at(1).kind, ui::BoxKind::Information);

    const QMap<QString, int> jsAfter = recordsOf(inst.session, "JS");
    for (const QString& table : kSixTables + QStringList{"USERPREF.DB"})
        EXPECT_EQ(jsAfter[table], 0) << table.toStdString();
    EXPECT_EQ(jsAfter["CONTACT.DB"], jsBefore["CONTACT.DB"]) << "contacts keep the deleted ID";
    EXPECT_EQ(recordsOf(inst.session, "js"), lowerBefore);
    EXPECT_EQ(recordsOf(inst.session, "ADM"), admBefore);

    const QList<QVariantMap> entries = journalEntries(inst.session);
    ASSERT_EQ(entries.size(), 1) << "only the user record's deletion is journaled";
    EXPECT_EQ(entries[0].value("recno").toString(), "JS");
    // The expected database and action codes are checked as they stand.
    EXPECT_EQ(entries[0].value("database").toInt(), 12);
    EXPECT_EQ(entries[0].value("action").toInt(), 3);

    // The grid moved on to the following user.
    EXPECT_EQ(frm.wwDBGrid1->gridModel()->rowCount(), 2);
    // After JS is deleted, two rows are left and the current record moves to MKT, which comes
    // after JS in key order.
    EXPECT_EQ(frm.tblUserPref.FieldByName("Who").AsString(), "MKT");
    expectContactShared(frm);
}

TEST_P(DeleteUser, AnsweringNoChangesNothing) {
    TestInstallation inst(withJournal(), backend());
    const QMap<QString, int> before = recordsOf(inst.session, "MKT");
    gui::ScriptedMessageBoxes boxes;
    TfrmMain frm(inst.session);
    frm.show();
    ASSERT_TRUE(frm.tblUserPref.FindKey({"MKT"}));
    boxes.expectQuestion("Really delete user \"MKT\"?", false);
    // Calls the handler directly rather than clicking, so a disabled button cannot hide the
    // result.
    frm.btDeleteClick();
    // Only the question is shown; declining it leads to no further box.
    EXPECT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(recordsOf(inst.session, "MKT"), before);
    EXPECT_TRUE(journalEntries(inst.session).isEmpty());
    expectContactShared(frm);
}

TEST_P(DeleteUser, EmptyUserTableAsksNothingAndLeavesTheContactTableShared) {
    TestInstallation inst(TestInstallation::Tiny(), backend());
    // With no user to make current, the handler returns before asking anything.
    emptyTable(inst.session, "USERPREF.DB");
    gui::ScriptedMessageBoxes boxes;
    TfrmMain frm(inst.session);
    frm.show();
    frm.btDeleteClick();
    EXPECT_TRUE(boxes.shown().isEmpty());
    expectContactShared(frm);
}

TEST_P(DeleteUser, ContactTableOpenedElsewhereAfterStartStopsTheDeletion) {
    TestInstallation inst(TestInstallation::Tiny(), backend());
    gui::ScriptedMessageBoxes boxes;
    TfrmMain frm(inst.session);
    frm.show();
    ASSERT_TRUE(frm.btDelete->isEnabled());

    // A shared hold is started after show(), so the check at show passes and Delete stays enabled;
    // only the handler's second check at click time can find it.
    HoldProcess holder(inst.root, "CONTACT.DB", /*exclusive=*/false);
    ASSERT_TRUE(holder.holding()) << holder.errorText().toStdString();
    boxes.expectWarning(users::kContactInUse);
    frm.btDeleteClick();
    EXPECT_EQ(boxes.remaining(), 0);
    // The three users of the Tiny installation are all still there.
    EXPECT_EQ(fieldValues(inst.session, "USERPREF.DB", "Who").size(), 3);
}

TEST_P(DeleteUser, EngineErrorIsReportedAndStopsTheRemainingDeletions) {
    TestInstallation inst(TestInstallation::Tiny(), backend());
    addRecordsOfBothCases(inst);
    gui::ScriptedMessageBoxes boxes;
    TfrmMain frm(inst.session);
    frm.show();
    ASSERT_TRUE(frm.tblUserPref.FindKey({"JS"}));

    // Another workstation holds marks.DB exclusively: the fifth table cannot be opened.
    HoldProcess holder(inst.root, "MARKS.DB", /*exclusive=*/true);
    ASSERT_TRUE(holder.holding()) << holder.errorText().toStdString();
    // The question is answered yes; the error box follows it, and the test then reads its text.
    boxes.expectQuestion("Really delete user \"JS\"?", true).expectErrorBox("");
    frm.btDeleteClick();
    EXPECT_EQ(boxes.remaining(), 0);
    EXPECT_EQ(boxes.shown().size(), 2) << "no 'now that this user is deleted' box";
    const QString error = boxes.shown().at(1).text;
    EXPECT_TRUE(error.startsWith("User \"JS\" was deleted, but not all of the user's records could be removed:"))
        << error.toStdString();
    EXPECT_TRUE(error.contains("MARKS", Qt::CaseInsensitive)) << error.toStdString();
    expectContactShared(frm);
    // Released before recordsOf, which must open MARKS.DB to count what it still holds.
    holder.release();

    const QMap<QString, int> after = recordsOf(inst.session, "JS");
    // USERPREF.DB and the four tables before MARKS.DB were emptied before the failure.
    for (const char* table : {"USERPREF.DB", "USERDB.DB", "PERM.DB", "HOLIDAY.DB", "INOUT.DB"})
        EXPECT_EQ(after[table], 0) << table;
    EXPECT_GT(after["MARKS.DB"], 0) << "the deletions stopped at the failing table";
    EXPECT_GT(after["USERSON.DB"], 0);
}

// Runs every DeleteUser test once on each backend; the DeleteUserFiles alias has no tests here.
INSTANTIATE_ON_BOTH_BACKENDS(DeleteUser);

}  // namespace
