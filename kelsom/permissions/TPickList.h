#pragma once
// The check list of the two permission lists: a list box in which any number of items are selected,
// where a click toggles the clicked item, and a selected item is drawn with a ticked box in front of
// its text instead of in highlight colours (psCheckbox). Items are 16 pixels high. Everything else
// behaves as the platform's list box.
//
// Like a column of check boxes, the ticks change only one at a time, and only by the gestures that
// raise the click event: a click (pressed and released on the same item, with or without Shift or
// Ctrl) and the space bar on the current item. Dragging across items, Ctrl+A and the other range
// gestures of a multiple-selection list change nothing, so what the list shows is always what its
// owner was told about. The owner's own writes (setSelected) are not affected.

#include <QListWidget>
#include <QStringList>
#include <functional>

enum TPickStyle { psStandard, psCheckbox, psBoldText, psOwnerDraw };

class TPickList : public QListWidget {
    Q_OBJECT
public:
    explicit TPickList(QWidget* parent = nullptr);

    TPickStyle SelectedStyle() const { return m_style; }
    void setSelectedStyle(TPickStyle style);
    bool UseTabStops() const { return m_useTabStops; }
    void setUseTabStops(bool use);
    // Tab positions: integers separated by ";", in average character widths of the list's font. An
    // entry that is not an integer raises std::invalid_argument with "<entry> is an invalid tab stop";
    // the entries before it stay.
    QString TabStops() const { return m_tabStops.join(QLatin1Char(';')); }
    void setTabStops(const QString& text);

    // Called after a click that moved the current item.
    std::function<void(TPickList*)> OnChange;

    static constexpr int kItemHeight = 16;

    // Draws item index into rect as the list does (psCheckbox, psBoldText), selected or not.
    void paintItem(QPainter& painter, const QRect& rect, int index, bool selected) const;
    // The tab positions in pixels for the font in use.
    QList<qreal> tabPositions() const;

signals:
    // A click on an item (or the space bar), after the item's selection was toggled.
    void Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    void clicked();
    void toggle(int row);
    void drawText(QPainter& painter, int x, int y, const QString& text) const;

    TPickStyle m_style = psCheckbox;
    bool m_useTabStops = true;
    QStringList m_tabStops;
    int m_lastIndex = -1;
    int m_pressedRow = -1;  // the item the left button went down on, -1 when none
};
