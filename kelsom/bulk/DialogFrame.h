#pragma once
// The frame of the bulk maintenance dialogs: a dialog border with a system menu only (no help,
// minimise or maximise box), the size its layout asks for, and a place in the middle of the screen.

class QDialog;

namespace bulk {

// Sets the border and fixes the size; call once the dialog's layout is set.
void setDialogFrame(QDialog* dialog);
// Moves the dialog to the middle of the screen it is on (call as it is shown).
void centreDialog(QDialog* dialog);

}  // namespace bulk
