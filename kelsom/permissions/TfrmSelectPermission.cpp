/*
 * Builds the permission chooser and opens one of the two permission editors as a modal dialog for
 * the user named by Who. Each button press creates a new editor on the stack, gives it the user's
 * ID and runs it with exec. The chooser therefore waits until that editor closes, then stays open
 * for another choice. The system editor is given only the session of the main window's user cursor
 * and works on its own cursors; the database editor is given the cursor itself. Who and FullName
 * are read when a button is pressed, so they must be set before then.
 */
#include "permissions/TfrmSelectPermission.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "permissions/PermissionLook.h"
#include "permissions/TfrmPerm.h"
#include "permissions/TfrmSysPerm.h"
#include "tables/Table.h"
#include "ui/HelpViewer.h"
#include "ui/MessageBoxes.h"

TfrmSelectPermission::TfrmSelectPermission(QWidget* owner, tables::Table& mainUsers)
    : QDialog(owner), m_users(mainUsers) {
    setWindowTitle(QStringLiteral("Select Permissions"));
    lblTitle = new QLabel(QStringLiteral("Select a permission"), this);
    perms::makeTitle(lblTitle);
    Label1 = new QLabel(QStringLiteral("Global System Permissions encompass those activities that span databases such "
                                       "as sending broadcast messages or retrieving e-mail."),
                        this);
    btGlobal = new QPushButton(QStringLiteral("&Global System Permissions"), this);
    Label2 = new QLabel(QStringLiteral("Database permissions include those activities that are specifically related "
                                       "to a particular database such as mail/merge, printing envelopes, etc."),
                        this);
    btDatabase = new QPushButton(QStringLiteral("&Database Permissions"), this);
    Button1 = new QPushButton(QStringLiteral("Close"), this);
    HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
    for (QLabel* label : {Label1, Label2}) {
        label->setWordWrap(true);
        // Each description is fixed at forty widths of the letter n, so the wrapped text scales
        // with the font rather than with a pixel count.
        label->setFixedWidth(label->fontMetrics().horizontalAdvance(QLatin1Char('n')) * 40);
    }
    Label1->setBuddy(btGlobal);
    Label2->setBuddy(btDatabase);
    // With no auto-default and no default button, Enter presses nothing here, not even the focused
    // button.
    for (QPushButton* b : {btGlobal, btDatabase, Button1, HelpBtn}) b->setAutoDefault(false);

    auto* choices = new QGridLayout;
    choices->addWidget(Label1, 0, 0);
    choices->addWidget(btGlobal, 0, 1, Qt::AlignVCenter);
    choices->addWidget(Label2, 1, 0);
    choices->addWidget(btDatabase, 1, 1, Qt::AlignVCenter);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(HelpBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblTitle);
    layout->addLayout(choices);
    layout->addLayout(buttons);
    perms::makeFixedDialog(this);

    setTabOrder(btGlobal, btDatabase);
    setTabOrder(btDatabase, Button1);
    setTabOrder(Button1, HelpBtn);
    connect(btGlobal, &QPushButton::clicked, this, &TfrmSelectPermission::btGlobalClick);
    connect(btDatabase, &QPushButton::clicked, this, &TfrmSelectPermission::btDatabaseClick);
    connect(Button1, &QPushButton::clicked, this, &TfrmSelectPermission::reject);
    connect(HelpBtn, &QPushButton::clicked, this, &TfrmSelectPermission::HelpBtnClick);
}

void TfrmSelectPermission::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only a show the program asks for centres the window. A show sent by the window system, such
    // as a restore, leaves it where the user put it.
    if (!event->spontaneous())
        perms::centreOnScreen(this);
}

void TfrmSelectPermission::btGlobalClick() {
    // The session comes from the main window's cursor, so the editor opens its cursors in that
    // same session. The result of exec is ignored.
    TfrmSysPerm dialog(this, m_users.session());
    dialog.UserId = Who;
    dialog.exec();
}

void TfrmSelectPermission::btDatabaseClick() {
    TfrmPerm dialog(this, m_users);
    dialog.UserId = Who;
    // With Who "U1" and FullName "First Last", the title reads "Permissions for user U1 First
    // Last".
    dialog.setWindowTitle(QStringLiteral("Permissions for user %1").arg(Who) + QLatin1Char(' ') + FullName);
    dialog.exec();
}

void TfrmSelectPermission::HelpBtnClick() {
    ui::ShowHelp(1400);
}
