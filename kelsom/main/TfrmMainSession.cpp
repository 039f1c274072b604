// The main window's Force off command (also the "Force Users Off" menu item).
#include "TfrmMain.h"

#include "session/TfrmForce.h"
#include "ui/MessageBoxes.h"

void TfrmMain::ForceUsersOff1Click() {
    ui::runGuarded([this] {
        TfrmForce dialog(m_session, this);
        dialog.exec();
    });
}
