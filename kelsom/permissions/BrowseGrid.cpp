/*
 * Builds the permission grid from two pieces. A delegate wrapper removes the selected state from
 * every cell except the current one. A second QTableView lies over the left edge and shows the
 * first m_fixedCount columns. The overlay shares the grid's model, selection model and delegate,
 * so the current cell, the selection and check-box editing stay in one place. Its vertical scroll
 * bar is tied both ways to the grid's, and its column widths follow the grid's header.
 * placeFixedView sizes it to the fixed columns' total width whenever the grid or a fixed column is
 * resized.
 */
#include "permissions/BrowseGrid.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace {

// Paints through the grid's own delegate, with the selection shown on the current cell only.
class CurrentCellDelegate : public QStyledItemDelegate {
public:
    CurrentCellDelegate(QAbstractItemView* grid, QAbstractItemDelegate* inner)
        : QStyledItemDelegate(grid), m_grid(grid), m_inner(inner) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem shown = option;
        // A selected row therefore shows highlight colours only in the cell that holds the current
        // index.
        if (index != m_grid->currentIndex())
            shown.state &= ~QStyle::State_Selected;
        m_inner->paint(painter, shown, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return m_inner->sizeHint(option, index);
    }
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        // Forwarding mouse and key events keeps the check boxes toggling through the inner
        // delegate.
        return m_inner->editorEvent(event, model, option, index);
    }

private:
    QAbstractItemView* m_grid;
    QAbstractItemDelegate* m_inner;
};

}  // namespace

BrowseGrid::BrowseGrid(QWidget* parent) : ui::DBGrid(parent) {
    // itemDelegate() still returns the grid's original delegate here, which becomes the wrapped
    // one.
    setItemDelegate(new CurrentCellDelegate(this, itemDelegate()));
    gridModel()->setCheckBoxesEditable(true);
    showRowIndicator();
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The current cell moves with the selection model: repaint the cells it leaves and enters.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        // The current cell's look does not follow the selection, so both views are repainted in
        // full.
        viewport()->update();
        if (m_fixed)
            m_fixed->viewport()->update();
    });
}

void BrowseGrid::setFixedColumns(int count) {
    m_fixedCount = count;
    if (!m_fixed) {
        m_fixed = new QTableView(this);
        m_fixed->setModel(model());
        // With the shared selection model, a click in the overlay moves the grid's current cell
        // too.
        m_fixed->setSelectionModel(selectionModel());
        // By now this is the wrapping delegate, so the overlay paints the same way.
        m_fixed->setItemDelegate(itemDelegate());
        // Keyboard focus stays with the grid underneath.
        m_fixed->setFocusPolicy(Qt::NoFocus);
        m_fixed->verticalHeader()->hide();
        m_fixed->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        m_fixed->horizontalHeader()->setHighlightSections(false);
        m_fixed->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_fixed->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_fixed->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_fixed->setSelectionBehavior(selectionBehavior());
        m_fixed->setSelectionMode(selectionMode());
        m_fixed->setPalette(palette());
        m_fixed->setStyleSheet(QStringLiteral("QTableView { border: none; }"));
        m_fixed->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
        // The overlay paints over the fixed columns of the grid's own viewport.
        viewport()->stackUnder(m_fixed);
        // The two links cannot loop, because setValue emits valueChanged only when the value
        // actually changes.
        connect(m_fixed->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
                &QAbstractSlider::setValue);
        connect(verticalScrollBar(), &QAbstractSlider::valueChanged, m_fixed->verticalScrollBar(),
                &QAbstractSlider::setValue);
        connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
            // Only resizes of fixed columns are copied to the overlay.
            if (section < m_fixedCount) {
                m_fixed->setColumnWidth(section, size);
                placeFixedView();
            }
        });
        // A double click on a fixed cell reaches the grid's own listeners.
        connect(m_fixed, &QAbstractItemView::doubleClicked, this, &QAbstractItemView::doubleClicked);
    }
    for (int c = 0; c < model()->columnCount(); ++c) {
        // E.g. with count 2 and 5 columns, columns 0 and 1 show and columns 2 to 4 are hidden.
        m_fixed->setColumnHidden(c, c >= count);
        if (c < count)
            m_fixed->setColumnWidth(c, columnWidth(c));
    }
    m_fixed->setVisible(count > 0);
    placeFixedView();
}

void BrowseGrid::resizeEvent(QResizeEvent* event) {
    ui::DBGrid::resizeEvent(event);
    placeFixedView();
}

void BrowseGrid::placeFixedView() {
    if (!m_fixed)
        return;
    int width = 0;
    for (int c = 0; c < m_fixedCount; ++c) width += columnWidth(c);
    // The overlay starts past the row indicator and the frame, and its height includes the header
    // so that its own header lines up, e.g. widths 60+90 make it 150 pixels wide.
    m_fixed->setGeometry(verticalHeader()->width() + frameWidth(), frameWidth(), width,
                         viewport()->height() + horizontalHeader()->height());
}
