// The database permission editor through its real window: opening it makes the missing records of
// every user, the pages follow the chosen database and its access flag, changes are stored on a change
// of database and on OK (Cancel keeps what was stored), the supervisor warning, and a SuperUser that
// holds no value.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QComboBox>
#include <QTabWidget>
#include <QTest>
#include <csignal>

#include "FileSizeLimit.h"
#include "GuiActions.h"
#include "ModalDriver.h"
#include "PermissionsTestSupport.h"
#include "Schema.h"
#include "ScriptedMessageBoxes.h"
#include "common/Journal.h"
#include "permissions/PermissionFields.h"
#include "permissions/BrowseGrid.h"
#include "permissions/PermissionModel.h"
#include "permissions/TPickList.h"
#include "permissions/TfrmBrowse.h"
#include "permissions/TfrmPerm.h"
#include "permissions/TfrmShortCut.h"
#include "ui/DBCheckBox.h"
#include "ui/DBGrid.h"

namespace {

using PermWindow = OnBothBackends<PermissionsTest>;
using PermWindowFiles = PermissionsTest;

// The editor for one user over a cursor that stands in for the main window's user cursor.
// The user's records are given access first (unless told otherwise), so that every page shows.
struct Editor {
    // With grantAccess, every PERM.DB record whose Who matches is given Access and posted before
    // the dialog is built, so every page shows. The tests that set Access themselves pass false so
    // that their flags are kept.
    Editor(TestInstallation& inst, const QString& who, bool grantAccess = true)
        : users(openTable(inst, "USERPREF.DB")) {
        if (grantAccess) {
            auto perm = openTable(inst, "PERM.DB");
            // The whole table is walked and filtered on Who, rather than found by key, because the
            // user has one record per database and each of them needs the flag.
            for (perm->First(); !perm->Eof(); perm->Next()) {
                if (perm->FieldByName("Who").AsString() != who)
                    continue;
                perm->Edit();
                perm->FieldByName("Access").SetAsBoolean(true);
                perm->Post();
            }
        }
        // The cursor is positioned on the user before TfrmPerm is built over it, so the dialog and
        // the later checks see that user's row.
        users->FindKey({who});
        dlg = std::make_unique<TfrmPerm>(nullptr, *users);
        dlg->UserId = who;
        dlg->show();
    }
    // Members are destroyed in reverse order, so dlg, which was built over *users, goes before the
    // cursor it was given.
    std::unique_ptr<tables::Table> users;
    std::unique_ptr<TfrmPerm> dlg;
};

// Scrolling first matters for items low in the 27-item list, such as row 26: an item outside the
// viewport has a rectangle off the visible area, and the click would miss it.
void clickItem(TPickList* list, int row) {
    list->scrollToItem(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

// A hidden page stays in the tab widget, so visibility is read from its tab index rather than from
// the page widget.
bool pageShown(TfrmPerm& dlg, QWidget* page) {
    return dlg.nbook->isTabVisible(dlg.nbook->indexOf(page));
}

TEST_P(PermWindow, OpeningMakesEveryMissingRecordAndCancelKeepsThem) {
    gui::ScriptedMessageBoxes boxes;
    Editor e(*inst, "JS");
    TfrmPerm& dlg = *e.dlg;
    // SALES/MKT belongs to another user, so finding it shows that opening makes records for every
    // user and not only for JS.
    EXPECT_FALSE(permRecord(inst->session, "SALES", "MKT").isEmpty()) << "made for every user, not only JS";
    EXPECT_TRUE(permRecord(inst->session, "MAIN", "MKT").value("datestab").toBool());
    // The journal holds exactly one RecordAdded and one RecordChanged entry at this point, and the
    // check after Cancel expects the same two.
    EXPECT_EQ(entriesWithAction(inst->session, kJournalRecordAdded).size(), 1);
    EXPECT_EQ(entriesWithAction(inst->session, kJournalRecordChanged).size(), 1);
    EXPECT_EQ(dlg.lblTitle->text(), "User: JS");
    EXPECT_EQ(dlg.lblDB->text(), "Database: MAIN");
    EXPECT_EQ(e.users->FieldByName("Who").AsString(), "JS");
    EXPECT_EQ(dlg.nbook->currentWidget(), dlg.pageData);
    EXPECT_EQ(dlg.focusWidget(), dlg.OKBtn);
    gui::click(dlg.CancelBtn);
    EXPECT_FALSE(permRecord(inst->session, "SALES", "MKT").isEmpty());
    // Cancel removes neither the records made on opening nor their journal entries, so the count
    // stays at two.
    EXPECT_EQ(journalEntries(inst->session).size(), 2);
}

// The permission records cannot all be stored for want of room (a file-size limit, as a full share
// would): the administrator is told, the editor closes, and every record stored has its journal entry
// and every entry its record.
TEST_F(PermWindowFiles, OpeningOnAFullShareIsToldAndLeavesNoRecordWithoutItsEntry) {
    quillsim::CreateOptions options = withJournal();
    options.databases = 20;
    auto office = std::make_unique<TestInstallation>(options);
    emptyTable(office->session, "PERM.DB");
    for (int i = 0; i < 30; ++i)  // 32 users x 20 databases: 640 records to make
        insertRecord(office->session, "USERPREF.DB", {{"Who", QString("U%1").arg(i, 2, 10, QChar('0'))}});
    qint64 largest = 0;
    for (const char* name : {"USERPREF.DB", "DATABASE.DB", "PERM.DB", "merge.db"})
        largest = std::max(largest, QFileInfo(office->tablePath(name)).size());
    // With room for the rollback journals only, the first writes can succeed and the later ones
    // fail, so the run stops partway through.
    const qint64 limit = largest + 16 * 1024;  // room for the rollback journals, not for the records
    // This assertion guards the premise: at an estimated 100 bytes or more per record, the 640
    // records cannot fit under the limit.
    ASSERT_GT(QFileInfo(office->tablePath("PERM.DB")).size() + 640 * 100, limit) << "the records must outgrow it";

    gui::ScriptedMessageBoxes boxes;
    boxes.expectErrorBox(QString());
    {
        // The editor is held by pointer so it can be built inside the FileSizeLimit block and
        // still outlive it. Only the opening runs under the limit; the reads that follow run
        // without it.
        std::unique_ptr<Editor> e;
        {
            FileSizeLimit full(limit);
            e = std::make_unique<Editor>(*office, "JS", /*grantAccess=*/false);
        }
        // QTRY_VERIFY polls while the event loop runs, because the dialog can close after the
        // constructor has returned.
        QTRY_VERIFY(!e->dlg->isVisible());
    }
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_TRUE(boxes.shown().front().text.contains("PERM.DB", Qt::CaseInsensitive))
        << boxes.shown().front().text.toStdString();

    // The key of every stored record, twinfoldno, is collected to be matched against the recno of
    // every journal entry.
    QSet<QString> stored;
    for (const QVariantMap& record : readTable(office->session, "PERM.DB"))
        stored << record.value("twinfoldno").toString();
    QSet<QString> journaled;
    for (const QVariantMap& entry : journalEntries(office->session)) journaled << entry.value("recno").toString();
    // Fewer than 640 records shows that the limit really cut the run short. Equal sets show that
    // no record lacks its journal entry and no entry lacks its record.
    EXPECT_LT(stored.size(), 640);
    EXPECT_EQ(stored, journaled);
}

TEST_F(PermWindowFiles, ShowsItsPagesControlsAndTabOrder) {
    gui::ScriptedMessageBoxes boxes;
    Editor e(*inst, "JS");
    TfrmPerm& dlg = *e.dlg;
    EXPECT_EQ(dlg.nbook->tabText(0), "Data");
    EXPECT_EQ(dlg.nbook->tabText(1), "Visible Tabs");
    EXPECT_EQ(dlg.nbook->tabText(2), "Actions");
    EXPECT_EQ(dlg.cbAccess->text(), "Yes, user has access to database");
    // There are 31 right boxes; the first is Cadd because the Contacts row has no View box.
    ASSERT_EQ(dlg.rightBoxes.size(), 31);
    EXPECT_EQ(dlg.rightBoxes[0]->dataField(), "Cadd") << "the Contacts row has no View box";
    ASSERT_EQ(dlg.tabBoxes.size(), 13);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(dlg.tabBoxes[i]->text(), perms::TabCaptions()[i]);
    ASSERT_EQ(dlg.lbPerm->count(), 27);
    // Items 20 and 25 differ only by the trailing space, and both must be present.
    EXPECT_EQ(dlg.lbPerm->item(20)->text(), "Setup date fields ");
    EXPECT_EQ(dlg.lbPerm->item(25)->text(), "Setup date fields");
    EXPECT_EQ(dlg.Shortcuts->text(), "&Shortcuts");
    EXPECT_EQ(dlg.btBrowse->text(), "&Browse");
    EXPECT_TRUE(dlg.OKBtn->isDefault());
    QWidget* order[] = {dlg.Shortcuts, dlg.btBrowse, dlg.OKBtn, dlg.CancelBtn, dlg.HelpBtn, dlg.grDatabase, dlg.nbook};
    // Each widget's next tab stop must be the following one in the array. The index in the failure
    // message names the pair that broke.
    for (size_t i = 1; i < std::size(order); ++i) EXPECT_EQ(nextTabStop(order[i - 1]), order[i]) << i;
    // The list shows the record's action run.
    const QVariantMap record = permRecord(inst->session, "MAIN", "JS");
    // The ticked items are counted so the label can be checked against the same count through
    // numberSetText.
    int set = 0;
    for (int k = 0; k < 27; ++k) {
        const bool value = record.value(quillsim::ActionFieldNames()[k].toLower()).toBool();
        EXPECT_EQ(dlg.lbPerm->item(k)->isSelected(), value) << k;
        set += value;
    }
    EXPECT_EQ(dlg.lblNset->text(), perms::numberSetText(set, 27));
}

TEST_F(PermWindowFiles, WithoutAccessTheRightsAreCoveredAndTwoPagesHidden) {
    // MAIN is given Access and SALES is not. The editor is then opened with grantAccess false, so
    // these flags survive.
    for (const char* db : {"MAIN", "SALES"}) {
        auto perm = openTable(*inst, "PERM.DB");
        ASSERT_TRUE(perm->FindKey({db, "JS"}));
        perm->Edit();
        perm->FieldByName("Access").SetAsBoolean(QLatin1String(db) == "MAIN");
        perm->Post();
    }
    gui::ScriptedMessageBoxes boxes;
    Editor e(*inst, "JS", false);
    TfrmPerm& dlg = *e.dlg;
    EXPECT_FALSE(dlg.pnlHide->isVisible()) << "MAIN: access";
    EXPECT_TRUE(pageShown(dlg, dlg.pageTabs));
    // Row 1 of the database grid is SALES, the database without access.
    dlg.grDatabase->gridModel()->setCurrentRow(1);
    EXPECT_EQ(dlg.lblDB->text(), "Database: SALES");
    EXPECT_TRUE(dlg.pnlHide->isVisible());
    EXPECT_EQ(dlg.pnlHide->text(), "JS has no access to database SALES");
    EXPECT_FALSE(dlg.btSetData->isVisible()) << "Set all cannot be pressed";
    EXPECT_TRUE(dlg.cbAccess->isVisible());
    EXPECT_FALSE(pageShown(dlg, dlg.pageTabs));
    EXPECT_FALSE(pageShown(dlg, dlg.pageActions));
    // Ticking Access puts tblPerm into Edit, uncovers the rights and shows both hidden pages, all
    // before anything is stored.
    gui::click(dlg.cbAccess);
    EXPECT_FALSE(dlg.pnlHide->isVisible());
    EXPECT_TRUE(dlg.btSetData->isVisible());
    EXPECT_TRUE(pageShown(dlg, dlg.pageTabs));
    EXPECT_TRUE(pageShown(dlg, dlg.pageActions));
    EXPECT_EQ(dlg.tblPerm.State(), tables::DataSetState::Edit);
}

TEST_P(PermWindow, AChangeIsStoredOnAChangeOfDatabaseAndCancelDoesNotUndoIt) {
    gui::ScriptedMessageBoxes boxes;
    Editor e(*inst, "JS");
    TfrmPerm& dlg = *e.dlg;
    const int entries = int(journalEntries(inst->session).size());
    // Index 26 is the last action, which is also the last item in the list.
    const QString field = quillsim::ActionFieldNames()[26].toLower();
    const bool before = permRecord(inst->session, "MAIN", "JS").value(field).toBool();
    dlg.nbook->setCurrentWidget(dlg.pageActions);
    clickItem(dlg.lbPerm, 26);
    EXPECT_EQ(dlg.tblPerm.State(), tables::DataSetState::Edit);
    // The click changes only the edit buffer; nothing is stored until the database changes.
    EXPECT_EQ(permRecord(inst->session, "MAIN", "JS").value(field).toBool(), before);
    // Changing database posts the pending MAIN edit. This adds exactly one RecordChanged journal
    // entry, whose recno is the MAIN/JS record's twinfoldno.
    dlg.grDatabase->gridModel()->setCurrentRow(1);
    EXPECT_EQ(permRecord(inst->session, "MAIN", "JS").value(field).toBool(), !before);
    const QList<QVariantMap> all = journalEntries(inst->session);
    ASSERT_EQ(all.size(), entries + 1);
    EXPECT_EQ(all.last().value("recno"), permRecord(inst->session, "MAIN", "JS").value("twinfoldno"));
    EXPECT_EQ(all.last().value("action").toInt(), kJournalRecordChanged);
    // The list now shows SALES; a change there is dropped by Cancel.
    clickItem(dlg.lbPerm, 0);
    const QVariantMap sales = permRecord(inst->session, "SALES", "JS");
    gui::click(dlg.CancelBtn);
    EXPECT_EQ(permRecord(inst->session, "SALES", "JS"), sales);
    EXPECT_EQ(permRecord(inst->session, "MAIN", "JS").value(field).toBool(), !before);
}

TEST_P(PermWindow, ARecordDeletedMeanwhileLeavesNothingToChange) {
    gui::ScriptedMessageBoxes boxes;
    Editor e(*inst, "JS");
    TfrmPerm& dlg = *e.dlg;
    {
        auto perm = openTable(*inst, "PERM.DB");
        ASSERT_TRUE(perm->FindKey({"SALES", "JS"}));
        // SALES/JS is deleted after the editor has opened, so the editor reaches a database with
        // no record for the user.
        perm->Delete();
    }
    const QVariantMap main = permRecord(inst->session, "MAIN", "JS");
    dlg.grDatabase->gridModel()->setCurrentRow(1);
    EXPECT_EQ(dlg.lblDB->text(), "Database: SALES");
    // With no record to show, the notebook is disabled.
    EXPECT_FALSE(dlg.nbook->isEnabled());
    gui::click(dlg.OKBtn);
    // OK must not write the MAIN record that was shown before the switch, so it stays exactly as
    // it was read.
    EXPECT_EQ(permRecord(inst->session, "MAIN", "JS"), main) << "the record shown before is not written";
}

TEST_P(PermWindow, SetAllAndClearAllOnEachPageAreStoredByOk) {
    gui::ScriptedMessageBoxes boxes;
    Editor e(*inst, "JS");
    TfrmPerm& dlg = *e.dlg;
    const QVariantMap before = permRecord(inst->session, "MAIN", "JS");
    // Clear all on the Data page clears the data rights but leaves Access, which the next check
    // confirms.
    gui::click(dlg.btClearData);
    EXPECT_TRUE(dlg.cbAccess->isChecked()) << "Access untouched";
    EXPECT_FALSE(dlg.rightBoxes[5]->isChecked());
    dlg.nbook->setCurrentWidget(dlg.pageTabs);
    gui::click(dlg.btClrAllTab);
    EXPECT_FALSE(dlg.tabBoxes[0]->isChecked());
    dlg.nbook->setCurrentWidget(dlg.pageActions);
    gui::click(dlg.btSetAct);
    // Set all on the Actions page ticks all 27 items, and the label follows at once.
    EXPECT_EQ(dlg.lblNset->text(), "27 set, 0 clear");
    EXPECT_EQ(permRecord(inst->session, "MAIN", "JS"), before) << "nothing stored before OK";
    const int entries = int(journalEntries(inst->session).size());
    gui::click(dlg.OKBtn);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const QVariantMap after = permRecord(inst->session, "MAIN", "JS");
    EXPECT_EQ(after.value("access"), before.value("access"));
    for (const QString& name : quillsim::DataRightFieldNames()) EXPECT_FALSE(after.value(name.toLower()).toBool());
    for (const QString& name : quillsim::TabFieldNames()) EXPECT_FALSE(after.value(name.toLower()).toBool());
    for (const QString& name : quillsim::ActionFieldNames()) EXPECT_TRUE(after.value(name.toLower()).toBool());
    // OK stores the three families' changes as a single record change with one journal entry.
    EXPECT_EQ(journalEntries(inst->session).size(), entries + 1);
}

TEST_F(PermWindowFiles, OkWarnsASupervisorWithOneBoxUntickedAndStillStores) {
    gui::ScriptedMessageBoxes boxes;
    Editor e(*inst, "ADM");
    TfrmPerm& dlg = *e.dlg;
    dlg.nbook->setCurrentWidget(dlg.pageTabs);
    gui::click(dlg.tabBoxes[3]);
    // The warning is scripted after the tick is removed and before OK. With none remaining
    // afterwards, OK raised it exactly once and still accepted and stored the change.
    boxes.expectError(perms::kDBSupervisorWarning);
    gui::click(dlg.OKBtn);
    EXPECT_EQ(boxes.remaining(), 0);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // The fourth tab box is bound to desctab, which is now stored false.
    EXPECT_FALSE(permRecord(inst->session, "MAIN", "ADM").value("desctab").toBool());
}

TEST_P(PermWindow, ASuperUserHoldingNoValueIsStoredFalseWithAFieldEntry) {
    {
        auto users = openTable(*inst, "USERPREF.DB");
        ASSERT_TRUE(users->FindKey({"JS"}));
        users->Edit();
        // Clearing SuperUser leaves the field holding no value before the editor opens.
        users->FieldByName("SuperUser").Clear();
        users->Post();
    }
    gui::ScriptedMessageBoxes boxes;
    Editor e(*inst, "JS");
    const QVariant stored = userRecord(inst->session, "JS").value("superuser");
    // Opening the editor stores a real false in place of the empty value, and logs it as a single
    // FieldChanged entry keyed by the user and naming SuperUser.
    ASSERT_TRUE(stored.isValid());
    EXPECT_FALSE(stored.toBool());
    const QList<QVariantMap> fieldEntries = entriesWithAction(inst->session, kJournalFieldChanged);
    ASSERT_EQ(fieldEntries.size(), 1);
    EXPECT_EQ(fieldEntries[0].value("recno").toString(), "JS");
    EXPECT_EQ(fieldEntries[0].value("fieldname").toString(), "SuperUser");
}

// The change shown in the editor (an action ticked, a data right cleared) is what Shortcuts copies:
// the editor stores it before the dialog opens, and shows the copied records afterwards.
TEST_P(PermWindow, ShortcutsCopyTheChangeShownAndTheEditorShowsTheCopies) {
    gui::ScriptedMessageBoxes boxes;
    Editor e(*inst, "JS");
    TfrmPerm& dlg = *e.dlg;
    const QString action = quillsim::ActionFieldNames()[26].toLower();
    // ticked is the inverse of the stored value, which is what the click on item 26 will make it.
    const bool ticked = !permRecord(inst->session, "MAIN", "JS").value(action).toBool();
    // Cadd must start true so that the click on the first right box clears it.
    ASSERT_TRUE(permRecord(inst->session, "MAIN", "JS").value("cadd").toBool());
    gui::click(dlg.rightBoxes[0]);  // Contacts Add
    dlg.nbook->setCurrentWidget(dlg.pageActions);
    clickItem(dlg.lbPerm, 26);

    gui::ModalDriver driver;
    // The modal shortcut dialog is driven from inside its own event loop. It must receive the
    // editor's user and database, answer Are you sure? with yes, and then see Completed.
    driver.expect<TfrmShortCut>([&](TfrmShortCut* shortcut) {
        EXPECT_EQ(shortcut->UserId, "JS");
        EXPECT_EQ(shortcut->DatabaseCode, "MAIN");
        boxes.expectQuestion("Are you sure?", true).expectInfo("Completed");
        gui::click(shortcut->btUsers);
        gui::click(shortcut->btClose);
    });
    gui::click(dlg.Shortcuts);
    // waitUntilDone is true only once the scripted callback has run against the dialog.
    EXPECT_TRUE(driver.waitUntilDone());
    for (const char* db : {"MAIN", "SALES"}) {
        SCOPED_TRACE(db);
        const QVariantMap record = permRecord(inst->session, db, "JS");
        // Both MAIN and SALES must carry the cleared Cadd and the flipped action, so the editor
        // stored its change before the shortcut copied it.
        EXPECT_FALSE(record.value("cadd").toBool());
        EXPECT_EQ(record.value(action).toBool(), ticked);
    }
    // The editor shows SALES as the shortcut wrote it.
    dlg.grDatabase->gridModel()->setCurrentRow(1);
    EXPECT_EQ(dlg.lblDB->text(), "Database: SALES");
    EXPECT_FALSE(dlg.rightBoxes[0]->isChecked());
    EXPECT_EQ(dlg.lbPerm->item(26)->isSelected(), ticked);
    int set = 0;
    // The ticks are counted directly from the list, so the label is checked against what is shown
    // for SALES.
    for (int k = 0; k < dlg.lbPerm->count(); ++k) set += dlg.lbPerm->item(k)->isSelected();
    EXPECT_EQ(dlg.lblNset->text(), perms::numberSetText(set, 27));
}

// The browser edits the record shown in the editor beneath it: the editor's change is stored before
// the browser opens (the browser shows it), and the browser's change is not overwritten afterwards.
TEST_P(PermWindow, TheBrowserSeesTheEditorsChangeAndKeepsItsOwn) {
    gui::ScriptedMessageBoxes boxes;
    Editor e(*inst, "JS");
    TfrmPerm& dlg = *e.dlg;
    const QString action = quillsim::ActionFieldNames()[26].toLower();
    const bool ticked = !permRecord(inst->session, "MAIN", "JS").value(action).toBool();
    gui::click(dlg.rightBoxes[0]);  // Contacts Add cleared
    dlg.nbook->setCurrentWidget(dlg.pageActions);
    clickItem(dlg.lbPerm, 26);

    gui::ModalDriver driver;
    driver.expect<TfrmBrowse>([&](TfrmBrowse* browser) {
        // The browser is pointed at JS and MAIN, and cbChange is called after both choices to
        // refill the grid for that pair.
        browser->cbUsers->setCurrentIndex(browser->cbUsers->findText("JS"));
        browser->cbDB->setCurrentIndex(browser->cbDB->findText("MAIN"));
        browser->cbChange();
        ui::DBGridModel* model = browser->grid->gridModel();
        ASSERT_EQ(model->rowCount(), 1);
        model->setCurrentRow(0);
        // Column 4 unchecked shows that the editor stored the cleared Contacts Add before the
        // browser opened.
        EXPECT_EQ(model->data(model->index(0, 4), Qt::CheckStateRole), Qt::Unchecked) << "the editor's change";
        gui::click(browser->sbSet);  // every data right of MAIN/JS set, and stored
        gui::click(browser->btClose);
    });
    gui::click(dlg.btBrowse);
    EXPECT_TRUE(driver.waitUntilDone());
    // After the browser closes, the editor rereads the record and shows the rights the browser
    // set, while keeping its own action tick.
    EXPECT_TRUE(dlg.rightBoxes[0]->isChecked()) << "the editor shows what the browser stored";
    EXPECT_EQ(dlg.lbPerm->item(26)->isSelected(), ticked);
    gui::click(dlg.OKBtn);
    const QVariantMap record = permRecord(inst->session, "MAIN", "JS");
    // After OK every data right is still true, so the editor did not write back its earlier
    // cleared value over what the browser stored.
    for (const QString& name : quillsim::DataRightFieldNames())
        EXPECT_TRUE(record.value(name.toLower()).toBool()) << name.toStdString();
    EXPECT_EQ(record.value(action).toBool(), ticked);
}

}  // namespace

INSTANTIATE_ON_BOTH_BACKENDS(PermWindow);
