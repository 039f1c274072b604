// Kelsom's program entry: the network control directory check, the table-engine session, then the one
// main window until it closes.

#include <QApplication>

#include "Program.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Kelsom"));
    return startup::RunProgram(app, QCoreApplication::applicationDirPath());
}
