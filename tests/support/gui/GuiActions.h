#pragma once
// Small actions on real widgets for window tests: clicking buttons the way a user does.

#include <QString>

class QAbstractButton;
class QWidget;

namespace gui {

// A left mouse click in the middle of the button (QTest::mouseClick); fails the test if the button
// is missing, hidden or disabled, since a user could not click it either.
void click(QAbstractButton* button);
// The visible button of window whose text, without its '&' markers, equals text; nullptr if none.
QAbstractButton* findButton(QWidget* window, const QString& text);
// Clicks the button of window with that text (as findButton); fails the test if there is none.
void clickButton(QWidget* window, const QString& text);

}  // namespace gui
