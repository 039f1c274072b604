// netdir: records the shared network control directory in NETDIR.INI, the file that kelsom and kelsomctl
// read (InstallLocations decides which).

#include <QApplication>

#include "NetDirIni.h"
#include "NetDirWindow.h"
#include "common/Locations.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("netdir"));
    const InstallLocations places = InstallLocations::forThisProgram();
    NetDirWindow window(places.configFile(QString::fromLatin1(netdir::kIniFileName)), places.netDirIniTarget());
    return window.exec() == QDialog::Accepted ? 0 : 1;
}
