// The main window's Permissions command (also the grid's double click).
#include "TfrmMain.h"

#include "permissions/TfrmSelectPermission.h"
#include "ui/BusyCursor.h"
#include "ui/MessageBoxes.h"

void TfrmMain::btPermissionClick() {
    ui::runGuarded([this] {
        if (userCount() < 1)
            return;
        {
            ui::BusyCursor busy;
            TfrmSelectPermission chooser(this, tblUserPref);
            chooser.Who = tblUserPref.FieldByName(QStringLiteral("Who")).AsString();
            chooser.FullName = tblUserPref.FieldByName(QStringLiteral("FullName")).AsString();
            busy.restore();  // the chooser and its dialogs are worked with the normal cursor
            chooser.exec();
        }
        // The permission dialogs may change supervisor flags: show the stored state.
        tblUserPref.Refresh();
    });
}
