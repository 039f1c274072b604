/*
 * Builds the main window and runs its life cycle. The constructor lays out the grid, buttons and
 * menu, hooks the table events and tries to open the user table. The first show retries that open
 * and tests whether CONTACT.DB is in use. Closing runs the sweep and the backup exactly once. Each
 * command has one handler that both its button and its menu item call, and the handlers that touch
 * tables run inside ui::runGuarded. m_userTableFault carries a start-up open failure from FormShow
 * to FormClose, so that fault is not reported twice and the sweep is skipped.
 */
#include "TfrmMain.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>
#include <functional>
#include <optional>

#include "common/Sweep.h"
#include "tables/EngineError.h"
#include "ui/BusyCursor.h"
#include "ui/DBEdit.h"
#include "ui/DBGrid.h"
#include "ui/DataSource.h"
#include "ui/DialogLook.h"
#include "ui/HelpViewer.h"
#include "ui/MessageBoxes.h"
#include "users/CloseWork.h"
#include "users/DeleteUser.h"
#include "users/JournalSwitch.h"
#include "users/SweepEvents.h"
#include "users/TfrmUser.h"
#include "users/UserRecords.h"

namespace {

// Every cursor of the window opens its file through this one alias.
const QString kAlias = QStringLiteral("QUILLDB");

}  // namespace

TfrmMain::TfrmMain(tables::Session& session, QWidget* parent)
    : QMainWindow(parent),
      tblUserPref(kAlias, QStringLiteral("USERPREF.DB"), QString(), session),
      tblContact(kAlias, QStringLiteral("CONTACT.DB"), QString(), session),
      tblDatabase(kAlias, QStringLiteral("DATABASE.DB"), QString(), session),
      tblUserDB(kAlias, QStringLiteral("USERDB.DB"), QString(), session),
      tblPerm(kAlias, QStringLiteral("PERM.DB"), QString(), session),
      tblHoliday(kAlias, QStringLiteral("holiday.DB"), QString(), session),
      tblInOut(kAlias, QStringLiteral("inout.DB"), QString(), session),
      tblMarks(kAlias, QStringLiteral("marks.DB"), QString(), session),
      tblUsersOn(kAlias, QStringLiteral("userson.DB"), QString(), session),
      m_session(session) {
    // Runs first so that dsUserPref and the buttons exist before FormCreate opens the user table.
    buildWindow();

    tblUserDB.OnNewRecord = [this](tables::Table& table) { tblUserDBNewRecord(table); };
    tblPerm.BeforePost = [this](tables::Table& table) { tblPermBeforePost(table); };
    // tblUsersOn gets the permission table's before-store hook, so storing a userson.DB record
    // also runs journalNewPerm on tblPerm.
    tblUsersOn.BeforePost = [this](tables::Table& table) { tblPermBeforePost(table); };

    FormCreate();
}

TfrmMain::~TfrmMain() {
    // dsUserPref is a child QObject, and the base class destructor deletes it only after the table
    // members are destroyed; unhooking it here keeps it from pointing at a destroyed cursor.
    dsUserPref->setDataSet(nullptr);
}

void TfrmMain::buildWindow() {
    setWindowTitle(QStringLiteral("Kelsom"));

    RzLabel1 = new QLabel(QStringLiteral("Maintain list of users"));
    QFont titleFont = RzLabel1->font();
    // The title is 1.6 times the default size, e.g. 9 pt becomes 14.4 pt.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    RzLabel1->setFont(titleFont);

    dsUserPref = new ui::DataSource(&tblUserPref, this);
    wwDBGrid1 = new ui::DBGrid;
    wwDBGrid1->setDataSource(dsUserPref);
    // Widths are in characters; the loop below sums the same 10, 46 and 15, so a change here must
    // be made there too.
    wwDBGrid1->setColumns({
        {QStringLiteral("Who"), QStringLiteral("Who"), 10, false},
        {QStringLiteral("FullName"), QStringLiteral("Full Name"), 46, false},
        {QStringLiteral("SuperUser"), QStringLiteral("Supervisor?"), 15, true},
    });
    // The width covers both frame edges, the vertical scroll bar, the row header when shown and
    // the three columns, e.g. 1+1+16 plus 80+368+120 pixels gives 586.
    int gridWidth = wwDBGrid1->frameWidth() * 2 + wwDBGrid1->verticalScrollBar()->sizeHint().width();
    if (!wwDBGrid1->verticalHeader()->isHidden())
        gridWidth += wwDBGrid1->verticalHeader()->sizeHint().width();
    for (int chars : {10, 46, 15}) gridWidth += wwDBGrid1->charsToPixels(chars);
    wwDBGrid1->setFixedWidth(gridWidth);
    // Tall enough for 14 rows of the default row height.
    wwDBGrid1->setMinimumHeight(wwDBGrid1->verticalHeader()->defaultSectionSize() * 14);

    struct ButtonDef {
        QPushButton** button;
        const char* caption;
        const char* hint;
        void (TfrmMain::*handler)();
    };
    // One table drives both the creation of the buttons and their tab order; each entry's member
    // pointer is filled in as its button is made.
    const ButtonDef buttons[] = {
        {&btAdd, "Add", "Add a new user to the system", &TfrmMain::btAddClick},
        {&btDelete, "Delete", "Delete a user from the system", &TfrmMain::btDeleteClick},
        {&btModify, "Modify", "Set or change the password for a user", &TfrmMain::btModifyClick},
        {&btReplace, "Replace Users", "Replace WHO field from one user to another", &TfrmMain::btReplaceClick},
        {&btCopy, "Copy Settings", "Copy settings from one user to another user", &TfrmMain::btCopyClick},
        {&btPermission, "&Permissions", "Set the permissions for each user", &TfrmMain::btPermissionClick},
        {&btForce, "&Force off", "Force users off system", &TfrmMain::ForceUsersOff1Click},
        {&btHelp, "&Help", nullptr, &TfrmMain::btHelpClick},
        {&btClose, "E&xit", nullptr, &TfrmMain::btCloseClick},
    };
    auto* buttonColumn = new QVBoxLayout;
    for (const ButtonDef& def : buttons) {
        auto* button = new QPushButton(QString::fromLatin1(def.caption));
        if (def.hint)
            button->setToolTip(QString::fromLatin1(def.hint));
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, def.handler);
        buttonColumn->addWidget(button);
        *def.button = button;
    }
    buttonColumn->addStretch();

    auto* body = new QHBoxLayout;
    body->addWidget(wwDBGrid1);
    body->addLayout(buttonColumn);
    auto* layout = new QVBoxLayout;
    layout->addWidget(RzLabel1, 0, Qt::AlignHCenter);
    layout->addLayout(body);
    auto* central = new QWidget;
    central->setLayout(layout);
    setCentralWidget(central);
    QWidget* previous = wwDBGrid1;
    // Tab goes from the grid through the buttons in the order of the table above.
    for (const ButtonDef& def : buttons) {
        setTabOrder(previous, *def.button);
        previous = *def.button;
    }

    // A double click on a row does what the Permissions button does.
    connect(wwDBGrid1, &ui::DBGrid::rowDoubleClicked, this, [this](int) { btPermissionClick(); });

    MainMenu1 = menuBar();
    File1 = MainMenu1->addMenu(QStringLiteral("&File"));
    Exit1 = File1->addAction(QStringLiteral("E&xit"), this, &TfrmMain::btCloseClick);
    Actions1 = MainMenu1->addMenu(QStringLiteral("&Actions"));
    AddUser1 = Actions1->addAction(QStringLiteral("&Add User"), this, &TfrmMain::btAddClick);
    DeleteUser1 = Actions1->addAction(QStringLiteral("&Delete User"), this, &TfrmMain::btDeleteClick);
    ModifyUser1 = Actions1->addAction(QStringLiteral("&Modify User"), this, &TfrmMain::btModifyClick);
    Actions1->addSeparator();
    ReplaceUsers1 = Actions1->addAction(QStringLiteral("&Replace Users"), this, &TfrmMain::btReplaceClick);
    CopySettings1 = Actions1->addAction(QStringLiteral("&Copy Settings"), this, &TfrmMain::btCopyClick);
    Permissions1 = Actions1->addAction(QStringLiteral("&Permissions"), this, &TfrmMain::btPermissionClick);
    Actions1->addSeparator();
    ForceUsersOff1 = Actions1->addAction(QStringLiteral("Force Users Off"), this, &TfrmMain::ForceUsersOff1Click);
    // "&Help" is a command of the menu bar itself, without items.
    Help1 = MainMenu1->addAction(QStringLiteral("&Help"), this, &TfrmMain::Help1Click);

    // Fixed size: the window is as large as its contents ask for, no larger or smaller; no minimise
    // or maximise box.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    adjustSize();
    setFixedSize(sizeHint());
}

int TfrmMain::userCount() {
    // 0 when the user table is not open, so the commands that need a user do nothing instead of
    // reading a closed cursor.
    return tblUserPref.Active() ? tblUserPref.RecordCount() : 0;
}

QList<tables::Table*> TfrmMain::userTables() {
    // USERPREF.DB and CONTACT.DB are not in this list; deleteSelectedUser gets them separately,
    // and deletion walks the tables in this order.
    return {&tblUserDB, &tblPerm, &tblHoliday, &tblInOut, &tblMarks, &tblUsersOn};
}

// --- Creation, showing, closing ------------------------------------------------------------------

void TfrmMain::FormCreate() {
    try {
        tblUserPref.Open();
    } catch (const std::exception&) {
        // Showing the window tries again and reports it (the window is not on the screen yet).
    }
    // The journal starts even when the user table failed to open, because the catch above swallows
    // the error; its warnings go straight to a message box.
    users::startJournal(m_session, [](const QString& text) { ui::ShowWarning(text); });
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Qt sends a show event each time the window is shown again; centring and FormShow run only
    // the first time.
    if (m_shown)
        return;
    m_shown = true;
    ui::centreOnScreen(this);
    FormShow();
}

void TfrmMain::FormShow() {
    ui::SetHelpFile(ui::DefaultHelpFile());

    if (!tblUserPref.Active()) {
        try {
            tblUserPref.Open();
        } catch (const std::exception& error) {
            // The engine's cause (wrong passwords, a missing alias, a damaged file) goes with it, so
            // the administrator learns at once what to mend; close does not report it again.
            m_userTableFault = ui::errorText(error);
            ui::ShowWarning(QStringLiteral("Could not open the userpref database."), m_userTableFault);
            // Permissions, Force off, Help and Exit stay enabled, and the contact test below is
            // skipped.
            TurnOffButtons();
            return;
        }
    }

    // In-use test: the contact table opens exclusively only when no copy of Quillary has it open.
    tblContact.Close();
    tblContact.SetExclusive(true);
    try {
        tblContact.Open();
    } catch (const std::exception&) {
        // The exclusive flag is reset so that later shared opens of the contact cursor are not
        // refused; the cursor stays closed.
        tblContact.SetExclusive(false);
        ui::ShowWarning(
            QStringLiteral("You cannot delete or replace existing users while others are accessing Quillary."));
        btDelete->setEnabled(false);
        btReplace->setEnabled(false);
        return;
    }
    // Only reached after a successful exclusive open; the cursor is handed back for shared use
    // inside runGuarded, so an error there does not escape the show event.
    ui::runGuarded([this] { users::openContactShared(tblContact); });
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (!m_closed) {
        // FormClose runs only once however many close events arrive, and the close itself is
        // always accepted.
        m_closed = true;
        FormClose();
    }
    event->accept();
}

void TfrmMain::FormClose() {
    // Each step reports its own error; the window closes and the program ends either way, so a
    // failing sweep still leaves the day's backup and a failing backup never keeps the window open.
    // A fault already reported (the user table that could not be opened at start, a configuration
    // fault that every step meets again) is not reported a second time.
    QStringList told;
    // Seeding the list with the start-up fault keeps the close steps from showing it a second
    // time.
    if (!m_userTableFault.isEmpty())
        told << m_userTableFault;
    auto step = [&told](const std::function<void()>& body) {
        try {
            body();
        } catch (const std::exception& error) {
            const QString text = ui::errorText(error);
            // The same text is shown only once, e.g. when the sweep and the backup both fail with
            // the same configuration error, only the sweep's box appears.
            if (!told.contains(text)) {
                told << text;
                ui::errorBox(text);
            }
        }
    };
    // Without the user table there is nothing to bring into line with the users.
    if (m_userTableFault.isEmpty()) {
        step([this] {
            // Each step has its own hourglass, which ends with that step even when it throws.
            ui::BusyCursor busy;
            RecordSweep(tblDatabase, tblUserDB, tblUserPref, tblPerm);
        });
    }
    step([this] {
        ui::BusyCursor busy;
        // The user and USERDB cursors are closed through these callbacks, which the backup calls
        // itself.
        users::backupOnClose(
            m_session, [this] { tblUserPref.Close(); }, [this] { tblUserDB.Close(); },
            [&busy](const QString& text) {
                // The normal cursor comes back before the warning, so the message box is not shown
                // under the hourglass.
                busy.restore();
                ui::ShowWarning(text);
            });
    });
}

// --- Buttons and menu ------------------------------------------------------------------------------

void TfrmMain::btAddClick() {
    ui::runGuarded([this] {
        TfrmUser dialog(this);
        dialog.dsUserPref->setDataSet(&tblUserPref);
        users::prepareNewUser(tblUserPref);  // insert, every logical true, the new user's preferences
        // The ID is editable only for a new user; Modify makes it read-only.
        dialog.edWho->setReadOnly(false);
        dialog.exec();
        // The dialog ends with the record stored or the insert cancelled; make sure of the latter.
        if (tblUserPref.State() == tables::DataSetState::Insert)
            tblUserPref.Cancel();
    });
}

void TfrmMain::btModifyClick() {
    ui::runGuarded([this] {
        if (userCount() < 1)
            return;
        TfrmUser dialog(this);
        dialog.dsUserPref->setDataSet(&tblUserPref);
        dialog.edWho->setReadOnly(true);
        // The cursor is put into edit state before the dialog opens, and edit state still set
        // afterwards means the dialog did not store, so the edit is cancelled.
        tblUserPref.Edit();
        dialog.exec();
        if (tblUserPref.State() == tables::DataSetState::Edit)
            tblUserPref.Cancel();
    });
}

void TfrmMain::btDeleteClick() {
    ui::runGuarded([this] {
        // The hourglass shows from the Yes on, while the records go.
        std::optional<ui::BusyCursor> busy;
        const users::DeleteResult result =
            users::deleteSelectedUser(tblContact, tblUserPref, userTables(), [&busy](const QString& question) {
                // The hourglass starts only on Yes; a No leaves busy empty and the normal cursor
                // in place.
                const bool yes = ui::questionBox(question);
                if (yes)
                    busy.emplace();
                return yes;
            });
        // Ends the hourglass before any message box below.
        busy.reset();
        if (result.status == users::DeleteResult::ContactInUse) {
            ui::ShowWarning(users::kContactInUse);
            return;
        }
        // An error and the deleted message can both appear; the error box comes first.
        if (!result.error.isEmpty())
            ui::errorBox(result.error);
        if (result.status == users::DeleteResult::Deleted)
            ui::informationBox(users::kUserDeleted);
    });
}

void TfrmMain::btHelpClick() {
    // The button and the menu command open the same help topic.
    ui::ShowHelp(1000);
}

void TfrmMain::Help1Click() {
    ui::ShowHelp(1000);
}

void TfrmMain::btCloseClick() {
    close();
}

// --- Table events and helpers ---------------------------------------------------------------------

void TfrmMain::tblUserDBNewRecord(tables::Table& table) {
    users::stampNewUserDb(table);
}

// Also the before-store event of tblUsersOn; it looks only at the permission table either way.
void TfrmMain::tblPermBeforePost(tables::Table&) {
    users::journalNewPerm(tblPerm);
}

bool TfrmMain::IsContactTableInUse() {
    return users::IsContactTableInUse(tblContact);
}

void TfrmMain::setTableBooleans(tables::Table& table, bool value) {
    users::setTableBooleans(table, value);
}

void TfrmMain::TurnOffButtons() {
    // Leaves Permissions, Force off, Help and Exit enabled.
    for (QPushButton* button : {btAdd, btDelete, btModify, btCopy, btReplace}) button->setEnabled(false);
}

void TfrmMain::deleteUserFromAllDB(const QString& userId) {
    // The tables go in userTables order.
    users::deleteUserFromAllDB(userTables(), userId);
}
