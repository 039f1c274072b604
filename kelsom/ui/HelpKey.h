#pragma once
// F1 opens help for the window in front, as desktop users expect: the topic its own Help button opens.
// One filter for the whole application, so every window gets it without code of its own.

#include <QObject>

class QApplication;
class QWidget;

namespace ui {

class HelpKey : public QObject {
    Q_OBJECT
public:
    explicit HelpKey(QObject* parent = nullptr) : QObject(parent) {}

    // Opens the help of that window: its "helpContext" property when it has one, else what its
    // visible, enabled "Help" button does. False when the window offers no help.
    static bool showHelpFor(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Installs the filter on the application (owned by it).
void InstallHelpKey(QApplication& app);

}  // namespace ui
