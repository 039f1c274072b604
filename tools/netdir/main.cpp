// netdir: records the shared network control directory in NETDIR.INI beside the program.

#include <QApplication>

#include "NetDirWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("netdir"));
    NetDirWindow window(QCoreApplication::applicationDirPath());
    return window.exec() == QDialog::Accepted ? 0 : 1;
}
