// The shortcut dialog, the browser, the chooser from the main window, and the supervisor warning as the
// real message box shows it, through the real windows on a sample installation.

#include <gtest/gtest.h>
#include <QComboBox>
#include <QFontMetrics>
#include <QStyle>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "GuiActions.h"
#include "ModalDriver.h"
#include "PermissionsTestSupport.h"
#include "Schema.h"
#include "ScriptedMessageBoxes.h"
#include "common/Journal.h"
#include "permissions/BrowseGrid.h"
#include "permissions/PermissionModel.h"
#include "permissions/TfrmBrowse.h"
#include "permissions/TfrmSelectPermission.h"
#include "permissions/TfrmShortCut.h"
#include "permissions/TfrmSysPerm.h"
#include "ui/DBCheckBox.h"
#include "ui/DBGrid.h"
#include "main/TfrmMain.h"

namespace {

using ShortcutWindow = OnBothBackends<PermissionsTest>;
using BrowseWindow = OnBothBackends<PermissionsTest>;
using BrowseWindowFiles = PermissionsTest;
using ChooserFromMainWindow = PermissionsTest;

TEST_P(ShortcutWindow, CopiesAfterYesSaysCompletedAndReportsAMissingSource) {
    // The scripted boxes answer the dialog's message boxes in the order they are expected.
    gui::ScriptedMessageBoxes boxes;
    TfrmShortCut dlg(nullptr, inst->session);
    dlg.UserId = "JS";
    dlg.DatabaseCode = "MAIN";
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Permission Short Cut");
    EXPECT_EQ(dlg.lblTitle->text(), "Current user: JS Database: MAIN");
    EXPECT_EQ(dlg.btUsers->text(), "All &databases for user JS");
    EXPECT_EQ(dlg.btAllUsers->text(), "All &users in database MAIN");

    boxes.expectQuestion("Are you sure?", false);
    gui::click(dlg.btUsers);
    // Answering No to the question writes nothing.
    EXPECT_TRUE(journalEntries(inst->session).isEmpty());

    boxes.expectQuestion("Are you sure?", true).expectInfo("Completed");
    gui::click(dlg.btUsers);
    // Answering Yes copies MAIN/JS to both of JS's databases, one entry each, and then the
    // Completed box is shown.
    EXPECT_EQ(journalEntries(inst->session).size(), 2);  // MAIN and SALES of JS
    EXPECT_TRUE(dlg.isVisible()) << "the dialog stays open";

    {
        auto perm = openTable(*inst, "PERM.DB");
        ASSERT_TRUE(perm->FindKey({"MAIN", "JS"}));
        // The source record is deleted behind the dialog, so the next copy finds no source and
        // shows kShortcutNoSource.
        perm->Delete();
    }
    boxes.expectQuestion("Are you sure?", true).expectErrorBox(kShortcutNoSource);
    gui::click(dlg.btAllUsers);
    // Every scripted box was shown.
    EXPECT_EQ(boxes.remaining(), 0);
    EXPECT_EQ(kShortcutNoSource, "Could not position the database!  Operation aborted.");
}

TEST_P(BrowseWindow, ShowsEveryRecordWithItsColumnsColoursAndFilters) {
    gui::ScriptedMessageBoxes boxes;
    TfrmBrowse dlg(nullptr, inst->session);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Browse");
    ui::DBGridModel* model = dlg.grid->gridModel();
    // 35 columns: DB, WHO, Access, then 32 permission fields.
    ASSERT_EQ(model->columnCount(), 35);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "DB");
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "WHO");
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "Access");
    EXPECT_EQ(model->headerData(3, Qt::Horizontal).toString(), "CView");
    EXPECT_EQ(model->headerData(5, Qt::Horizontal).toString(), "Cchg");
    EXPECT_EQ(model->headerData(34, Qt::Horizontal).toString(), "Sdel");
    EXPECT_EQ(model->columns()[0].widthChars, 12);
    EXPECT_EQ(model->columns()[1].widthChars, 3);
    EXPECT_EQ(model->columns()[20].widthChars, 5);
    // DB and WHO stay fixed while the grid scrolls.
    EXPECT_EQ(dlg.grid->fixedColumns(), 2);
    EXPECT_EQ(model->rowCount(), readTable(inst->session, "PERM.DB").size());

    // Colours by the field's first letter; DB, WHO and Access keep the grid's background.
    const QColor expected[] = {QColor(0, 255, 0), QColor(255, 255, 0), QColor(255, 0, 255), QColor(0, 255, 255),
                               QColor(0, 0, 255), QColor(255, 0, 0),   QColor(0, 128, 0),   QColor(255, 255, 255)};
    // Past the first three columns, each run of four columns shares a colour: column c takes
    // expected[(c - 3) / 4]. For example, column 4 gives index 0 and column 34 gives index 7.
    for (int column = 0; column < 35; ++column) {
        const QVariant colour = model->data(model->index(1, column), Qt::BackgroundRole);
        if (column < 3)
            EXPECT_FALSE(colour.isValid()) << column;
        else
            EXPECT_EQ(colour.value<QColor>(), expected[(column - 3) / 4]) << column;
    }
    ASSERT_EQ(dlg.legendCaptions.size(), 8);
    EXPECT_EQ(dlg.legendCaptions[3]->text(), "Letters");
    // Legend entry 3's square shows the same colour as the columns it explains.
    EXPECT_EQ(dlg.legendSquares[3]->palette().color(QPalette::Window), expected[3]);
    EXPECT_EQ(dlg.Label1->text(), "Color Legend:");

    // The current cell shows the selection colours; the cell beside it its column's colour.
    dlg.grid->setCurrentIndex(model->index(1, 4));
    const QImage image = dlg.grid->viewport()->grab().toImage();
    const QRect current = dlg.grid->visualRect(model->index(1, 4));
    const QRect beside = dlg.grid->visualRect(model->index(1, 5));
    const QColor highlight = dlg.grid->palette().color(QPalette::Active, QPalette::Highlight);
    // A point 2 pixels inside the cell is sampled, to keep off the grid lines.
    EXPECT_EQ(QColor(image.pixel(current.topLeft() + QPoint(2, 2))), highlight);
    EXPECT_EQ(QColor(image.pixel(beside.topLeft() + QPoint(2, 2))), expected[0]);

    ASSERT_EQ(dlg.cbUsers->itemText(0), "All users");
    ASSERT_EQ(dlg.cbDB->itemText(0), "All databases");
    // Each count includes the "All" item: 3 users plus one, and 2 databases plus one.
    EXPECT_EQ(dlg.cbUsers->count(), 4);
    EXPECT_EQ(dlg.cbDB->count(), 3);
    dlg.cbUsers->setCurrentIndex(dlg.cbUsers->findText("JS"));
    // cbChange is called directly after each index change, to apply the filter.
    dlg.cbChange();
    EXPECT_EQ(model->rowCount(), 2);
    dlg.cbDB->setCurrentIndex(dlg.cbDB->findText("MAIN"));
    dlg.cbChange();
    EXPECT_EQ(model->rowCount(), 1);
    dlg.cbUsers->setCurrentIndex(0);
    dlg.cbChange();
    EXPECT_EQ(model->rowCount(), 4) << "MAIN holds ADM, JS, MKT and RB";
}

// The grids of the permission windows can be read: a three-letter user ID shows whole in the browser's
// WHO column however wide its letters ("WWW", "MMM"), and so do the other columns sized in characters;
// the row indicators show their mark whole.
TEST_F(BrowseWindowFiles, ColumnsShowTheirCharactersWholeAndTheRowIndicatorItsMark) {
    gui::ScriptedMessageBoxes boxes;
    TfrmBrowse browser(nullptr, inst->session);
    browser.show();
    TfrmSysPerm sysPerm(nullptr, inst->session);
    sysPerm.UserId = "JS";
    sysPerm.show();
    struct Column {
        const char* name;
        ui::DBGrid* grid;
        int column;
        int chars;
    };
    const Column columns[] = {
        {"browser DB", browser.grid, 0, 12},  {"browser WHO", browser.grid, 1, 3},
        {"browser Cadd", browser.grid, 4, 5}, {"system editor Who", sysPerm.grid, 0, 6},
        {"system editor FullName", sysPerm.grid, 1, 17},
    };
    for (const Column& c : columns) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.grid->gridModel()->columns()[c.column].widthChars, c.chars);
        const QFontMetrics metrics(c.grid->font());
        const int textMargin = c.grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, c.grid) + 1;
        // The usable text width is the column width less 1 for the grid line and a text margin on
        // each side. elidedText returns the text unchanged only when it fits that width.
        const int textWidth = c.grid->columnWidth(c.column) - 1 - 2 * textMargin;
        for (const QChar letter : {QChar('W'), QChar('M')}) {
            const QString text(c.chars, letter);
            EXPECT_EQ(metrics.elidedText(text, Qt::ElideRight, textWidth), text);
        }
    }
    // The fixed columns over the browser's grid are as wide as the grid's own.
    EXPECT_EQ(browser.grid->fixedView()->columnWidth(1), browser.grid->columnWidth(1));
    for (ui::DBGrid* grid : {static_cast<ui::DBGrid*>(browser.grid), sysPerm.grid}) {
        QHeaderView* header = grid->verticalHeader();
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        // The row header is wide enough for the marker plus the header margin on both sides.
        EXPECT_GE(header->width(), header->fontMetrics().horizontalAdvance(ui::DBGridModel::kRowMarker) + 2 * margin);
        const int current = grid->gridModel()->currentRow();
        ASSERT_GE(current, 0);
        EXPECT_EQ(grid->gridModel()->headerData(current, Qt::Vertical).toString(), ui::DBGridModel::kRowMarker);
        // Every other row shows an empty header.
        EXPECT_EQ(grid->gridModel()->headerData(current + 1, Qt::Vertical).toString(), "") << "no row numbers";
    }
}

TEST_P(BrowseWindow, SetRowAndClearRowLeaveAccessAndAreJournaledOnce) {
    gui::ScriptedMessageBoxes boxes;
    TfrmBrowse dlg(nullptr, inst->session);
    dlg.show();
    int entries = 0;
    // Two rows: the same change of one record twice in a row is journaled once.
    for (QPushButton* button : {dlg.sbClear, dlg.sbSet}) {
        // Clear acts on row 1 and Set on row 2, so each click changes a different record.
        dlg.grid->gridModel()->setCurrentRow(button == dlg.sbClear ? 1 : 2);
        const QString db = dlg.tblPerm.FieldByName("DB").AsString(), who = dlg.tblPerm.FieldByName("Who").AsString();
        const QVariant access = permRecord(inst->session, db, who).value("access");
        gui::click(button);
        const QVariantMap record = permRecord(inst->session, db, who);
        for (const QString& name : quillsim::DataRightFieldNames())
            EXPECT_EQ(record.value(name.toLower()).toBool(), button == dlg.sbSet) << name.toStdString();
        EXPECT_EQ(record.value("access"), access);
        EXPECT_EQ(journalEntries(inst->session).size(), ++entries);
    }
}

TEST_P(BrowseWindow, LeavingARowStoresItsChangeAndTheWindowButtonDiscardsOne) {
    gui::ScriptedMessageBoxes boxes;
    const QVariantMap first = readTable(inst->session, "PERM.DB").at(0);
    const QString db = first.value("db").toString(), who = first.value("who").toString();
    {
        TfrmBrowse dlg(nullptr, inst->session);
        dlg.show();
        ui::DBGridModel* model = dlg.grid->gridModel();
        const bool before = first.value("cadd").toBool();
        // Toggling Cadd (column 4) of row 0 puts the cursor in Edit. Moving to row 1 then stores
        // the change and journals it.
        model->setData(model->index(0, 4), before ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        EXPECT_EQ(dlg.tblPerm.State(), tables::DataSetState::Edit);
        model->setCurrentRow(1);
        EXPECT_EQ(permRecord(inst->session, db, who).value("cadd").toBool(), !before);
        EXPECT_EQ(journalEntries(inst->session).size(), 1) << "the store is journaled too";

        model->setCurrentRow(0);
        model->setData(model->index(0, 4), before ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        // The second change is discarded when the window closes, so the first stored value stays.
        dlg.close();  // the window button
        EXPECT_EQ(permRecord(inst->session, db, who).value("cadd").toBool(), !before);
    }
    {
        TfrmBrowse dlg(nullptr, inst->session);
        dlg.show();
        ui::DBGridModel* model = dlg.grid->gridModel();
        model->setData(model->index(0, 4), first.value("cadd").toBool() ? Qt::Checked : Qt::Unchecked,
                       Qt::CheckStateRole);
        // The second window's change restores Cadd to the fixture's value, and Esc stores it.
        QTest::keyClick(&dlg, Qt::Key_Escape);  // Esc presses Cl&ose, which stores
        EXPECT_EQ(permRecord(inst->session, db, who).value("cadd"), first.value("cadd"));
        EXPECT_FALSE(dlg.isVisible());
    }
}

TEST_P(BrowseWindow, AStoreOnLeavingARowThatTheFileRefusesLeavesNoEntryAndIsTold) {
    gui::ScriptedMessageBoxes boxes;
    // Lenient boxes let the error box through; the test then counts what was shown.
    boxes.setLenient(true);
    const QVariantMap first = readTable(inst->session, "PERM.DB").at(0);
    // Every UPDATE of PERM.DB is refused.
    inst->refuseWrites("PERM.DB", "UPDATE");
    TfrmBrowse dlg(nullptr, inst->session);
    dlg.show();
    ui::DBGridModel* model = dlg.grid->gridModel();
    model->setData(model->index(0, 4), first.value("cadd").toBool() ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    model->setCurrentRow(1);
    EXPECT_EQ(boxes.shown().size(), 1) << "the administrator is told";
    // The row reads back exactly as before, with no entry for it.
    EXPECT_EQ(permRecord(inst->session, first.value("db").toString(), first.value("who").toString()), first);
    EXPECT_TRUE(journalEntries(inst->session).isEmpty()) << "no entry for a change that was not stored";
}

TEST_F(ChooserFromMainWindow, PermissionsOpensTheChooserForTheSelectedUserAndTheGridFollows) {
    gui::ScriptedMessageBoxes boxes;
    boxes.setLenient(true);
    TfrmMain frm(inst->session);
    frm.show();
    ui::DBGridModel* grid = frm.wwDBGrid1->gridModel();
    grid->setCurrentRow(2);
    ASSERT_EQ(frm.tblUserPref.FieldByName("Who").AsString(), "MKT");
    // Row 2 is MKT, and its column 2 starts unchecked.
    ASSERT_FALSE(grid->data(grid->index(2, 2), Qt::CheckStateRole) == Qt::Checked);

    // The driver handles each modal window in the order it was expected.
    gui::ModalDriver driver;
    driver.expect<TfrmSelectPermission>([](TfrmSelectPermission* chooser) {
        EXPECT_EQ(chooser->windowTitle(), "Select Permissions");
        EXPECT_EQ(chooser->Who, "MKT");
        EXPECT_EQ(chooser->lblTitle->text(), "Select a permission");
        EXPECT_EQ(chooser->btGlobal->text(), "&Global System Permissions");
        EXPECT_EQ(chooser->btDatabase->text(), "&Database Permissions");
        gui::click(chooser->btGlobal);
        gui::click(chooser->Button1);
    });
    driver.expect<TfrmSysPerm>([](TfrmSysPerm* editor) {
        EXPECT_EQ(editor->lblTitle->text(), "Global System Permissions for : MKT");
        gui::click(editor->dbYes);
        gui::click(editor->OKBtn);
    });
    frm.btPermissionClick();
    EXPECT_TRUE(driver.waitUntilDone());
    // Yes and OK in the system editor store SuperUser true, and the main grid's column 2 shows the
    // change.
    EXPECT_TRUE(userRecord(inst->session, "MKT").value("superuser").toBool());
    EXPECT_EQ(grid->data(grid->index(2, 2), Qt::CheckStateRole), Qt::Checked);

    // A double click on a row does the same.
    driver.expect<TfrmSelectPermission>([](TfrmSelectPermission* chooser) {
        EXPECT_EQ(chooser->Who, "JS");
        gui::click(chooser->btDatabase);
        gui::click(chooser->Button1);
    });
    driver.expect([](QWidget* modal) {
        EXPECT_EQ(modal->windowTitle().left(24), "Permissions for user JS ");
        gui::ModalDriver::closeModal(modal);
    });
    const QRect cell = frm.wwDBGrid1->visualRect(grid->index(1, 1));
    QTest::mouseClick(frm.wwDBGrid1->viewport(), Qt::LeftButton, {}, cell.center());
    // A click makes row 1 (JS) current before the double click opens the chooser.
    QTest::mouseDClick(frm.wwDBGrid1->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_TRUE(driver.waitUntilDone());
}

TEST(SupervisorWarningBox, ShowsEachCarriageReturnAsALineBreak) {
    gui::ModalDriver driver;
    QString shown;
    driver.expect<QMessageBox>([&](QMessageBox* box) {
        shown = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    // The sound is replaced by a no-op only for this call, then restored.
    ui::realMessageBoxService().playSound = [](ui::BoxSound) {};
    ui::realMessageBoxService().ShowError(perms::kDBSupervisorWarning);
    ui::realMessageBoxService().playSound = nullptr;
    EXPECT_TRUE(driver.done());
    QString expected = perms::kDBSupervisorWarning;
    // Each carriage return in the warning is shown as a line break.
    EXPECT_EQ(shown, expected.replace('\r', '\n'));
    // Two blank-line breaks split the text into three paragraphs.
    EXPECT_EQ(shown.split("\n\n").size(), 3);
}

}  // namespace

// Both the shortcut and the browser suites run once on each backend.
INSTANTIATE_ON_BOTH_BACKENDS(ShortcutWindow);
INSTANTIATE_ON_BOTH_BACKENDS(BrowseWindow);
