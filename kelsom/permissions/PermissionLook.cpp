/*
 * Connects a pick list to a field run of the current record: ticks are read from the run into the
 * list and copied back, and the count label and title font are set.
 */
#include "permissions/PermissionLook.h"

#include <QLabel>
#include <QWidget>

#include "permissions/PermissionModel.h"
#include "permissions/TPickList.h"
#include "tables/Table.h"

namespace perms {

void makeTitle(QLabel* label) {
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    label->setFont(font);
}

void permissionToCheckmarks(QWidget* window, TPickList* list, tables::Table& table, FieldRun run) {
    // The previous update state is restored afterwards rather than forced on, so a caller that has
    // already frozen the window keeps it frozen.
    const bool updates = window->updatesEnabled();
    window->setUpdatesEnabled(false);
    // Taken before the selection changes, so the same first visible item can be put back at the
    // top afterwards.
    const QModelIndex top = list->indexAt(QPoint(0, 0));
    const QList<bool> ticks = runTicks(table, run);
    for (int k = 0; k < list->count(); ++k) list->item(k)->setSelected(k < ticks.size() && ticks[k]);
    if (top.isValid()) {
        list->selectionModel()->setCurrentIndex(top, QItemSelectionModel::NoUpdate);
        list->scrollTo(top, QAbstractItemView::PositionAtTop);
    }
    window->setUpdatesEnabled(updates);
}

void CheckMarksToPermission(TPickList* list, tables::Table& table, FieldRun run) {
    QList<bool> ticks;
    for (int k = 0; k < list->count(); ++k) ticks.append(list->item(k)->isSelected());
    tables::ControlsOff off{&table};
    setRunTicks(table, run, ticks);
}

void updateNumberSet(TPickList* list, QLabel* label) {
    label->setText(numberSetText(int(list->selectedItems().size()), list->count()));
}

}  // namespace perms
