#pragma once
// A read-only grid over a data source: whole-row selection that is always shown (also when the grid
// has no focus), column widths in characters, check-box columns, and the current row kept in step
// with the table's current record both ways. rowDoubleClicked reports a double click on a row. The
// rows are a window of the table (DBGridModel); Ctrl+Home and Ctrl+End go to its first and last record.

#include <QTableView>

#include "ui/DBGridModel.h"

namespace ui {

class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(QWidget* parent = nullptr);

    void setDataSource(DataSource* source) { m_model->setDataSource(source); }
    DataSource* dataSource() const { return m_model->dataSource(); }
    // Sets the columns and their widths (width in characters of the grid's font).
    void setColumns(const QList<DBGridColumn>& columns);
    DBGridModel* gridModel() const { return m_model; }
    // The pixel width of a column of that many characters.
    int charsToPixels(int chars) const;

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
