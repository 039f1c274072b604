// Kelsom's program entry: the network control directory check, the table-engine session, then the one
// main window until it closes.

#include <QApplication>

#include "Getnetdr.h"
#include "StartUp.h"
#include "tables/Session.h"
#include "ui/MessageBoxes.h"
#include "users/TfrmMain.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Kelsom"));

    QString netDir;
    if (!startup::CheckNetDir(netDir)) return 0;

    tables::Session& session = tables::Session::Default();
    session.SetIdentity(QStringLiteral("Kelsom"), QString());
    startup::PrepareSession(session, QCoreApplication::applicationDirPath(), netDir,
                            [](const QString& text) { ui::ShowWarning(text); });

    TfrmMain frmMain;
    frmMain.show();
    return app.exec();
}
