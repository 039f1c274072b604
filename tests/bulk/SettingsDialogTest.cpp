// The copy-settings dialog on a sample installation: its controls, the same-user warning, what each
// outcome says, a user gone since the dialog opened, and a dialog with one user only.

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "BulkTestSupport.h"
#include "GuiActions.h"
#include "ScriptedMessageBoxes.h"
#include "UsersTestSupport.h"
#include "bulk/TfrmSettings.h"
#include "common/Journal.h"
#include "tables/Table.h"

namespace {

using SettingsDialog = OnBothBackends<WindowTest>;
using SettingsDialogFiles = WindowTest;

// Returns the dialog's twelve option check boxes, with "All of the above" last. The first test
// matches each index to its caption, so changing this order breaks that check.
QList<QCheckBox*> checkBoxes(TfrmSettings& d) {
    return {d.cbPhone, d.cbDataEntry, d.cbWordProcessing, d.cbEnvelope, d.cbReport, d.cbAlarm,
            d.cbPerm,  d.cbWinfax,    d.cbCostar,         d.cbEmail,    d.cbDup,    d.cbAll};
}

// With both lists on index 0, From and To name the same user. OK must then warn, not copy, and the
// dialog must stay open.
TEST_F(SettingsDialogFiles, OpensWithBothListsOnTheFirstUserAndWarnsAboutTheSameUser) {
    TestInstallation inst;
    gui::ScriptedMessageBoxes boxes;
    TfrmSettings dialog(inst.session);
    dialog.show();

    EXPECT_EQ(dialog.windowTitle(), "Copy Settings");
    EXPECT_EQ(dialog.GroupBox1->title(), "Copy settings from one user to another");
    EXPECT_EQ(dialog.lblFrom->text(), "From User:");
    EXPECT_EQ(dialog.lblFrom->buddy(), dialog.cbFrom);
    EXPECT_EQ(dialog.lblTo->text(), "To User:");
    EXPECT_EQ(dialog.lblTo->buddy(), dialog.cbTo);
    // Index-aligned with checkBoxes(): captions[i] is the text expected on all[i].
    const QStringList captions{"Phone settings",
                               "Data entry settings",
                               "Word Processing settings",
                               "Envelope defaults",
                               "Report font defaults",
                               "Alarm/duration defaults",
                               "Permissions",
                               "WinFax settings",
                               "CoStar Printer settings",
                               "Email settings",
                               "Duplicate checking settings",
                               "All of the above"};
    const QList<QCheckBox*> all = checkBoxes(dialog);
    for (int i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i]->text(), captions[i]);
        EXPECT_FALSE(all[i]->isChecked());
        EXPECT_TRUE(all[i]->isEnabled());
    }
    // The expected items are read from USERPREF.DB in table order. Both lists must show every Who
    // value in that same order.
    const QStringList ids = fieldValues(inst.session, "USERPREF.DB", "Who");
    for (QComboBox* list : {dialog.cbFrom, dialog.cbTo}) {
        EXPECT_FALSE(list->isEditable());
        // This is an ASSERT so that itemText(i) below never reads past a list that is too short.
        ASSERT_EQ(list->count(), ids.size());
        for (int i = 0; i < ids.size(); ++i) EXPECT_EQ(list->itemText(i), ids[i]);
        EXPECT_EQ(list->currentIndex(), 0);
    }
    EXPECT_EQ(dialog.focusWidget(), dialog.btOK);
    EXPECT_TRUE(dialog.btOK->isDefault());
    EXPECT_EQ(dialog.btClose->text(), "Cancel");
    EXPECT_EQ(dialog.btHelp->text(), "&Help");

    // The warning must be the only box shown. After it only Escape closes the dialog.
    boxes.expectWarning("You cannot copy settings from/to the same user.");
    gui::click(dialog.btOK);
    EXPECT_EQ(boxes.remaining(), 0);
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_P(SettingsDialog, SaysWhatWasCopiedAndStaysOpenForAnotherCopy) {
    TestInstallation inst(BulkOptions(), backend());
    // The journal is made active first. Then an empty journal after "Nothing copied" shows that
    // nothing was written, not that journaling was off.
    ASSERT_TRUE(DecideJournalActive(inst.session));
    gui::ScriptedMessageBoxes boxes;
    TfrmSettings dialog(inst.session);
    dialog.show();
    // From stays on index 0, which the messages below name as ADM.
    dialog.cbTo->setCurrentText("JS");

    boxes.expectInfo("Nothing copied");
    gui::click(dialog.btOK);
    EXPECT_EQ(boxes.remaining(), 0);
    EXPECT_TRUE(journalEntries(inst.session).isEmpty());

    dialog.cbAll->click();
    boxes.expectInfo("Fields copied from user \"ADM\" to \"JS\"");
    gui::click(dialog.btOK);
    EXPECT_EQ(boxes.remaining(), 0);
    // With every group checked, the duplicate-checking value of JS must now equal that of ADM.
    EXPECT_EQ(userRecord(inst.session, "JS").value("dupcheck"), userRecord(inst.session, "ADM").value("dupcheck"));

    // The check boxes keep their state after a copy. A second copy to another user runs without
    // ticking All again.
    dialog.cbTo->setCurrentText("MKT");
    boxes.expectInfo("Fields copied from user \"ADM\" to \"MKT\"");
    gui::click(dialog.btOK);
    EXPECT_EQ(boxes.remaining(), 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.cbAll->isChecked());
}

TEST_P(SettingsDialog, UserGoneSinceTheDialogOpenedIsReportedAndNothingCopied) {
    TestInstallation inst(TestInstallation::Tiny(), backend());
    gui::ScriptedMessageBoxes boxes;
    TfrmSettings dialog(inst.session);
    dialog.show();
    // The lists were filled when the dialog opened, so MKT is still offered after the record is
    // deleted below.
    dialog.cbTo->setCurrentText("MKT");
    dialog.cbDup->click();
    {
        tables::Table users("QUILLDB", "USERPREF.DB", QString(), inst.session);
        users.Open();
        ASSERT_TRUE(users.FindKey({"MKT"}));
        users.Delete();
    }
    // The boxes must appear in this order: the warning first, then the info.
    boxes.expectWarning("Error ... could not locate user \"MKT\"").expectInfo("Nothing copied");
    gui::click(dialog.btOK);
    EXPECT_EQ(boxes.remaining(), 0);
}

TEST_F(SettingsDialogFiles, WithOneUserOnlyClosingIsLeft) {
    quillsim::CreateOptions options = TestInstallation::Tiny();
    // There is one user and none logged on, so there is no second user to copy to. Only Cancel
    // remains enabled.
    options.users = 1;
    options.usersOn = 0;
    TestInstallation inst(options);
    gui::ScriptedMessageBoxes boxes;
    TfrmSettings dialog(inst.session);
    dialog.show();
    EXPECT_FALSE(dialog.btOK->isEnabled());
    EXPECT_FALSE(dialog.cbFrom->isEnabled());
    EXPECT_FALSE(dialog.cbTo->isEnabled());
    for (QCheckBox* box : checkBoxes(dialog)) EXPECT_FALSE(box->isEnabled());
    EXPECT_TRUE(dialog.btClose->isEnabled());
    gui::click(dialog.btClose);
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace

// Runs each SettingsDialog test once per backend. The SettingsDialogFiles tests run only once.
INSTANTIATE_ON_BOTH_BACKENDS(SettingsDialog);
