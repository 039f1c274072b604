#pragma once
// The permission browser's grid: a data grid whose leading columns stay in view when it scrolls
// sideways (a second view over the same model and selection lies on top of them), with a row
// indicator, editable check-box cells, and selection colours on the current cell only: every other
// cell keeps its column's colour.

#include "ui/DBGrid.h"

class BrowseGrid : public ui::DBGrid {
    Q_OBJECT
public:
    explicit BrowseGrid(QWidget* parent = nullptr);

    // The first count columns stay in view; call after setColumns.
    void setFixedColumns(int count);
    int fixedColumns() const { return m_fixedCount; }
    QTableView* fixedView() const { return m_fixed; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeFixedView();

    QTableView* m_fixed = nullptr;
    int m_fixedCount = 0;
};
