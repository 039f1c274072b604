#include "DialogFrame.h"

#include <QDialog>
#include <QLayout>
#include <QScreen>

namespace bulk {

void setDialogFrame(QDialog* dialog) {
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint);
    if (QLayout* layout = dialog->layout())
        layout->setSizeConstraint(QLayout::SetFixedSize);
}

void centreDialog(QDialog* dialog) {
    if (const QScreen* screen = dialog->screen())
        dialog->move(screen->availableGeometry().center() - dialog->frameGeometry().center() + dialog->pos());
}

}  // namespace bulk
