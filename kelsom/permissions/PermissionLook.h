#pragma once
// The look shared by the permission windows: fixed-size dialogs placed in the middle of the screen,
// the large title labels, and the list operations of the two editors' check lists.

#include "permissions/PermissionFields.h"
#include "ui/DialogLook.h"

class QLabel;
class QWidget;
class TPickList;

namespace tables {
class Table;
}

namespace perms {

// Fixed size without resize, minimise or maximise decorations; the middle of the screen.
using ui::centreOnScreen;
using ui::makeFixedDialog;
// The font of a large dialog title.
void makeTitle(QLabel* label);

// Shows the run of the record in the list (a null field unticked), keeping the first visible item
// and making it the focused one; the window does not repaint meanwhile.
void permissionToCheckmarks(QWidget* window, TPickList* list, tables::Table& table, FieldRun run);
// Copies the list's ticks into the run; the record stays in edit state.
void CheckMarksToPermission(TPickList* list, tables::Table& table, FieldRun run);
// The count label's text for the list.
void updateNumberSet(TPickList* list, QLabel* label);

}  // namespace perms
