/*
 * Checks that edit, check box and memo controls bound through a DataSource to the fixture's
 * USERPREF cursor show the current record, put the cursor into Edit or Insert as soon as the user
 * types, and leave the file unchanged until Post. The fixture's SetUp must run before the data
 * source is pointed at its table, and the source is detached before the fixture tears down.
 * Message boxes raised by failed edits are caught by ScriptedMessageBoxes, so each test scripts
 * the box it expects.
 */
#include <gtest/gtest.h>
#include <QTest>

#include "ScriptedMessageBoxes.h"
#include "UserTableFixture.h"
#include "ui/DBCheckBox.h"
#include "ui/DBEdit.h"
#include "ui/DBMemo.h"
#include "ui/DataSource.h"

using tables::DataSetState;

namespace {

class DataAwareTest : public UserTableFixture {
protected:
    // The base SetUp creates and opens tblUserPref, so it has to run before the source is bound to
    // that cursor.
    void SetUp() override {
        UserTableFixture::SetUp();
        dsUserPref.setDataSet(tblUserPref.get());
    }
    void TearDown() override {
        dsUserPref.setDataSet(nullptr);
        UserTableFixture::TearDown();
    }
    ui::DataSource dsUserPref;
};

TEST_F(DataAwareTest, TypingUpperCaseEditsTheRecordAndPostStoresIt) {
    ASSERT_TRUE(tblUserPref->FindKey({"JS"}));
    ui::DBEdit edFullname(&dsUserPref, "FullName");
    edFullname.setCharCase(ui::CharCase::Upper);
    EXPECT_EQ(edFullname.text(), "Jane Smith");
    // The fixture declares FullName as VARCHAR(20), so with no limit set the edit takes its length
    // limit from the field.
    EXPECT_EQ(edFullname.maxLength(), 20);  // the field's width

    edFullname.selectAll();
    QTest::keyClicks(&edFullname, "Bob Smith");
    EXPECT_EQ(tblUserPref->State(), DataSetState::Edit);
    // With CharCase::Upper each typed letter is converted, so "Bob Smith" arrives as "BOB SMITH"
    // both in the edit and in the record buffer.
    EXPECT_EQ(edFullname.text(), "BOB SMITH");
    EXPECT_EQ(tblUserPref->FieldByName("FullName").AsString(), "BOB SMITH");
    // stored reads through a fresh cursor, so it sees only what Post has written to the file.
    EXPECT_EQ(stored("JS", "FullName"), "Jane Smith");  // nothing stored before Post

    tblUserPref->Post();
    EXPECT_EQ(stored("JS", "FullName"), "BOB SMITH");
}

TEST_F(DataAwareTest, NewRecordStaysInInsertStateAndHonoursTheLengthLimit) {
    ui::DBEdit edWho(&dsUserPref, "Who");
    edWho.setCharCase(ui::CharCase::Upper);
    // An explicit limit of 2 overrides the field's width of 3: of "abc" only "ab" is accepted,
    // shown upper-case as "AB".
    edWho.setMaxLength(2);
    tblUserPref->Insert();
    EXPECT_EQ(edWho.text(), "");
    QTest::keyClicks(&edWho, "abc");
    EXPECT_EQ(edWho.text(), "AB");
    // Typing into a new record keeps the Insert state rather than switching to Edit.
    EXPECT_EQ(tblUserPref->State(), DataSetState::Insert);
    tblUserPref->Post();
    EXPECT_EQ(stored("AB", "Who"), "AB");
}

TEST_F(DataAwareTest, ControlsFollowMovesFieldChangesAndRebinding) {
    ui::DBEdit edWho(&dsUserPref, "Who");
    ui::DBCheckBox cbSuper("Supervisor", &dsUserPref, "SuperUser");
    ui::DBMemo memo(&dsUserPref, "Notes");
    // The fixture inserts MKT, ADM, JS in that order, but the cursor opens on ADM, the first in
    // key order; Next then gives JS, then MKT.
    EXPECT_EQ(edWho.text(), "ADM");  // the first record in key order
    EXPECT_TRUE(cbSuper.isChecked());
    EXPECT_EQ(memo.toPlainText(), "first line");

    tblUserPref->Next();
    EXPECT_EQ(edWho.text(), "JS");
    EXPECT_FALSE(cbSuper.isChecked());
    EXPECT_EQ(memo.toPlainText(), "");

    tblUserPref->Edit();
    tblUserPref->FieldByName("SuperUser").SetAsBoolean(true);  // a change made by code shows
    EXPECT_TRUE(cbSuper.isChecked());
    // Cancel drops the change, so the box falls back to JS's stored 0.
    tblUserPref->Cancel();
    EXPECT_FALSE(cbSuper.isChecked());

    // While controls are disabled the cursor still moves to MKT, but the edit keeps showing JS
    // until EnableControls reports the move.
    tblUserPref->DisableControls();  // no updates while the controls are disabled
    tblUserPref->Next();
    EXPECT_EQ(edWho.text(), "JS");
    tblUserPref->EnableControls();
    EXPECT_EQ(edWho.text(), "MKT");
    // MKT's SuperUser is NULL in the fixture.
    EXPECT_FALSE(cbSuper.isChecked());  // no value shows unticked

    // A data source's table set at run time: the controls show the other cursor's record.
    tables::Table other("QUILLDB", "USERPREF.DB", QString(), *session);
    other.Open();
    // Rebinding the source moves every bound control onto the other cursor at once; that cursor
    // has just opened on ADM.
    dsUserPref.setDataSet(&other);
    EXPECT_EQ(edWho.text(), "ADM");
    dsUserPref.setDataSet(nullptr);
    EXPECT_EQ(edWho.text(), "");
    // Once unbound, the edit is cleared and typing into it leaves it empty.
    QTest::keyClicks(&edWho, "X");  // unbound: typing changes nothing
    EXPECT_EQ(edWho.text(), "");
}

TEST_F(DataAwareTest, CheckBoxAndMemoEditTheRecord) {
    ASSERT_TRUE(tblUserPref->FindKey({"MKT"}));
    ui::DBCheckBox cbSuper("Supervisor", &dsUserPref, "SuperUser");
    ui::DBMemo memo(&dsUserPref, "Notes");
    cbSuper.show();
    QTest::mouseClick(&cbSuper, Qt::LeftButton);
    EXPECT_EQ(tblUserPref->State(), DataSetState::Edit);
    EXPECT_TRUE(tblUserPref->FieldByName("SuperUser").AsBoolean());
    QTest::keyClicks(&memo, "two");
    QTest::keyClick(&memo, Qt::Key_Return);
    QTest::keyClicks(&memo, "lines");
    tblUserPref->Post();
    EXPECT_EQ(stored("MKT", "SuperUser"), "True");
    EXPECT_EQ(stored("MKT", "Notes"), "two\nlines");
}

TEST_F(DataAwareTest, NumberFieldTakesTextThatConvertsAndReportsTheRest) {
    ui::DBEdit edLogins(&dsUserPref, "Logins");
    edLogins.selectAll();
    // "-" does not yet convert to an integer but is kept while typing; the field takes -5 once the
    // "5" follows.
    QTest::keyClicks(&edLogins, "-");  // half typed: kept without a box
    EXPECT_EQ(edLogins.text(), "-");
    QTest::keyClicks(&edLogins, "5");
    EXPECT_EQ(tblUserPref->FieldByName("Logins").AsInteger(), -5);

    edLogins.selectAll();
    QTest::keyClicks(&edLogins, "x");
    gui::ScriptedMessageBoxes boxes;
    boxes.expectErrorBox(QString());  // the engine's conversion message
    // Emitting editingFinished forces the conversion of "x"; it fails, the error box is shown and
    // the edit is reset to the field's value of -5.
    emit edLogins.editingFinished();
    EXPECT_EQ(edLogins.text(), "-5");  // back to the field's value
}

// The second session locks ADM, which is also tblUserPref's current record after opening, so the
// implicit Edit on the first keystroke fails.
TEST_F(DataAwareTest, RecordLockedElsewhereIsReportedAndTypingUndone) {
    auto otherSession = newSession();
    tables::Table other("QUILLDB", "USERPREF.DB", QString(), *otherSession);
    other.Open();
    other.Edit();  // ADM, locked by the other session
    ui::DBEdit edFullname(&dsUserPref, "FullName");
    gui::ScriptedMessageBoxes boxes;
    boxes.expectErrorBox("Record locked by another user.");
    QTest::keyClicks(&edFullname, "x");
    EXPECT_EQ(edFullname.text(), "Administrator");
    // After the failed lock the cursor stays in Browse and the typed "x" is undone.
    EXPECT_EQ(tblUserPref->State(), DataSetState::Browse);
    other.Cancel();
}

TEST(PasswordEcho, ShowsStars) {
    // A plain QLineEdit with no data source: the helpers set echo mode and case conversion on it
    // directly, so "SeCrEt" is held lower-case and displayed as six stars.
    QLineEdit edPass1;
    ui::SetPasswordEcho(&edPass1);
    ui::SetCharCase(&edPass1, ui::CharCase::Lower);
    edPass1.setMaxLength(15);
    QTest::keyClicks(&edPass1, "SeCrEt");
    EXPECT_EQ(edPass1.text(), "secret");
    EXPECT_EQ(edPass1.displayText(), "******");
}

}  // namespace
