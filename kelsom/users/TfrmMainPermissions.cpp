// The main window's Permissions command (also the grid's double click).
#include "TfrmMain.h"

#include "DeleteUser.h"
#include "tables/EngineError.h"
#include "ui/MessageBoxes.h"

void TfrmMain::btPermissionClick() {
    ui::runGuarded([this] {
        if (userCount() < 1)
            return;
        ui::ShowInfo(notAvailableText(QStringLiteral("Permissions")));
        // The permission dialogs may change supervisor flags: show the stored state.
        tblUserPref.Refresh();
    });
}
