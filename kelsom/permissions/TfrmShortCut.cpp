/*
 * Builds the shortcut dialog and, when a button press is confirmed, copies one permission record
 * over others through perms::copyPermissions. UserId and DatabaseCode must be set before the
 * dialog is shown, because FormShow writes them into the title and the button captions. They must
 * still hold at the button press, because copy passes them on as the source record's key. Both
 * PERM.DB cursors are handed to copyPermissions, and each button only picks the scope of the copy.
 */
#include "permissions/TfrmShortCut.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "permissions/PermissionLook.h"
#include "ui/BusyCursor.h"
#include "ui/MessageBoxes.h"

TfrmShortCut::TfrmShortCut(QWidget* owner, tables::Session& session)
    : QDialog(owner),
      tblPerm1(QStringLiteral("QUILLDB"), QStringLiteral("Perm.DB"), QString(), session),
      tblPerm2(QStringLiteral("QUILLDB"), QStringLiteral("Perm.DB"), QString(), session) {
    setWindowTitle(QStringLiteral("Permission Short Cut"));
    lblTitle = new QLabel(this);
    perms::makeTitle(lblTitle);
    Label1 = new QLabel(QStringLiteral("Apply the current user's setting to ALL databases for this user."), this);
    btUsers = new QPushButton(this);
    Label2 =
        new QLabel(QStringLiteral("Apply the setting for this user/database to ALL users of this database."), this);
    btAllUsers = new QPushButton(this);
    btClose = new QPushButton(QStringLiteral("Close"), this);
    Label1->setBuddy(btUsers);
    Label2->setBuddy(btAllUsers);
    for (QPushButton* b : {btUsers, btAllUsers, btClose}) b->setAutoDefault(false);

    auto* choices = new QGridLayout;
    choices->addWidget(Label1, 0, 0);
    choices->addWidget(btUsers, 0, 1);
    choices->addWidget(Label2, 1, 0);
    choices->addWidget(btAllUsers, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblTitle);
    layout->addLayout(choices);
    layout->addLayout(buttons);
    perms::makeFixedDialog(this);

    setTabOrder(btUsers, btAllUsers);
    setTabOrder(btAllUsers, btClose);
    connect(btUsers, &QPushButton::clicked, this, &TfrmShortCut::btUsersClick);
    connect(btAllUsers, &QPushButton::clicked, this, &TfrmShortCut::btAllUsersClick);
    connect(btClose, &QPushButton::clicked, this, &TfrmShortCut::reject);
}

void TfrmShortCut::showEvent(QShowEvent* event) {
    // FormShow runs before the base show, so the captions already name the user and database when
    // the window first appears.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
    if (!event->spontaneous())
        perms::centreOnScreen(this);
}

void TfrmShortCut::FormShow() {
    // With UserId "U1" and DatabaseCode "D2", the title reads "Current user: U1 Database: D2". The
    // buttons read "All databases for user U1" and "All users in database D2", and the & gives
    // each button its mnemonic.
    lblTitle->setText(QStringLiteral("Current user: %1 Database: %2").arg(UserId, DatabaseCode));
    btUsers->setText(QStringLiteral("All &databases for user %1").arg(UserId));
    btAllUsers->setText(QStringLiteral("All &users in database %1").arg(DatabaseCode));
}

void TfrmShortCut::copy(perms::ShortcutScope scope) {
    // Nothing is copied unless the question is answered yes.
    if (!ui::questionBox(QStringLiteral("Are you sure?")))
        return;
    perms::ShortcutResult result;
    const bool done = ui::runGuarded([&] {
        // The busy cursor lives inside the lambda, so it is gone before any message box appears.
        ui::BusyCursor busy;
        result = perms::copyPermissions(tblPerm1, tblPerm2, DatabaseCode, UserId, scope);
    });
    // A copy that threw makes runGuarded return false; the method then ends without showing the
    // missing-source error or "Completed".
    if (!done)
        return;
    // A source record that could not be found is reported as an error instead of "Completed".
    if (!result.sourceFound) {
        ui::errorBox(kShortcutNoSource);
        return;
    }
    ui::informationBox(QStringLiteral("Completed"));
}

void TfrmShortCut::btUsersClick() {
    copy(perms::ShortcutScope::AllDatabasesOfUser);
}

void TfrmShortCut::btAllUsersClick() {
    copy(perms::ShortcutScope::AllUsersOfDatabase);
}
