/*
 * Finds a window's button by its caption and clicks it with a real mouse event. When the button is
 * absent, hidden or disabled, the test fails instead of crashing or clicking something a user
 * could not reach. findButton compares captions with their mnemonic markers removed, and
 * clickButton puts the two together.
 */
#include "GuiActions.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QTest>

namespace gui {

namespace {
QString plain(QString text) {
    // "&&" is a literal ampersand, a single '&' marks the mnemonic.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}
}  // namespace

void click(QAbstractButton* button) {
    if (!button) {
        ADD_FAILURE() << "No button to click";
        return;
    }
    if (!button->isVisible() || !button->isEnabled()) {
        ADD_FAILURE() << "Button \"" << button->text().toStdString() << "\" is "
                      << (button->isVisible() ? "disabled" : "hidden");
        return;
    }
    QTest::mouseClick(button, Qt::LeftButton);
}

QAbstractButton* findButton(QWidget* window, const QString& text) {
    if (!window)
        return nullptr;
    const QString wanted = plain(text);
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (button->isVisible() && plain(button->text()) == wanted)
            return button;
    }
    return nullptr;
}

void clickButton(QWidget* window, const QString& text) {
    QAbstractButton* button = findButton(window, text);
    if (!button) {
        ADD_FAILURE() << "No visible button \"" << text.toStdString() << "\" in "
                      << (window ? window->metaObject()->className() : "(no window)");
        return;
    }
    click(button);
}

}  // namespace gui
