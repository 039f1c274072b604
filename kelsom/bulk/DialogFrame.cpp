/*
 * Gives the bulk dialogs their fixed-size frame and, on showing, fills each one once, centres it
 * on its screen and focuses a widget.
 */
#include "DialogFrame.h"

#include <QDialog>
#include <QLayout>
#include <QScreen>

#include "ui/MessageBoxes.h"

namespace bulk {

void setDialogFrame(QDialog* dialog) {
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint);
    if (QLayout* layout = dialog->layout())
        layout->setSizeConstraint(QLayout::SetFixedSize);
}

void showDialog(QDialog* dialog, bool alreadyFilled, const std::function<void()>& formShow, QWidget* focus) {
    if (!alreadyFilled)
        ui::runGuarded(formShow);
    // Shifts the dialog by the gap between the centres: screen centre (960,540), frame centre
    // (300,200) and pos (250,150) give (910,490).
    if (const QScreen* screen = dialog->screen())
        dialog->move(screen->availableGeometry().center() - dialog->frameGeometry().center() + dialog->pos());
    focus->setFocus();
}

}  // namespace bulk
