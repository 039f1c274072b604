// The system permission editor through its real window on a sample installation: what it shows, the
// list and its count following the chosen user, Set all / Clear all storing at once, Sh&ortcuts, OK
// with the supervisor warning and Cancel discarding only the pending change.

#include <gtest/gtest.h>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "GuiActions.h"
#include "PermissionsTestSupport.h"
#include "Schema.h"
#include "ScriptedMessageBoxes.h"
#include "common/Journal.h"
#include "permissions/PermissionFields.h"
#include "permissions/PermissionModel.h"
#include "permissions/TPickList.h"
#include "permissions/TfrmSysPerm.h"
#include "ui/DBCheckBox.h"
#include "ui/DBGrid.h"

namespace {

using SysPermWindow = OnBothBackends<PermissionsTest>;
using SysPermWindowFiles = PermissionsTest;

// Reads the user's record through the session and counts the system fields whose stored value
// converts to true. The map's keys are looked up in lower case, and a field that holds no value
// counts as clear, because an invalid QVariant converts to false. For example, ADM with every flag
// set counts 49, and 48 once one flag is cleared.
int storedSet(TestInstallation& inst, const QString& who) {
    const QVariantMap user = userRecord(inst.session, who);
    int set = 0;
    for (const QString& name : quillsim::SystemFieldNames()) set += user.value(name.toLower()).toBool();
    return set;
}

// Sends a real mouse press to the centre of the item on the viewport. The selection therefore
// changes through the same handlers a user's click would reach, not through setSelected.
void clickItem(TPickList* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

// Searches column 0 of the grid's model row by row for the user id and returns -1 when no row
// matches.
int rowOf(ui::DBGrid* grid, const QString& who) {
    ui::DBGridModel* model = grid->gridModel();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->data(model->index(row, 0)).toString() == who)
            return row;
    return -1;
}

TEST_F(SysPermWindowFiles, ShowsTheGivenUserAndFollowsTheChosenRow) {
    gui::ScriptedMessageBoxes boxes;
    TfrmSysPerm dlg(nullptr, inst->session);
    dlg.UserId = "JS";
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "System Permissions");
    EXPECT_EQ(dlg.lblTitle->text(), "Global System Permissions for : JS");
    // The 49 items match the 49 system field names, and the captions must come in the same order.
    ASSERT_EQ(dlg.lbPerm->count(), 49);
    for (int k = 0; k < 49; ++k) EXPECT_EQ(dlg.lbPerm->item(k)->text(), perms::SystemCaptions()[k]);
    // The expected text is built from the stored flags, so this check holds whatever values the
    // sample data gives JS.
    EXPECT_EQ(dlg.lblNset->text(), perms::numberSetText(storedSet(*inst, "JS"), 49));
    EXPECT_EQ(dlg.GroupBox4->title(), "Supervisor priviledges?");
    EXPECT_EQ(dlg.dbYes->text(), "&Yes, supervisor overrides all permission settings");
    EXPECT_EQ(dlg.BitBtn1->text(), "Sh&ortcuts");
    EXPECT_EQ(dlg.grid->gridModel()->headerData(1, Qt::Horizontal).toString(), "FullName");
    EXPECT_TRUE(dlg.ready());
    // Each widget's next tab stop must be the following entry, which checks the focus chain from
    // the list through to dbYes. The index i is streamed into the failure message to show which
    // link broke.
    QWidget* order[] = {dlg.lbPerm,     dlg.OKBtn, dlg.CancelBtn, dlg.HelpBtn, dlg.btSetAct,
                        dlg.btClearAct, dlg.grid,  dlg.BitBtn1,   dlg.dbYes};
    for (size_t i = 1; i < std::size(order); ++i) EXPECT_EQ(nextTabStop(order[i - 1]), order[i]) << i;

    // A user whose system flags hold no value shows them unselected.
    auto users = openTable(*inst, "USERPREF.DB");
    // The record is changed through a separate table handle before the grid moves. sysBroadcast,
    // the first item, is left holding no value and sysSetupWP, the last item (48), is set, so the
    // re-read must show item 0 unselected and item 48 selected.
    ASSERT_TRUE(users->FindKey({"MKT"}));
    users->Edit();
    users->FieldByName("sysBroadcast").Clear();
    users->FieldByName("sysSetupWP").SetAsBoolean(true);
    users->Post();
    // Moving the grid's current row makes the window reload the title, the list and the count for
    // MKT.
    dlg.grid->gridModel()->setCurrentRow(rowOf(dlg.grid, "MKT"));
    EXPECT_EQ(dlg.lblTitle->text(), "Global System Permissions for : MKT");
    EXPECT_FALSE(dlg.lbPerm->item(0)->isSelected());
    EXPECT_TRUE(dlg.lbPerm->item(48)->isSelected());
    EXPECT_EQ(dlg.lblNset->text(), perms::numberSetText(storedSet(*inst, "MKT"), 49));
}

// Clear all and Set all post at once rather than waiting for OK, so Cancel afterwards cannot undo
// them. The store holds 0 right after Clear all and 49 after Cancel.
TEST_P(SysPermWindow, SetAllAndClearAllStoreAtOnceAndCancelKeepsThem) {
    gui::ScriptedMessageBoxes boxes;
    TfrmSysPerm dlg(nullptr, inst->session);
    dlg.UserId = "JS";
    dlg.show();
    gui::click(dlg.btClearAct);
    EXPECT_EQ(dlg.lblNset->text(), "0 set, 49 clear");
    EXPECT_EQ(storedSet(*inst, "JS"), 0);
    // One entry exists before Cancel, which shows the store was journaled at the moment of the
    // click.
    EXPECT_EQ(journalEntries(inst->session).size(), 1) << "journaled at once";
    gui::click(dlg.btSetAct);
    EXPECT_EQ(dlg.lblNset->text(), "49 set, 0 clear");
    gui::click(dlg.CancelBtn);
    EXPECT_EQ(storedSet(*inst, "JS"), 49);
    const QList<QVariantMap> entries = journalEntries(inst->session);
    // The second store repeats the first entry (same record, same action), which the journal keeps once.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].value("recno").toString(), "JS");
    EXPECT_EQ(entries[0].value("action").toInt(), kJournalRecordChanged);
}

// Runs the same single-item edit twice, Cancel first and then OK. Cancel leaves the store as it
// was, so the OK pass starts from the same flags. If JS has 30 flags set with broadcast among
// them, the label shows 29 while the store keeps 30 until OK posts it.
TEST_F(SysPermWindowFiles, AClickedItemIsPendingUntilOkAndCancelDiscardsIt) {
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        gui::ScriptedMessageBoxes boxes;  // JS is no supervisor: no warning
        const int before = storedSet(*inst, "JS");
        const bool wasSelected = userRecord(inst->session, "JS").value("sysbroadcast").toBool();
        TfrmSysPerm dlg(nullptr, inst->session);
        dlg.UserId = "JS";
        dlg.show();
        clickItem(dlg.lbPerm, 0);
        EXPECT_NE(dlg.lbPerm->item(0)->isSelected(), wasSelected);
        EXPECT_EQ(dlg.lblNset->text(), perms::numberSetText(before + (wasSelected ? -1 : 1), 49));
        // The click only puts the table into Edit state and posts nothing, which is why the stored
        // count is still unchanged.
        EXPECT_EQ(dlg.tblUserPref.State(), tables::DataSetState::Edit);
        EXPECT_EQ(storedSet(*inst, "JS"), before);
        gui::click(ok ? dlg.OKBtn : dlg.CancelBtn);
        EXPECT_EQ(dlg.result(), ok ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(storedSet(*inst, "JS"), ok ? before + (wasSelected ? -1 : 1) : before);
        // The journal is read afresh in each pass: it is empty after Cancel and holds one entry
        // after OK.
        EXPECT_EQ(journalEntries(inst->session).size(), ok ? 1 : 0);
    }
}

// ADM starts with every system flag set. Clearing item 3 and pressing OK raises the supervisor
// warning as an error box, but the dialog still accepts and posts the change, leaving 49 - 1 = 48
// flags.
TEST_F(SysPermWindowFiles, OkWarnsASupervisorWithAFalseFlagAndStoresAnyway) {
    gui::ScriptedMessageBoxes boxes;
    TfrmSysPerm dlg(nullptr, inst->session);
    dlg.UserId = "ADM";
    dlg.show();
    ASSERT_TRUE(dlg.lbPerm->item(3)->isSelected());
    clickItem(dlg.lbPerm, 3);
    // The answer is scripted before OK is pressed, and remaining() being 0 afterwards proves that
    // the warning was actually shown.
    boxes.expectError(perms::kSysSupervisorWarning);
    gui::click(dlg.OKBtn);
    EXPECT_EQ(boxes.remaining(), 0);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(storedSet(*inst, "ADM"), 48);
}

// A pending click on item 0 comes before Shortcuts. When the question is declined, nothing is
// journaled, not even the pending edit. When it is accepted, JS is stored first and its flags,
// pending change included, are then copied to ADM and MKT, in that journal order.
TEST_P(SysPermWindow, ShortcutsApplyTheShownUsersFlagsToEveryOtherUser) {
    gui::ScriptedMessageBoxes boxes;
    TfrmSysPerm dlg(nullptr, inst->session);
    dlg.UserId = "JS";
    dlg.show();
    clickItem(dlg.lbPerm, 0);  // pending: stored before the copy
    const QString question = "Apply the permission settings for user \"JS\" to all other users?";
    boxes.expectQuestion(question, false);
    gui::click(dlg.BitBtn1);
    EXPECT_TRUE(journalEntries(inst->session).isEmpty()) << "No changes nothing";

    // Captured before the copy to show that only system flags are copied and the superuser flag is
    // left as it was.
    const QVariant admSuper = userRecord(inst->session, "ADM").value("superuser");
    boxes.expectQuestion(question, true);
    gui::click(dlg.BitBtn1);
    const QVariantMap js = userRecord(inst->session, "JS");
    for (const char* who : {"ADM", "MKT"}) {
        const QVariantMap user = userRecord(inst->session, who);
        for (const QString& name : quillsim::SystemFieldNames())
            EXPECT_EQ(user.value(name.toLower()), js.value(name.toLower())) << name.toStdString();
    }
    EXPECT_EQ(userRecord(inst->session, "ADM").value("superuser"), admSuper);
    QStringList journaled;
    for (const QVariantMap& e : journalEntries(inst->session)) journaled.append(e.value("recno").toString());
    EXPECT_EQ(journaled, (QStringList{"JS", "ADM", "MKT"}));
    // After the copy the window still shows JS, not the last user written.
    EXPECT_EQ(dlg.lblTitle->text(), "Global System Permissions for : JS");
    EXPECT_TRUE(dlg.ready());
}

}  // namespace

// Runs each TEST_P case once per backend, while the TEST_F cases run only once.
INSTANTIATE_ON_BOTH_BACKENDS(SysPermWindow);
