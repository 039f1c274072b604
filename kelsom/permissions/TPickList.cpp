#include "permissions/TPickList.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextOption>
#include <stdexcept>

namespace {

// Draws the items of a list whose style is not psStandard or psOwnerDraw, at the list's item height.
class PickDelegate : public QStyledItemDelegate {
public:
    explicit PickDelegate(TPickList* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (m_list->SelectedStyle() == psStandard || m_list->SelectedStyle() == psOwnerDraw) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        m_list->paintItem(*painter, option.rect, index.row(), option.state & QStyle::State_Selected);
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(option);
            focus.backgroundColor = option.palette.color(QPalette::Base);
            m_list->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, m_list);
        }
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (m_list->SelectedStyle() != psStandard)
            size.setHeight(TPickList::kItemHeight);
        return size;
    }

private:
    TPickList* m_list;
};

int parseTabStop(const QString& entry) {
    bool ok = false;
    const int value = entry.trimmed().toInt(&ok);
    if (!ok)
        throw std::invalid_argument((entry + QStringLiteral(" is an invalid tab stop")).toStdString());
    return value;
}

}  // namespace

TPickList::TPickList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::MultiSelection);
    setUniformItemSizes(true);
    setItemDelegate(new PickDelegate(this));
}

void TPickList::setSelectedStyle(TPickStyle style) {
    m_style = style;
    // The delegate's size hint changes with the style: the rows are laid out again.
    doItemsLayout();
    viewport()->update();
}

void TPickList::setUseTabStops(bool use) {
    m_useTabStops = use;
    viewport()->update();
}

void TPickList::setTabStops(const QString& text) {
    m_tabStops.clear();
    if (!text.isEmpty()) {
        // A ";" in the very first position belongs to the first entry.
        int start = 0;
        for (int i = 1; i <= text.size(); ++i) {
            if (i < text.size() && text[i] != QLatin1Char(';'))
                continue;
            const QString entry = text.mid(start, i - start);
            parseTabStop(entry);
            m_tabStops.append(entry);
            start = i + 1;
        }
    }
    viewport()->update();
}

QList<qreal> TPickList::tabPositions() const {
    QList<qreal> positions;
    const int average = fontMetrics().averageCharWidth();
    for (const QString& entry : m_tabStops) positions.append(qreal(parseTabStop(entry) * average));
    return positions;
}

void TPickList::drawText(QPainter& painter, int x, int y, const QString& text) const {
    const QRect area(x, y, qMax(1, viewport()->width() - x), kItemHeight);
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::NoWrap);
    if (m_useTabStops) {
        const QList<qreal> stops = tabPositions();
        if (!stops.isEmpty())
            option.setTabArray(stops);
        painter.drawText(area, text, option);
    } else {
        // Tabs drawn plainly: no expansion, the character shown as a blank.
        QString plain = text;
        painter.drawText(area, plain.replace(QLatin1Char('\t'), QLatin1Char(' ')), option);
    }
}

void TPickList::paintItem(QPainter& painter, const QRect& rect, int index, bool selected) const {
    const QListWidgetItem* entry = item(index);
    const QString text = entry ? entry->text() : QString();
    const QColor background = palette().color(QPalette::Base);
    const QColor ink = palette().color(QPalette::Text);
    painter.save();
    painter.fillRect(rect, background);
    painter.setPen(ink);
    QFont font = this->font();
    if (m_style == psBoldText) {
        font.setBold(selected);
        painter.setFont(font);
        drawText(painter, rect.left() + 2, rect.top(), text);
        painter.restore();
        return;
    }
    painter.setFont(font);
    const int h = rect.height();
    // The box: left + 2 .. left + h (exclusive), top + 1 .. top + h - 1 (exclusive), window colour
    // inside, a one-pixel frame in the text colour.
    const QRect box(QPoint(rect.left() + 2, rect.top() + 1), QPoint(rect.left() + h - 1, rect.top() + h - 2));
    painter.fillRect(box, background);
    painter.setPen(ink);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    if (selected) {
        // The tick: vertical strokes three pixels tall, down to the bottom of the V, then up.
        const int hh = (h % 2 == 0) ? h - 1 : h;
        int y = hh / 2 + 1;
        auto stroke = [&](int x) { painter.fillRect(QRect(rect.left() + 1 + x, rect.top() + y, 1, 3), ink); };
        for (int x = 2; x <= hh / 3; ++x) {
            stroke(x);
            ++y;
        }
        y -= 2;
        for (int x = hh / 3 + 1; x <= hh - 3; ++x) {
            stroke(x);
            --y;
        }
    }
    drawText(painter, rect.left() + h + 4, rect.top(), text);
    painter.restore();
}

QItemSelectionModel::SelectionFlags TPickList::selectionCommand(const QModelIndex& index, const QEvent* event) const {
    // The list's own gestures never touch the ticks: toggle() does, for the gestures that are clicks.
    // Without an event the call comes from the program (the current item set in code).
    if (event)
        return QItemSelectionModel::NoUpdate;
    return QListWidget::selectionCommand(index, event);
}

void TPickList::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::SelectAll)) {
        event->accept();  // not a click: selects nothing
        return;
    }
    QListWidget::keyPressEvent(event);
    if (event->key() == Qt::Key_Space && currentRow() >= 0) {
        toggle(currentRow());
        clicked();
    }
}

void TPickList::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        m_pressedRow = index.isValid() ? index.row() : -1;
    QListWidget::mousePressEvent(event);
}

void TPickList::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is a press like the first: its release is a second click.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        m_pressedRow = index.isValid() ? index.row() : -1;
    QListWidget::mouseDoubleClickEvent(event);
}

void TPickList::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool click = event->button() == Qt::LeftButton && index.isValid() && index.row() == m_pressedRow &&
                       (index.flags() & Qt::ItemIsEnabled);
    if (event->button() == Qt::LeftButton)
        m_pressedRow = -1;
    QListWidget::mouseReleaseEvent(event);
    if (click) {
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        toggle(index.row());
        clicked();
    }
}

void TPickList::toggle(int row) {
    if (QListWidgetItem* entry = item(row))
        entry->setSelected(!entry->isSelected());
}

void TPickList::clicked() {
    emit Click();
    if (currentRow() != m_lastIndex) {
        m_lastIndex = currentRow();
        if (OnChange)
            OnChange(this);
    }
}
