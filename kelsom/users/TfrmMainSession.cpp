// The main window's Force off command (also the "Force Users Off" menu item).
#include "TfrmMain.h"

#include "DeleteUser.h"
#include "tables/EngineError.h"
#include "ui/MessageBoxes.h"

void TfrmMain::ForceUsersOff1Click() {
    ui::ShowInfo(notAvailableText(QStringLiteral("Force off")));
}
