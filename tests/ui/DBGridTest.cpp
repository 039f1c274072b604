/*
 * Drives a ui::DBGrid bound through a ui::DataSource to the fixture's user-preference table, whose
 * three records ADM, JS and MKT appear in key order. The tests check the link both ways: the
 * model's rows, check states, header marks and column widths follow the table, and moving or
 * editing the table moves the grid. Clicks in the viewport move, edit or post the table's current
 * record. Setup binds the data source before building the grid, and teardown undoes this in
 * reverse order.
 */
#include <gtest/gtest.h>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QSignalSpy>
#include <QTest>

#include "ScriptedMessageBoxes.h"
#include "UserTableFixture.h"
#include "ui/DBGrid.h"

namespace {

class DBGridTest : public UserTableFixture {
protected:
    void SetUp() override {
        UserTableFixture::SetUp();
        dsUserPref.setDataSet(tblUserPref.get());
        grid = std::make_unique<ui::DBGrid>();
        grid->setDataSource(&dsUserPref);
        // Each column gives field, title, width in characters and whether it shows as a check box;
        // only SuperUser does.
        grid->setColumns(
            {{"Who", "Who", 10, false}, {"FullName", "Full Name", 46, false}, {"SuperUser", "Supervisor?", 15, true}});
        grid->resize(grid->charsToPixels(10) + grid->charsToPixels(46) + grid->charsToPixels(15) + 40, 300);
        grid->show();
    }
    void TearDown() override {
        // The grid is destroyed while its data source still holds the table, and the table is
        // detached before the fixture tears down.
        grid.reset();
        dsUserPref.setDataSet(nullptr);
        UserTableFixture::TearDown();
    }
    QString cell(int row, int column) const { return model()->index(row, column).data().toString(); }
    ui::DBGridModel* model() const { return grid->gridModel(); }
    void clickRow(int row) {
        // Clicking the FullName cell moves to the row without touching the check box in column 2.
        const QRect rect = grid->visualRect(model()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
    }

    ui::DataSource dsUserPref;
    std::unique_ptr<ui::DBGrid> grid;
};

TEST_F(DBGridTest, ShowsRowsInKeyOrderWithCheckBoxColumns) {
    ASSERT_EQ(model()->rowCount(), 3);
    EXPECT_EQ(model()->headerData(2, Qt::Horizontal).toString(), "Supervisor?");
    EXPECT_EQ(cell(0, 0), "ADM");
    EXPECT_EQ(cell(1, 0), "JS");
    EXPECT_EQ(cell(2, 0), "MKT");
    EXPECT_EQ(cell(1, 1), "Jane Smith");
    EXPECT_EQ(model()->index(0, 2).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(model()->index(1, 2).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(model()->index(2, 2).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);  // no value
    EXPECT_EQ(cell(0, 2), "");  // a check-box column shows no text
    // By default the check-box column can neither be edited nor toggled.
    EXPECT_FALSE(model()->flags(model()->index(0, 2)) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable));
    EXPECT_EQ(grid->columnWidth(1), grid->charsToPixels(46));
    EXPECT_FALSE(model()->index(0, 0).data(Qt::BackgroundRole).isValid());
    EXPECT_GT(grid->columnWidth(1), grid->columnWidth(0));
}

// A column "n characters" wide shows n of the widest letters of the grid's font unelided, inside the
// margins the view keeps around a cell's text; the row indicator marks the current row only and is
// wide enough for its mark.
TEST_F(DBGridTest, ColumnsInCharactersShowThatManyOfTheWidestLettersAndTheIndicatorItsMark) {
    const QFontMetrics metrics(grid->font());
    // The text margin the view keeps on each side of a cell, taken from the grid's own style.
    const int textMargin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid.get()) + 1;
    for (int chars : {1, 3, 10, 46}) {
        SCOPED_TRACE(chars);
        // The room left for text in a column of chars characters; it must hold chars of each wide
        // letter without eliding.
        const int textWidth = grid->charsToPixels(chars) - 1 - 2 * textMargin;
        for (const char* letter : {"W", "M", "m", "w", "0"}) {
            const QString text = QString(letter).repeated(chars);
            EXPECT_GE(textWidth, metrics.horizontalAdvance(text)) << letter;
            EXPECT_EQ(metrics.elidedText(text, Qt::ElideRight, textWidth), text) << letter;
        }
    }
    const int whoText = grid->columnWidth(0) - 1 - 2 * textMargin;
    EXPECT_GE(whoText, metrics.horizontalAdvance(QString(10, 'W')));

    grid->showRowIndicator();
    QHeaderView* header = grid->verticalHeader();
    EXPECT_TRUE(header->isVisible());
    const int headerMargin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // The indicator column holds the marker plus the header margin on each side.
    EXPECT_GE(header->width(), header->fontMetrics().horizontalAdvance(ui::DBGridModel::kRowMarker) + 2 * headerMargin);
    auto marks = [&] {
        QStringList shown;
        for (int row = 0; row < model()->rowCount(); ++row)
            shown << model()->headerData(row, Qt::Vertical).toString();
        return shown;
    };
    // Only the current record carries the marker: first ADM, then MKT after the click.
    EXPECT_EQ(marks(), QStringList({ui::DBGridModel::kRowMarker, "", ""}));
    clickRow(2);
    EXPECT_EQ(marks(), QStringList({"", "", ui::DBGridModel::kRowMarker}));
}

TEST_F(DBGridTest, SelectionAndCurrentRecordFollowEachOther) {
    EXPECT_EQ(model()->currentRow(), 0);
    clickRow(2);
    EXPECT_EQ(tblUserPref->FieldByName("Who").AsString(), "MKT");
    EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 1);

    ASSERT_TRUE(tblUserPref->FindKey({"JS"}));  // the table moves: the selection follows
    EXPECT_EQ(model()->currentRow(), 1);
    EXPECT_EQ(grid->currentIndex().row(), 1);
    EXPECT_TRUE(grid->selectionModel()->isRowSelected(1, {}));

    tblUserPref->DisableControls();
    tblUserPref->First();
    EXPECT_EQ(grid->currentIndex().row(), 1);  // no updates while disabled
    tblUserPref->EnableControls();
    // EnableControls brings the grid to the record that First moved to while updates were off.
    EXPECT_EQ(grid->currentIndex().row(), 0);

    QSignalSpy doubleClicks(grid.get(), &ui::DBGrid::rowDoubleClicked);
    const QRect rect = grid->visualRect(model()->index(1, 0));
    // QTest's double click is a lone double-click event; a real one follows a press on the same row.
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_EQ(doubleClicks.size(), 1);
    // The signal carries the row that was double-clicked.
    EXPECT_EQ(doubleClicks.front().front().toInt(), 1);
}

TEST_F(DBGridTest, RowsChangeWithPostedRecordsAndEditsShowAtOnce) {
    tblUserPref->Insert();
    tblUserPref->FieldByName("Who").SetAsString("BB");
    tblUserPref->FieldByName("FullName").SetAsString("Bea Brown");
    tblUserPref->Post();
    // BB sorts between ADM and JS, so it lands at row 1 and becomes the current row.
    ASSERT_EQ(model()->rowCount(), 4);
    EXPECT_EQ(cell(1, 0), "BB");
    EXPECT_EQ(model()->currentRow(), 1);
    EXPECT_EQ(grid->currentIndex().row(), 1);

    tblUserPref->Edit();
    tblUserPref->FieldByName("SuperUser").SetAsBoolean(true);  // shown before it is stored
    EXPECT_EQ(model()->index(1, 2).data(Qt::CheckStateRole).toInt(), Qt::Checked);

    clickRow(3);  // leaving the row stores the pending change
    EXPECT_EQ(tblUserPref->State(), tables::DataSetState::Browse);
    // The boolean posted for BB is stored as True.
    EXPECT_EQ(stored("BB", "SuperUser"), "True");
    EXPECT_EQ(tblUserPref->FieldByName("Who").AsString(), "MKT");
}

TEST_F(DBGridTest, EditableCheckBoxCellEditsItsRecordUntilTheRowIsLeft) {
    // While check boxes are read-only, setData refuses the change and returns false.
    EXPECT_FALSE(model()->setData(model()->index(2, 2), Qt::Checked, Qt::CheckStateRole));  // read-only
    model()->setCheckBoxesEditable(true);
    EXPECT_FALSE(model()->flags(model()->index(2, 1)) & Qt::ItemIsUserCheckable);  // text stays read-only
    const QRect cellRect = grid->visualRect(model()->index(2, 2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellRect.center());  // on the box of MKT
    EXPECT_EQ(tblUserPref->FieldByName("Who").AsString(), "MKT");
    EXPECT_EQ(tblUserPref->State(), tables::DataSetState::Edit);
    EXPECT_EQ(model()->index(2, 2).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(stored("MKT", "SuperUser"), "");  // still no value stored
    clickRow(0);
    // Moving to another row posts MKT's edit.
    EXPECT_EQ(stored("MKT", "SuperUser"), "True");
}

TEST_F(DBGridTest, RowThatCannotBeStoredKeepsTheSelection) {
    tblUserPref->Insert();
    tblUserPref->FieldByName("Who").SetAsString("JS");  // a duplicate key
    // The error box that the failed post raises is expected here.
    gui::ScriptedMessageBoxes boxes;
    boxes.expectErrorBox(QString());
    // Moving to row 2 must first post the duplicate; the post fails, so the record stays in Insert
    // state and the grid stays on its row.
    model()->setCurrentRow(2);
    EXPECT_EQ(tblUserPref->State(), tables::DataSetState::Insert);  // the typed record is kept
    EXPECT_EQ(model()->currentRow(), 0);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    tblUserPref->Cancel();
    // Cancel drops the unposted record, leaving the three stored ones.
    EXPECT_EQ(model()->rowCount(), 3);
}

}  // namespace
