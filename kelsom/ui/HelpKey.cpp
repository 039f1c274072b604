#include "ui/HelpKey.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

#include "ui/HelpViewer.h"

namespace ui {

bool HelpKey::showHelpFor(QWidget* window) {
    if (!window)
        return false;
    const QVariant context = window->property("helpContext");
    if (context.isValid()) {
        ShowHelp(context.toInt());
        return true;
    }
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        // Only the window's own buttons: not those of a window it owns (the help viewer, a dialog).
        if (button->window() != window || !button->isVisible() || !button->isEnabled())
            continue;
        if (button->text().remove(QLatin1Char('&')).compare(QLatin1String("Help"), Qt::CaseInsensitive) == 0) {
            button->click();
            return true;
        }
    }
    return false;
}

bool HelpKey::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier)
        return false;
    // The window that has the keyboard is the one in front; the help viewer has no help of its own.
    QWidget* window = static_cast<QWidget*>(watched)->window();
    if (qobject_cast<HelpViewer*>(window))
        return false;
    return showHelpFor(window);
}

void InstallHelpKey(QApplication& app) {
    app.installEventFilter(new HelpKey(&app));
}

}  // namespace ui
