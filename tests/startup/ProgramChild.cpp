// Kelsom's run in a process of its own, on the installation named by the first argument, driven as an
// administrator would: once the main window is up, Help is pressed and the main window is closed
// while the help window is still open. The program must then end by itself; each step prints a line
// for the test that started this process.

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "startup/Program.h"
#include "ui/HelpViewer.h"
#include "main/TfrmMain.h"

namespace {

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void driveWhenShown() {
    TfrmMain* main = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* candidate = qobject_cast<TfrmMain*>(widget); candidate && candidate->isVisible())
            main = candidate;
    if (!main) {
        QTimer::singleShot(50, driveWhenShown);
        return;
    }
    main->btHelp->click();
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<ui::HelpViewer*>(widget) && widget->isVisible())
            say("help open");
    main->close();
    say("main window closed");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QTimer::singleShot(0, driveWhenShown);
    const int code = startup::RunProgram(app, QString::fromLocal8Bit(argv[1]));
    say("ended");
    return code;
}
