/*
 * A dialog that edits one user's permissions per database. The left grid moves over tblDatabase,
 * and each move (a dataChange naming no field) stores the shown Perm record, finds the record
 * keyed by database and UserId, and re-reads the pages. The Data and Visible Tabs pages are check
 * boxes bound to tblPerm through dsPerm, while the Actions page is a TPickList the code copies to
 * and from the record itself. Nothing reacts until FormShow has opened every table and set
 * m_ready. OK stores both records, Cancel discards both, and Shortcuts and Browse store first, run
 * a dialog in the same session, then refresh.
 */
#include "permissions/TfrmPerm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/Journal.h"
#include "common/JournaledChange.h"
#include "permissions/PermissionLook.h"
#include "permissions/PermissionModel.h"
#include "permissions/PermissionRecords.h"
#include "permissions/TPickList.h"
#include "permissions/TfrmBrowse.h"
#include "permissions/TfrmShortCut.h"
#include "ui/BusyCursor.h"
#include "ui/DBCheckBox.h"
#include "ui/DBGrid.h"
#include "ui/DataSource.h"
#include "ui/HelpViewer.h"
#include "ui/MessageBoxes.h"

namespace {

const QString kAlias = QStringLiteral("QUILLDB");
// Row order of the Data page grid, matching the rows of kRightFields below.
const char* const kRowCaptions[] = {"Contacts", "Notes",   "Phone calls", "Correspondence",
                                    "Meetings", "To-do's", "Quotes",      "Sales"};
// The fields the boxes are bound to, as the form names them: view, add, change, delete per row.
const char* const kRightFields[8][4] = {
    {"CVisible", "Cadd", "Cchange", "Cdelete"}, {"Nvisible", "Nadd", "Nchange", "Ndelete"},
    {"Pvisible", "Padd", "Pchange", "Pdelete"}, {"Lvisible", "Ladd", "Lchange", "Ldelete"},
    {"Mvisible", "Madd", "Mchange", "Mdelete"}, {"Tvisible", "Tadd", "Tchange", "Tdelete"},
    {"Qvisible", "Qadd", "Qchange", "Qdelete"}, {"Svisible", "Sadd", "Schange", "Sdelete"}};

// Auto-default is off on every button but OK, so Enter only ever presses OK.
QPushButton* button(const char* caption, QWidget* parent) {
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setAutoDefault(false);
    return b;
}

}  // namespace

// Both cursors use the session of the users table, which is held by reference and must outlive the
// dialog.
TfrmPerm::TfrmPerm(QWidget* owner, tables::Table& users)
    : QDialog(owner),
      tblDatabase(kAlias, QStringLiteral("Database.DB"), QString(), users.session()),
      tblPerm(kAlias, QStringLiteral("Perm.DB"), QString(), users.session()),
      m_users(users) {
    tblDatabase.SetCachedUpdates(true);
    perms::preparePermissionCursor(tblPerm);
    // dsPerm must exist before the pages are built, since their check boxes are bound to it.
    dsDatabase = new ui::DataSource(&tblDatabase, this);
    dsPerm = new ui::DataSource(&tblPerm, this);

    lblTitle = new QLabel(this);
    lblDB = new QLabel(this);
    perms::makeTitle(lblTitle);
    perms::makeTitle(lblDB);

    grDatabase = new ui::DBGrid(this);
    grDatabase->setDataSource(dsDatabase);
    grDatabase->setColumns({{QStringLiteral("DB"), QStringLiteral("DB"), 11},
                            {QStringLiteral("Description"), QStringLiteral("Description"), 33}});
    // Two frames, 20 pixels of margin and the two columns of 11 and 33 characters.
    grDatabase->setFixedWidth(grDatabase->frameWidth() * 2 + 20 + grDatabase->charsToPixels(11) +
                              grDatabase->charsToPixels(33));

    nbook = new QTabWidget(this);
    pageData = buildDataPage();
    pageTabs = buildTabsPage();
    pageActions = buildActionsPage();
    nbook->addTab(pageData, QStringLiteral("Data"));
    nbook->addTab(pageTabs, QStringLiteral("Visible Tabs"));
    nbook->addTab(pageActions, QStringLiteral("Actions"));

    Shortcuts = button("&Shortcuts", this);
    btBrowse = button("&Browse", this);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setDefault(true);
    CancelBtn = button("Cancel", this);
    HelpBtn = button("&Help", this);

    auto* titles = new QHBoxLayout;
    titles->addWidget(lblTitle);
    titles->addStretch();
    titles->addWidget(lblDB);
    auto* body = new QHBoxLayout;
    body->addWidget(grDatabase);
    body->addWidget(nbook, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Shortcuts);
    buttons->addWidget(btBrowse);
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(HelpBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(titles);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);
    perms::makeFixedDialog(this);

    // Tab moves from the buttons to the database grid and then to the pages.
    QWidget* order[] = {Shortcuts, btBrowse, OKBtn, CancelBtn, HelpBtn, grDatabase, nbook};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    // Only notifications naming no field (negative) re-read the pages; edits to a single field are
    // ignored.
    connect(dsDatabase, &ui::DataSource::dataChange, this, [this](int field) {
        if (field < 0)
            dsDatabaseDataChange();
    });
    connect(Shortcuts, &QPushButton::clicked, this, &TfrmPerm::ShortcutsClick);
    connect(btBrowse, &QPushButton::clicked, this, &TfrmPerm::btBrowseClick);
    connect(OKBtn, &QPushButton::clicked, this, &TfrmPerm::OKBtnClick);
    // Cancel goes through the reject override, which discards pending edits.
    connect(CancelBtn, &QPushButton::clicked, this, &TfrmPerm::reject);
    connect(HelpBtn, &QPushButton::clicked, this, &TfrmPerm::HelpBtnClick);
}

// The data sources are children deleted after the table members, so both are detached first.
TfrmPerm::~TfrmPerm() {
    dsPerm->setDataSet(nullptr);
    dsDatabase->setDataSet(nullptr);
}

// 31 boxes in all, the Contacts row having no View box, so the box for row r, column c sits at
// rightBoxes index r * 4 + c − 1: Notes Add (1, 1) is index 4.
QWidget* TfrmPerm::buildDataPage() {
    auto* page = new QWidget;
    cbAccess =
        new ui::DBCheckBox(QStringLiteral("Yes, user has access to database"), dsPerm, QStringLiteral("Access"), page);
    lblNote = new QLabel(
        QStringLiteral("Note: if user doesn't have access to the database then all permissions will have no effect."),
        page);
    lblNote->setWordWrap(true);

    // The rights grid and its two buttons, which pnlHide covers while Access is not ticked.
    m_rightsArea = new QWidget;
    auto* grid = new QGridLayout;
    // Also used in each box's accessible name, such as "Phone calls Delete".
    const char* headings[] = {"View", "Add", "Chg", "Delete"};
    for (int c = 0; c < 4; ++c)
        grid->addWidget(new QLabel(QString::fromLatin1(headings[c])), 0, c + 1, Qt::AlignHCenter);
    for (int r = 0; r < 8; ++r) {
        grid->addWidget(new QLabel(QString::fromLatin1(kRowCaptions[r])), r + 1, 0);
        for (int c = 0; c < 4; ++c) {
            if (r == 0 && c == 0)
                continue;  // no View box on the Contacts row
            auto* box = new ui::DBCheckBox(QString(), dsPerm, QString::fromLatin1(kRightFields[r][c]));
            box->setAccessibleName(
                QStringLiteral("%1 %2").arg(QString::fromLatin1(kRowCaptions[r]), QString::fromLatin1(headings[c])));
            grid->addWidget(box, r + 1, c + 1, Qt::AlignHCenter);
            rightBoxes.append(box);
        }
    }
    // Created without a parent; the layout of m_rightsArea takes them over.
    btSetData = button("Set all", nullptr);
    btClearData = button("Clear all", nullptr);
    auto* rightsButtons = new QHBoxLayout;
    rightsButtons->addStretch();
    rightsButtons->addWidget(btSetData);
    rightsButtons->addWidget(btClearData);
    auto* areaLayout = new QVBoxLayout(m_rightsArea);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->addLayout(grid);
    areaLayout->addLayout(rightsButtons);

    // The stack holds the rights area and this label; showAccess picks one from the Access box.
    pnlHide = new QLabel;
    pnlHide->setAlignment(Qt::AlignCenter);
    pnlHide->setWordWrap(true);
    pnlHide->setAutoFillBackground(true);
    m_rightsStack = new QStackedWidget;
    m_rightsStack->addWidget(m_rightsArea);
    m_rightsStack->addWidget(pnlHide);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(cbAccess);
    layout->addWidget(lblNote);
    layout->addWidget(m_rightsStack, 1);

    // clicked comes only from the user, so a change of record never triggers it;
    // dsDatabaseDataChange calls showAccess itself.
    connect(cbAccess, &QCheckBox::clicked, this, &TfrmPerm::cbAccessClick);
    connect(btSetData, &QPushButton::clicked, this, &TfrmPerm::btSetDataClick);
    connect(btClearData, &QPushButton::clicked, this, &TfrmPerm::btClearDataClick);
    return page;
}

// TabFields and TabCaptions are read by the same index. The boxes fill columns of seven: i = 9
// goes to row 2, column 1.
QWidget* TfrmPerm::buildTabsPage() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout;
    const QStringList& fields = perms::TabFields();
    const QStringList& captions = perms::TabCaptions();
    for (int i = 0; i < fields.size(); ++i) {
        auto* box = new ui::DBCheckBox(captions[i], dsPerm, fields[i]);
        grid->addWidget(box, i % 7, i / 7);
        tabBoxes.append(box);
    }
    btSetAllTab = button("Set all", page);
    btClrAllTab = button("Clear all", page);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btSetAllTab);
    buttons->addWidget(btClrAllTab);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addLayout(buttons);
    connect(btSetAllTab, &QPushButton::clicked, this, &TfrmPerm::btSetAllTabClick);
    connect(btClrAllTab, &QPushButton::clicked, this, &TfrmPerm::btClrAllTabClick);
    return page;
}

QWidget* TfrmPerm::buildActionsPage() {
    auto* page = new QWidget;
    lbPerm = new TPickList(page);
    lbPerm->addItems(perms::ActionCaptions());
    // Exactly sixteen rows of 16 pixels plus the frame on both sides.
    lbPerm->setFixedHeight(TPickList::kItemHeight * 16 + 2 * lbPerm->frameWidth());
    lbPerm->setMinimumWidth(lbPerm->fontMetrics().horizontalAdvance(QLatin1Char('n')) * 38);
    lblNset = new QLabel(page);
    btSetAct = button("Set all", page);
    btClearAct = button("Clear all", page);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lblNset);
    buttons->addStretch();
    buttons->addWidget(btSetAct);
    buttons->addWidget(btClearAct);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(lbPerm);
    layout->addLayout(buttons);
    // Click, not the list's own signals, so only toggling gestures reach the record.
    connect(lbPerm, &TPickList::Click, this, &TfrmPerm::lbPermClick);
    connect(btSetAct, &QPushButton::clicked, this, &TfrmPerm::btSetActClick);
    connect(btClearAct, &QPushButton::clicked, this, &TfrmPerm::btClearActClick);
    return page;
}

// Setup runs once, on the first show the program causes.
void TfrmPerm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_shown || event->spontaneous())
        return;
    m_shown = true;
    perms::centreOnScreen(this);
    FormShow();
}

// The first two lines give the "no access" panel the button colour as its background. Inside the
// guard, tblPerm is opened before ActionRun reads it, and all tables before InitializeAllUsers. On
// failure, m_ready stays false and reject is queued so it runs once the show event has returned.
void TfrmPerm::FormShow() {
    QPalette face = pnlHide->palette();
    face.setColor(QPalette::Window, palette().color(QPalette::Button));
    pnlHide->setPalette(face);
    const bool ok = ui::runGuarded([this] {
        ui::BusyCursor busy;
        if (!tblPerm.Active())
            tblPerm.Open();
        m_actions = perms::ActionRun(tblPerm);
        if (!tblDatabase.Active())
            tblDatabase.Open();
        if (!m_users.Active())
            m_users.Open();
        InitializeAllUsers();
        nbook->setCurrentWidget(pageData);
        // Only the edited user's own record: it may have been deleted by another workstation meanwhile.
        if (m_users.FieldByName(QStringLiteral("Who")).AsString() == UserId)
            perms::settleSuperUser(m_users);
    });
    if (!ok) {
        QMetaObject::invokeMethod(this, &TfrmPerm::reject, Qt::QueuedConnection);
        return;
    }
    // m_ready is set before this call, which would otherwise return at once; changes raised while
    // the tables opened were ignored, so this call shows the current database's record.
    m_ready = true;
    dsDatabaseDataChange();
    OKBtn->setFocus();
}

void TfrmPerm::InitializeAllUsers() {
    perms::InitializeAllUsers(m_users, tblDatabase, tblPerm, UserId);
    // The title names the user the users cursor is on.
    lblTitle->setText(QStringLiteral("User: %1").arg(m_users.FieldByName(QStringLiteral("Who")).AsString()));
}

void TfrmPerm::InitializePermSetting(const QString& who) {
    perms::InitializePermSetting(tblDatabase, tblPerm, who);
}

// The previous record is stored before FindKey moves the cursor away from it. showAccess runs
// outside the guard, so the pages follow the Access box even after a failure.
void TfrmPerm::dsDatabaseDataChange() {
    if (!m_ready || !tblDatabase.Active() || !tblPerm.Active())
        return;
    ui::runGuarded([this] {
        perms::storeShown(tblPerm);
        const QString db = tblDatabase.IsEmpty() ? QString() : tblDatabase.FieldByName(QStringLiteral("DB")).AsString();
        m_shownDb = db;
        // Missing only when another workstation deleted it meanwhile: the pages then show nothing that
        // could be changed, rather than the record of the database shown before.
        nbook->setEnabled(tblPerm.FindKey({db, UserId}));
        lblDB->setText(QStringLiteral("Database: %1").arg(db));
        // Shown in place of the rights area when the record's Access box is not ticked.
        pnlHide->setText(QStringLiteral("%1 has no access to database %2").arg(UserId, db));
        permissionToCheckmarks();
        updateNumberSet();
    });
    showAccess();
}

// Without access, the rights area is replaced by the panel, and the Visible Tabs and Actions tabs
// are hidden.
void TfrmPerm::showAccess() {
    const bool hide = !cbAccess->isChecked();
    m_rightsStack->setCurrentWidget(hide ? static_cast<QWidget*>(pnlHide) : m_rightsArea);
    nbook->setTabVisible(nbook->indexOf(pageTabs), !hide);
    nbook->setTabVisible(nbook->indexOf(pageActions), !hide);
}

void TfrmPerm::cbAccessClick() {
    showAccess();
}

void TfrmPerm::setAllDB(bool value) {
    perms::setAllDB(tblPerm, value);
}

void TfrmPerm::setAllTabs(bool value) {
    perms::setAllTabs(tblPerm, value);
}

void TfrmPerm::setAllActions(bool value) {
    perms::setAllActions(tblPerm, value);
}

void TfrmPerm::btSetDataClick() {
    ui::runGuarded([this] { setAllDB(true); });
}

void TfrmPerm::btClearDataClick() {
    ui::runGuarded([this] { setAllDB(false); });
}

void TfrmPerm::btSetAllTabClick() {
    ui::runGuarded([this] { setAllTabs(true); });
}

void TfrmPerm::btClrAllTabClick() {
    ui::runGuarded([this] { setAllTabs(false); });
}

// The action list is not bound to the record, so after the write it is re-read and its count
// updated; the bound boxes of the other pages follow on their own.
void TfrmPerm::setActions(bool value) {
    ui::runGuarded([&] {
        setAllActions(value);
        permissionToCheckmarks();
        updateNumberSet();
    });
}

void TfrmPerm::btSetActClick() {
    setActions(true);
}

void TfrmPerm::btClearActClick() {
    setActions(false);
}

// Clicks before FormShow succeeded are ignored, since m_actions and the record are not yet set.
void TfrmPerm::lbPermClick() {
    if (!m_ready)
        return;
    ui::runGuarded([this] {
        CheckMarksToPermission();
        updateNumberSet();
    });
    // A write that failed (a record locked elsewhere) leaves the list showing the record.
    if (tblPerm.State() == tables::DataSetState::Browse)
        ui::runGuarded([this] { permissionToCheckmarks(); });
}

void TfrmPerm::permissionToCheckmarks() {
    // The bound controls do not follow the record while it is read.
    tables::ControlsOff off{&tblPerm};
    // The guard is released as this method returns.
    perms::permissionToCheckmarks(this, lbPerm, tblPerm, m_actions);
}

void TfrmPerm::CheckMarksToPermission() {
    perms::CheckMarksToPermission(lbPerm, tblPerm, m_actions);
}

void TfrmPerm::updateNumberSet() {
    perms::updateNumberSet(lbPerm, lblNset);
}

// Only a warning: OK still goes on to store.
void TfrmPerm::checkDBSuperUser() {
    if (perms::dbSupervisorWarningDue(m_users, tblPerm, m_actions))
        ui::ShowError(perms::kDBSupervisorWarning);
}

// The result stays Rejected unless accept runs. The Perm record is stored before the user record,
// so a failure there leaves the user record unstored and the dialog open.
void TfrmPerm::OKBtnClick() {
    setResult(QDialog::Rejected);
    if (!m_ready)
        return;
    const bool stored = ui::runGuarded([this] {
        checkDBSuperUser();
        perms::storeShown(tblPerm);
        perms::storeShown(m_users);
    });
    if (stored)
        accept();
}

void TfrmPerm::ShortcutsClick() {
    if (!m_ready)
        return;
    // Both records are stored first so the shortcut dialog reads them, and Refresh afterwards
    // brings back what it wrote before the list is re-read.
    ui::runGuarded([this] {
        perms::storeShown(tblPerm);
        perms::storeShown(m_users);
        TfrmShortCut dialog(this, tblPerm.session());
        dialog.UserId = m_users.FieldByName(QStringLiteral("Who")).AsString();
        dialog.DatabaseCode = tblDatabase.FieldByName(QStringLiteral("DB")).AsString();
        dialog.exec();
        tblPerm.Refresh();
        permissionToCheckmarks();
        updateNumberSet();
    });
    showAccess();
}

void TfrmPerm::btBrowseClick() {
    if (!m_ready)
        return;
    ui::runGuarded([this] {
        // The browser writes the same records through a cursor of its own, and the cursors of one
        // session share a record's lock: the shown change is stored first (as before the shortcuts),
        // or storing it afterwards would overwrite what the browser stored.
        perms::storeShown(tblPerm);
        TfrmBrowse dialog(this, tblPerm.session());
        dialog.exec();
        // Refresh re-reads what the browser stored before the list and count are rebuilt;
        // showAccess then follows a changed Access flag.
        tblPerm.Refresh();
        permissionToCheckmarks();
        updateNumberSet();
    });
    showAccess();
}

void TfrmPerm::HelpBtnClick() {
    ui::ShowHelp(1420);
}

// Both cancels share one guard, so a failure in the first skips the second; the dialog closes
// either way.
void TfrmPerm::reject() {
    ui::runGuarded([this] {
        if (tblPerm.Active() && perms::isEditing(tblPerm))
            tblPerm.Cancel();
        if (m_users.Active() && perms::isEditing(m_users))
            m_users.Cancel();
    });
    QDialog::reject();
}
