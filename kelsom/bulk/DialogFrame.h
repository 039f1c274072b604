#pragma once
// The frame of the bulk maintenance dialogs: a dialog border with a system menu only (no help,
// minimise or maximise box), the size its layout asks for, and a place in the middle of the screen.

#include <functional>

class QDialog;
class QWidget;

namespace bulk {

// Sets the border and fixes the size; call once the dialog's layout is set.
void setDialogFrame(QDialog* dialog);
// What a bulk dialog does as it is shown (call from its showEvent, for non-spontaneous events): fills
// its lists with formShow unless the opener did already (an error there goes to the default error
// box), moves to the middle of the screen and gives the focus to `focus`.
void showDialog(QDialog* dialog, bool alreadyFilled, const std::function<void()>& formShow, QWidget* focus);

}  // namespace bulk
