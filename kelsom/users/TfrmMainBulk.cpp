// The main window's bulk maintenance commands: Replace Users and Copy Settings.
#include "TfrmMain.h"

#include "DeleteUser.h"
#include "tables/EngineError.h"
#include "ui/MessageBoxes.h"

void TfrmMain::btReplaceClick() {
    ui::runGuarded([this] {
        // The contact-table test comes first, so a busy table is reported even when there are no
        // users.
        if (IsContactTableInUse()) {
            ui::ShowWarning(users::kContactInUse);
            return;
        }
        // With no users there is nothing to replace.
        if (userCount() < 1)
            return;
        ui::ShowInfo(notAvailableText(QStringLiteral("Replace Users")));
    });
}

void TfrmMain::btCopyClick() {
    ui::runGuarded([this] {
        // Copying needs at least two users.
        if (userCount() <= 1)
            return;
        ui::ShowInfo(notAvailableText(QStringLiteral("Copy Settings")));
    });
}
