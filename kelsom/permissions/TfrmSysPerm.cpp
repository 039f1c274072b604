/*
 * Builds the system permission editor and keeps its pick list, its count label and the grid in
 * step with the user record under tblUserPref. Data flows both ways through the perms helpers. On
 * every data change of the data source, dsUserPrefDataChange writes the record's permission fields
 * into the list, and a click in the list writes the checks back into the record. m_ready gates
 * that flow: it is false until FormShow has opened the table and built m_run. FlagOff drops it
 * while checks are written back or copied to all users, so the data changes those writes cause do
 * not reload the list midway. OK stores the shown record, and Cancel discards its pending edit.
 */
#include "permissions/TfrmSysPerm.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "common/Journal.h"
#include "common/JournaledChange.h"
#include "permissions/PermissionLook.h"
#include "permissions/PermissionModel.h"
#include "permissions/PermissionRecords.h"
#include "permissions/TPickList.h"
#include "ui/BusyCursor.h"
#include "ui/DBCheckBox.h"
#include "ui/DBGrid.h"
#include "ui/DataSource.h"
#include "ui/HelpViewer.h"
#include "ui/MessageBoxes.h"

namespace {

const QString kAlias = QStringLiteral("QUILLDB");

// Clears a flag for a scope and sets it again however the scope ends.
class FlagOff {
public:
    explicit FlagOff(bool& flag) : m_flag(flag) { m_flag = false; }
    // The destructor sets the flag true whatever value it held before. Both uses here are reached
    // only after m_ready was checked true.
    ~FlagOff() { m_flag = true; }
    FlagOff(const FlagOff&) = delete;
    FlagOff& operator=(const FlagOff&) = delete;

private:
    bool& m_flag;
};

}  // namespace

TfrmSysPerm::TfrmSysPerm(QWidget* owner, tables::Session& session)
    : QDialog(owner),
      tblUserPref(kAlias, QStringLiteral("USERPREF.DB"), QString(), session),
      tblU2(kAlias, QStringLiteral("USERPREF.DB"), QString(), session) {
    setWindowTitle(QStringLiteral("System Permissions"));
    // A store made by moving to another user is journaled like every other store of this dialog.
    tblUserPref.BeforePost = [](tables::Table& table) {
        // Only edits of an existing record get a journal entry; a post from Insert state makes
        // none.
        if (table.State() == tables::DataSetState::Edit)
            JournalRecordChange(table, kJournalRecordChanged);
    };
    dsUserPref = new ui::DataSource(&tblUserPref, this);
    dsUserPref->setStore(perms::storeShown);  // a store on moving to another row: the record and its entry as one

    lblTitle = new QLabel(this);
    perms::makeTitle(lblTitle);
    grid = new ui::DBGrid(this);
    grid->setDataSource(dsUserPref);
    grid->setColumns({{QStringLiteral("Who"), QStringLiteral("Who"), 6},
                      {QStringLiteral("FullName"), QStringLiteral("FullName"), 17}});
    grid->showRowIndicator();
    // Frame on both sides, the row indicator's widest header, 20 pixels, then 6 and 17 characters
    // for the two columns. For example, a frame of 1, a header of 15 and columns of 42 and 119
    // pixels give 2+15+20+42+119 = 198.
    int gridWidth = grid->frameWidth() * 2 + grid->verticalHeader()->maximumWidth() + 20 + grid->charsToPixels(6) +
                    grid->charsToPixels(17);
    grid->setFixedWidth(gridWidth);

    lbPerm = new TPickList(this);
    lbPerm->addItems(perms::SystemCaptions());
    // The list is exactly 20 rows tall plus both frame edges, so any further captions scroll.
    lbPerm->setFixedHeight(TPickList::kItemHeight * 20 + 2 * lbPerm->frameWidth());
    lbPerm->setMinimumWidth(lbPerm->fontMetrics().horizontalAdvance(QLatin1Char('n')) * 48);
    lblNset = new QLabel(this);
    btSetAct = new QPushButton(QStringLiteral("&Set all"), this);
    btClearAct = new QPushButton(QStringLiteral("&Clear all"), this);

    GroupBox4 = new QGroupBox(QStringLiteral("Supervisor priviledges?"), this);
    dbYes = new ui::DBCheckBox(QStringLiteral("&Yes, supervisor overrides all permission settings"), dsUserPref,
                               QStringLiteral("SuperUser"), GroupBox4);
    auto* groupLayout = new QVBoxLayout(GroupBox4);
    groupLayout->addWidget(dbYes);

    BitBtn1 = new QPushButton(QStringLiteral("Sh&ortcuts"), this);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
    OKBtn->setDefault(true);
    for (QPushButton* b : {btSetAct, btClearAct, BitBtn1, CancelBtn, HelpBtn}) b->setAutoDefault(false);

    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(lblNset);
    listButtons->addStretch();
    listButtons->addWidget(btSetAct);
    listButtons->addWidget(btClearAct);
    auto* right = new QVBoxLayout;
    right->addWidget(lbPerm);
    right->addLayout(listButtons);
    right->addWidget(GroupBox4);
    auto* left = new QVBoxLayout;
    left->addWidget(grid, 1);
    left->addWidget(BitBtn1);
    auto* body = new QHBoxLayout;
    body->addLayout(left);
    body->addLayout(right);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(HelpBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblTitle);
    layout->addLayout(body);
    layout->addLayout(buttons);
    perms::makeFixedDialog(this);

    QWidget* order[] = {lbPerm, OKBtn, CancelBtn, HelpBtn, btSetAct, btClearAct, grid, BitBtn1, dbYes};
    // Each widget is linked to the one before it in the array, so Tab runs from the list to the
    // dialog buttons and only then to the list buttons, grid, Shortcuts and the supervisor box.
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    // The row argument of dataChange is dropped; every change refreshes the whole display.
    connect(dsUserPref, &ui::DataSource::dataChange, this, [this](int) { dsUserPrefDataChange(); });
    connect(lbPerm, &TPickList::Click, this, &TfrmSysPerm::lbPermClick);
    connect(btSetAct, &QPushButton::clicked, this, &TfrmSysPerm::btSetActClick);
    connect(btClearAct, &QPushButton::clicked, this, &TfrmSysPerm::btClearActClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmSysPerm::BitBtn1Click);
    connect(OKBtn, &QPushButton::clicked, this, &TfrmSysPerm::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TfrmSysPerm::reject);
    connect(HelpBtn, &QPushButton::clicked, this, &TfrmSysPerm::HelpBtnClick);
}

TfrmSysPerm::~TfrmSysPerm() {
    // The table is a member and is destroyed right after this body, but dsUserPref is a child that
    // QDialog deletes later. Detaching first means the data source never outlives the table it
    // points at.
    dsUserPref->setDataSet(nullptr);
}

void TfrmSysPerm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // m_shown makes the setup run once, so showing the dialog again does not reopen the table or
    // move the window. Spontaneous shows from the window system are skipped as well.
    if (m_shown || event->spontaneous())
        return;
    m_shown = true;
    perms::centreOnScreen(this);
    FormShow();
}

void TfrmSysPerm::FormShow() {
    const bool ok = ui::runGuarded([this] {
        ui::BusyCursor busy;
        if (!tblUserPref.Active())
            tblUserPref.Open();
        // m_run is built from the open table and must exist before m_ready lets any check be read
        // or written.
        m_run = perms::SystemRun(tblUserPref);
        tblUserPref.FindKey({UserId});  // a missing user: the first one stays current
        // m_ready is set before the explicit refresh, because the row change from FindKey arrived
        // while it was still false and skipped the list.
        m_ready = true;
        dsUserPrefDataChange();
    });
    // A failed open closes the dialog, but through the queue, so reject runs once exec's event
    // loop is running instead of inside showEvent.
    if (!ok)
        QMetaObject::invokeMethod(this, &TfrmSysPerm::reject, Qt::QueuedConnection);
    OKBtn->setFocus();
}

void TfrmSysPerm::dsUserPrefDataChange() {
    // A table that is not open has no fields to show, so a change that arrives before FormShow
    // does nothing.
    if (!tblUserPref.Active())
        return;
    ui::runGuarded([this] {
        lblTitle->setText(QStringLiteral("Global System Permissions for : %1")
                              .arg(tblUserPref.FieldByName(QStringLiteral("Who")).AsString()));
        if (m_ready)
            permissionToCheckmarks();
        // The count is refreshed even before m_ready, unlike the checks.
        updateNumberSet();
    });
}

void TfrmSysPerm::permissionToCheckmarks() {
    perms::permissionToCheckmarks(this, lbPerm, tblUserPref, m_run);
}

void TfrmSysPerm::CheckMarksToPermission() {
    FlagOff off(m_ready);
    perms::CheckMarksToPermission(lbPerm, tblUserPref, m_run);
}

void TfrmSysPerm::updateNumberSet() {
    perms::updateNumberSet(lbPerm, lblNset);
}

void TfrmSysPerm::setAllSysActions(bool value) {
    perms::setAllSysActions(tblUserPref, value);
}

void TfrmSysPerm::checkSuperUser() {
    // It only shows the warning. OKBtnClick goes on to store the record either way.
    if (perms::sysSupervisorWarningDue(tblUserPref, m_run))
        ui::ShowError(perms::kSysSupervisorWarning);
}

void TfrmSysPerm::ApplyToAll(const QString&) {
    ui::BusyCursor busy;
    FlagOff off(m_ready);
    // BitBtn1Click stores the shown record before calling this, so the copy starts from posted
    // values, not pending ones.
    perms::ApplyToAll(tblUserPref, tblU2);
}

void TfrmSysPerm::setAll(bool value) {
    // Set all and clear all do nothing until FormShow has opened the table.
    if (!m_ready)
        return;
    ui::runGuarded([&] {
        ui::BusyCursor busy;
        setAllSysActions(value);
        // The list is reread from the record, because setAllSysActions changes fields, not checks.
        permissionToCheckmarks();
        updateNumberSet();
    });
}

void TfrmSysPerm::btSetActClick() {
    setAll(true);
}

void TfrmSysPerm::btClearActClick() {
    setAll(false);
}

void TfrmSysPerm::BitBtn1Click() {
    if (!m_ready)
        return;
    ui::runGuarded([this] {
        const QString who = tblUserPref.FieldByName(QStringLiteral("Who")).AsString();
        // A no answer leaves the lambda before anything is stored or copied.
        if (!ui::questionBox(
                QStringLiteral("Apply the permission settings for user \"%1\" to all other users?").arg(who)))
            return;
        perms::storeShown(tblUserPref);
        ApplyToAll(who);
    });
}

void TfrmSysPerm::OKBtnClick() {
    // The result is set to Rejected first, so a failed store leaves the dialog open without an
    // accepted result.
    setResult(QDialog::Rejected);
    if (!m_ready)
        return;
    const bool stored = ui::runGuarded([this] {
        checkSuperUser();
        perms::storeShown(tblUserPref);
    });
    // accept runs only when the supervisor check and the store both completed without throwing.
    if (stored)
        accept();
}

void TfrmSysPerm::lbPermClick() {
    if (!m_ready)
        return;
    ui::runGuarded([this] {
        CheckMarksToPermission();
        updateNumberSet();
    });
    // A write that failed (a record locked elsewhere) leaves the list showing the record.
    if (tblUserPref.State() == tables::DataSetState::Browse)
        permissionToCheckmarks();
}

void TfrmSysPerm::HelpBtnClick() {
    ui::ShowHelp(1410);
}

void TfrmSysPerm::reject() {
    // Only a pending edit is cancelled, and inside runGuarded, so a cancel that fails still lets
    // the dialog close.
    if (tblUserPref.Active() && perms::isEditing(tblUserPref))
        ui::runGuarded([this] { tblUserPref.Cancel(); });
    QDialog::reject();
}
