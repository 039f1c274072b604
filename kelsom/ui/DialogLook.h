#pragma once
// The look shared by the fixed-size windows: a fixed size (no resizing, no minimise or
// maximise box) and a place in the middle of the screen.

class QWidget;

namespace ui {

// Fixes the window at the size its layout asks for and drops the resize, minimise and maximise
// decorations.
void makeFixedDialog(QWidget* window);

// Moves the window to the middle of the screen it is shown on.
void centreOnScreen(QWidget* window);

}  // namespace ui
