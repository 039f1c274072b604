#include "Program.h"

#include <QApplication>

#include "Getnetdr.h"
#include "StartUp.h"
#include "tables/Session.h"
#include "ui/HelpKey.h"
#include "ui/MessageBoxes.h"
#include "main/TfrmMain.h"

namespace startup {

int RunProgram(QApplication& app, const QString& programDir) {
    // An installation on a database server shares its tables through the server: no network control
    // directory to check.
    QString netDir;
    if (!InstallationOnServer(programDir) && !CheckNetDir(programDir, netDir, DefaultNetDirPrompt()))
        return 0;

    tables::Session& session = tables::Session::Default();
    session.SetIdentity(QStringLiteral("Kelsom"), QString());
    PrepareSession(session, programDir, netDir, [](const QString& text) { ui::ShowWarning(text); });

    ui::InstallHelpKey(app);
    // The main window is the one window that keeps the program running (help windows never do).
    app.setQuitOnLastWindowClosed(true);
    TfrmMain frmMain;
    frmMain.show();
    return app.exec();
}

}  // namespace startup
