#pragma once
// A read-only grid over a data source: whole-row selection that is always shown (also when the grid
// has no focus), column widths in characters, check-box columns, and the current row kept in step
// with the table's current record both ways. rowDoubleClicked reports a double click on a row. The
// rows are a window of the table (DBGridModel); Ctrl+Home and Ctrl+End go to its first and last record.

#include <QTableView>

#include "ui/DBGridModel.h"

namespace ui {

// The pixel width of a column of that many characters in a table view: that many of the widest
// letters or digits of the view's font, plus the margins a cell keeps either side of its text and
// the grid line. Every grid that sizes its columns in characters sizes them with this.
int columnWidthForChars(const QTableView* view, int chars);

class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(QWidget* parent = nullptr);

    void setDataSource(DataSource* source) { m_model->setDataSource(source); }
    DataSource* dataSource() const { return m_model->dataSource(); }
    // Sets the columns and their widths (width in characters of the grid's font).
    void setColumns(const QList<DBGridColumn>& columns);
    DBGridModel* gridModel() const { return m_model; }
    // The pixel width of a column of that many characters: that many of the widest letters or digits
    // of the grid's font, plus the margins a cell keeps either side of its text and the grid line.
    int charsToPixels(int chars) const;
    // Shows the row indicator: a column of row headers wide enough for the mark of the current row.
    void showRowIndicator();

signals:
    void rowDoubleClicked(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void followModel(int row);

    DBGridModel* m_model;
    bool m_following = false;
};

}  // namespace ui
