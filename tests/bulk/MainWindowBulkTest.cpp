// The main window's Replace Users and Copy Settings commands: when they open their dialogs, and what
// happens when the user list cannot be read for the replace dialog.

#include <gtest/gtest.h>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "GuiActions.h"
#include "ModalDriver.h"
#include "ScriptedMessageBoxes.h"
#include "UsersTestSupport.h"
#include "bulk/TfrmReplace.h"
#include "bulk/TfrmSettings.h"
#include "tables/Table.h"
#include "main/TfrmMain.h"

namespace {

using MainWindowBulk = OnBothBackends<WindowTest>;
using MainWindowBulkFiles = WindowTest;

// Leaves the first `count` users of the installation.
void keepUsers(TestInstallation& inst, int count) {
    // The IDs are read before the table opens, in table order, so "first" means first in that
    // order. With count 0 every user is deleted, and with count at or above the list size nothing
    // is deleted.
    const QStringList ids = fieldValues(inst.session, "USERPREF.DB", "Who");
    tables::Table users("QUILLDB", "USERPREF.DB", QString(), inst.session);
    users.Open();
    for (int i = count; i < ids.size(); ++i) {
        // Each ID must still be found by its key before it is deleted, and a miss ends the test at
        // once.
        ASSERT_TRUE(users.FindKey({ids[i]}));
        users.Delete();
    }
}

TEST_F(MainWindowBulkFiles, ReplaceUsersOpensTheDialogWithAtLeastOneUser) {
    // The counts 0, 1 and 3 cover no users, a single user and several users.
    for (int users : {0, 1, 3}) {
        SCOPED_TRACE(users);
        TestInstallation inst;
        keepUsers(inst, users);
        gui::ScriptedMessageBoxes boxes;
        TfrmMain frm(inst.session);
        frm.show();
        gui::ModalDriver driver;
        QStringList listed;
        // A TfrmReplace is expected only when there is at least one user. For zero users no
        // handler is registered and listed stays empty. The handler copies the list entries and
        // then cancels.
        if (users > 0) {
            driver.expect<TfrmReplace>([&](TfrmReplace* dialog) {
                for (int i = 0; i < dialog->cbReplace->count(); ++i) listed << dialog->cbReplace->itemText(i);
                gui::click(dialog->btCancel);
            });
        }
        QTest::mouseClick(frm.btReplace, Qt::LeftButton);
        EXPECT_TRUE(driver.waitUntilDone());
        EXPECT_EQ(listed.size(), users);
        EXPECT_TRUE(boxes.shown().isEmpty());
        // Checked after the dialog has closed, and for zero users as well.
        EXPECT_FALSE(frm.tblContact.Active()) << "the dialog needs CONTACT.DB to itself";
    }
}

TEST_F(MainWindowBulkFiles, CopySettingsOpensTheDialogWithMoreThanOneUser) {
    for (int users : {1, 2}) {
        SCOPED_TRACE(users);
        TestInstallation inst;
        keepUsers(inst, users);
        gui::ScriptedMessageBoxes boxes;
        TfrmMain frm(inst.session);
        frm.show();
        gui::ModalDriver driver;
        bool opened = false;
        // With a single user the Copy Settings command must open nothing and show no message box.
        if (users > 1)
            driver.expect<TfrmSettings>([&](TfrmSettings* dialog) {
                opened = true;
                gui::click(dialog->btClose);
            });
        frm.CopySettings1->trigger();
        EXPECT_TRUE(driver.waitUntilDone());
        EXPECT_EQ(opened, users > 1);
        EXPECT_TRUE(boxes.shown().isEmpty());
    }
}

TEST_P(MainWindowBulk, UserTableHeldElsewhereKeepsTheReplaceDialogClosed) {
    TestInstallation inst(TestInstallation::Tiny(), backend());
    gui::ScriptedMessageBoxes boxes;
    TfrmMain frm(inst.session);
    frm.show();
    // Another process holds USERPREF.DB without exclusive access, so the replace dialog cannot
    // read the user list.
    HoldProcess holder(inst.root, "USERPREF.DB", /*exclusive=*/false);
    ASSERT_TRUE(holder.holding()) << holder.errorText().toStdString();
    boxes.expectErrorBox("");
    gui::ModalDriver driver;  // no dialog may appear
    // The handler is called directly. Exactly one scripted error box must be used up, and its text
    // must name the table.
    frm.btReplaceClick();
    EXPECT_EQ(boxes.remaining(), 0);
    EXPECT_TRUE(boxes.shown().last().text.contains("USERPREF.DB", Qt::CaseInsensitive))
        << boxes.shown().last().text.toStdString();
}

}  // namespace

INSTANTIATE_ON_BOTH_BACKENDS(MainWindowBulk);
