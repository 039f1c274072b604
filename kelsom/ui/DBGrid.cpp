/*
 * A read-only table view over DBGridModel with a delegate that centres check boxes and toggles
 * editable ones. The view's current row and the model's current row follow each other. m_following
 * stops a move that came from the model from being sent back to it. Scrolling to the top of the
 * window asks the model for earlier records, and Ctrl+Home/End move the table itself. Column
 * widths are given in characters and turned into pixels with columnWidthForChars.
 */
#include "ui/DBGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QtMath>
#include <utility>

#include "ui/MessageBoxes.h"

namespace ui {

namespace {

// Draws check-box cells with the box in the middle of the cell, and toggles an editable one by a
// click on the box or the space bar.
class CheckBoxDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Cells without a check state are painted the default way. A check cell gets the item
    // background and selection without text, and then a box centred on the cell.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QVariant state = index.data(Qt::CheckStateRole);
        if (!state.isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        // Without this the style would draw its own box at the cell's leading edge as well as the
        // centred one.
        opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        opt.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        QStyleOptionViewItem box = option;
        box.rect = boxRect(option);
        // The focus state is dropped so no focus frame is drawn round the box itself.
        box.state = option.state & ~QStyle::State_HasFocus;
        box.state |= state.toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        // Returning false lets the view handle the event as usual: non-checkable cells and cells
        // without a check state never toggle.
        if (!(index.flags() & Qt::ItemIsUserCheckable) || !index.data(Qt::CheckStateRole).isValid())
            return false;
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton || !boxRect(option).contains(mouse->position().toPoint()))
                return false;
        } else if (event->type() == QEvent::KeyPress) {
            if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Space)
                return false;
        } else {
            // A double click on the box is taken without a toggle of its own, because the releases
            // around it do the toggling.
            return event->type() == QEvent::MouseButtonDblClick &&
                   boxRect(option).contains(static_cast<QMouseEvent*>(event)->position().toPoint());
        }
        const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // Flips the shown state. The model's setData moves to the record first and returns false
        // when it cannot, so nothing changes then.
        return model->setData(index, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }

    // Painting and hit testing share this rectangle, so a click counts only on the box as drawn.
    static QRect boxRect(const QStyleOptionViewItem& option) {
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, widget);
        const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, widget);
        return QStyle::alignedRect(option.direction, Qt::AlignCenter, QSize(w, h), option.rect);
    }
};

}  // namespace

DBGrid::DBGrid(QWidget* parent) : QTableView(parent), m_model(new DBGridModel(this)) {
    setModel(m_model);
    setItemDelegate(new CheckBoxDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Check-box cells still toggle, because the view hands mouse and key events to the delegate's
    // editorEvent before it looks at the triggers.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    // The selection keeps its colours when the grid loses the focus.
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);

    // m_following is set while followModel moves the selection. Without it, that move would call
    // setCurrentRow back on the model.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        if (!m_following && current.isValid())
            m_model->setCurrentRow(current.row());
    });
    connect(m_model, &DBGridModel::currentRowChanged, this, &DBGrid::followModel);
    // The model holds a window of the table: at the top of it, the records before come in front.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Runs only at the very top of the range. Moving the value down by the number of prepended
        // rows keeps the same records in view: 32 rows added at value 0 give value 32.
        if (value != verticalScrollBar()->minimum() || !m_model->canFetchBefore())
            return;
        const int added = m_model->fetchBefore();
        if (added > 0)
            verticalScrollBar()->setValue(verticalScrollBar()->value() + added);
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            emit rowDoubleClicked(index.row());
    });
}

void DBGrid::keyPressEvent(QKeyEvent* event) {
    // Ctrl+Home and Ctrl+End go to the table's first and last record, not to the ends of the window.
    DataSource* source = m_model->dataSource();
    tables::Table* table = source ? source->dataSet() : nullptr;
    const bool toEnd = event->key() == Qt::Key_End, toStart = event->key() == Qt::Key_Home;
    if (table && table->Active() && (event->modifiers() & Qt::ControlModifier) && (toEnd || toStart)) {
        // A pending edit is stored before the move; a failure inside is handled by runGuarded and
        // the key is still taken.
        runGuarded([&] {
            source->storePending();
            if (toEnd)
                table->Last();
            else
                table->First();
        });
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

int DBGrid::charsToPixels(int chars) const {
    return columnWidthForChars(this, chars);
}

// Every letter and digit is scanned for the widest advance. 'W' stays only if no character has a
// positive advance.
int columnWidthForChars(const QTableView* view, int chars) {
    // Advances have fractions: measured as they are and rounded up at the end, or the last letter
    // would be elided.
    const QFontMetricsF metrics(view->font());
    QChar widest = QLatin1Char('W');
    qreal widestAdvance = 0;
    for (const auto& [from, to] : {std::pair{'A', 'Z'}, std::pair{'a', 'z'}, std::pair{'0', '9'}}) {
        for (char c = from; c <= to; ++c) {
            const qreal advance = metrics.horizontalAdvance(QLatin1Char(c));
            if (advance > widestAdvance) {
                widestAdvance = advance;
                widest = QLatin1Char(c);
            }
        }
    }
    // The item views draw a cell's text inside a margin of the focus frame's width plus one on each
    // side, and the grid line takes one pixel of the cell.
    const int textMargin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    // For 10 characters at an advance of 11.4 and a margin of 3, the width is 114 + 6 + 1 = 121. A
    // negative count gives the margins and grid line only.
    return qCeil(metrics.horizontalAdvance(QString(qMax(0, chars), widest))) + 2 * textMargin +
           (view->showGrid() ? 1 : 0);
}

// The header is as wide as the style sizes a section showing the marker, or the marker's advance
// plus both header margins, whichever is larger. Fixed keeps that width whatever the rows.
void DBGrid::showRowIndicator() {
    m_model->setRowIndicator(true);
    QHeaderView* header = verticalHeader();
    header->show();
    header->setSectionResizeMode(QHeaderView::Fixed);
    QStyleOptionHeader option;
    option.initFrom(header);
    option.orientation = Qt::Vertical;
    option.text = DBGridModel::kRowMarker;
    option.fontMetrics = header->fontMetrics();
    const QSize size = header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header);
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, &option, header);
    header->setFixedWidth(qMax(size.width(), header->fontMetrics().horizontalAdvance(DBGridModel::kRowMarker) +
                                                 2 * margin));
}

void DBGrid::setColumns(const QList<DBGridColumn>& columns) {
    m_model->setColumns(columns);
    // Widths are set after the model reset, column by column at the same index as the list.
    for (int c = 0; c < columns.size(); ++c) setColumnWidth(c, charsToPixels(columns[c].widthChars));
}

void DBGrid::followModel(int row) {
    m_following = true;
    if (row < 0) {
        selectionModel()->clearSelection();
    } else {
        // The current column is kept. With no current index the column is -1, and 0 is used
        // instead.
        const int column = qMax(0, currentIndex().column());
        const QModelIndex index = m_model->index(row, column);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(index);
    }
    m_following = false;
}

}  // namespace ui
