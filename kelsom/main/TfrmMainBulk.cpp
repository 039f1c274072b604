// The main window's bulk maintenance commands: Replace Users and Copy Settings.
#include "TfrmMain.h"

#include "users/DeleteUser.h"
#include "bulk/TfrmReplace.h"
#include "bulk/TfrmSettings.h"
#include "tables/EngineError.h"
#include "ui/MessageBoxes.h"

void TfrmMain::btReplaceClick() {
    ui::runGuarded([this] {
        // The test leaves the contact cursor closed: the dialog opens CONTACT.DB exclusively itself.
        if (IsContactTableInUse()) {
            ui::ShowWarning(users::kContactInUse);
            return;
        }
        if (userCount() < 1)
            return;
        TfrmReplace dialog(m_session, this);
        dialog.FormShow();  // an error here reaches this handler's edge; the dialog goes unseen
        dialog.exec();
    });
}

void TfrmMain::btCopyClick() {
    ui::runGuarded([this] {
        if (userCount() <= 1)
            return;
        TfrmSettings dialog(m_session, this);
        dialog.FormShow();
        dialog.exec();
    });
}
