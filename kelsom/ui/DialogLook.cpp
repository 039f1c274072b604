/*
 * Two helpers that give a top-level window a fixed size without min/max buttons and centre it on
 * its screen.
 */
#include "ui/DialogLook.h"

#include <QLayout>
#include <QScreen>
#include <QWidget>

namespace ui {

void makeFixedDialog(QWidget* window) {
    if (window->layout())
        window->layout()->setSizeConstraint(QLayout::SetFixedSize);
    Qt::WindowFlags flags = window->windowFlags();
    flags &= ~(Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint);
    flags |= Qt::MSWindowsFixedSizeDialogHint;
    // Changing flags hides a window already shown, so this belongs before show().
    window->setWindowFlags(flags);
}

void centreOnScreen(QWidget* window) {
    QScreen* screen = window->screen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

}  // namespace ui
