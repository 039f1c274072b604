/*
 * The copy-settings dialog: two pick lists of user IDs and a check box per settings group, plus
 * one for all of them. The opener calls FormShow, or showEvent calls it on the first
 * non-spontaneous show, to fill both lists before OK is any use. OK turns the ticked boxes into a
 * CopySettingsRequest, runs CopySettings under a busy cursor, then shows one box for the outcome
 * and leaves the dialog open for another copy. boxes() fixes the order in which the check boxes
 * are laid out, tabbed through and enabled.
 */
#include "TfrmSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "CopySettings.h"
#include "DialogFrame.h"
#include "UserIdList.h"
#include "ui/BusyCursor.h"
#include "ui/HelpViewer.h"
#include "ui/MessageBoxes.h"

TfrmSettings::TfrmSettings(tables::Session& session, QWidget* owner) : QDialog(owner), m_session(session) {
    setWindowTitle(QStringLiteral("Copy Settings"));

    GroupBox1 = new QGroupBox(QStringLiteral("Copy settings from one user to another"), this);
    lblFrom = new QLabel(QStringLiteral("From User:"), GroupBox1);
    cbFrom = new QComboBox(GroupBox1);
    lblTo = new QLabel(QStringLiteral("To User:"), GroupBox1);
    cbTo = new QComboBox(GroupBox1);
    for (QComboBox* list : {cbFrom, cbTo}) {
        list->setEditable(false);
        list->setMinimumContentsLength(5);
    }
    lblFrom->setBuddy(cbFrom);
    lblTo->setBuddy(cbTo);

    // Parents each check box on GroupBox1, so the group box owns and deletes it.
    const auto box = [this](const QString& caption) { return new QCheckBox(caption, GroupBox1); };
    using bulk::SettingsGroup;
    cbPhone = box(bulk::SettingsGroupCaption(SettingsGroup::Phone));
    cbDataEntry = box(bulk::SettingsGroupCaption(SettingsGroup::DataEntry));
    cbWordProcessing = box(bulk::SettingsGroupCaption(SettingsGroup::WordProcessing));
    cbEnvelope = box(bulk::SettingsGroupCaption(SettingsGroup::Envelope));
    cbReport = box(bulk::SettingsGroupCaption(SettingsGroup::Report));
    cbAlarm = box(bulk::SettingsGroupCaption(SettingsGroup::Alarm));
    cbPerm = box(bulk::SettingsGroupCaption(SettingsGroup::Permissions));
    cbWinfax = box(bulk::SettingsGroupCaption(SettingsGroup::WinFax));
    cbCostar = box(bulk::SettingsGroupCaption(SettingsGroup::CoStar));
    cbEmail = box(bulk::SettingsGroupCaption(SettingsGroup::Email));
    cbDup = box(bulk::SettingsGroupCaption(SettingsGroup::Duplicates));
    // cbAll has no group of its own; in btOKClick, ticking it adds every group.
    cbAll = box(bulk::kAllGroupsCaption);

    auto* frame = new QGridLayout(GroupBox1);
    frame->addWidget(lblFrom, 0, 0);
    frame->addWidget(cbFrom, 0, 1, Qt::AlignLeft);
    frame->addWidget(lblTo, 1, 0);
    frame->addWidget(cbTo, 1, 1, Qt::AlignLeft);
    const QList<QCheckBox*> all = boxes();
    // Two columns of six from row 2: i = 0..5 go to column 0 in rows 2 to 7, and i = 6..11 to
    // column 1, so cbWinfax (i = 7) lands in row 3, column 1.
    for (int i = 0; i < all.size(); ++i) frame->addWidget(all[i], 2 + i % 6, i / 6 == 0 ? 0 : 1, 1, 1);

    btOK = new QPushButton(QStringLiteral("OK"), this);
    btOK->setDefault(true);
    btClose = new QPushButton(QStringLiteral("Cancel"), this);
    btHelp = new QPushButton(QStringLiteral("&Help"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btOK);
    buttons->addWidget(btClose);
    buttons->addWidget(btHelp);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);
    bulk::setDialogFrame(this);

    // The tab chain runs cbFrom, cbTo, the check boxes in boxes() order, then OK, Cancel and Help.
    QWidget* previous = cbFrom;
    for (QWidget* next :
         QList<QWidget*>{cbTo} + QList<QWidget*>(all.begin(), all.end()) + QList<QWidget*>{btOK, btClose, btHelp}) {
        setTabOrder(previous, next);
        previous = next;
    }

    connect(btOK, &QPushButton::clicked, this, &TfrmSettings::btOKClick);
    // Cancel closes through reject, which leaves the result Rejected.
    connect(btClose, &QPushButton::clicked, this, &TfrmSettings::reject);
    connect(btHelp, &QPushButton::clicked, this, &TfrmSettings::btHelpClick);
}

TfrmSettings::~TfrmSettings() = default;

QList<QCheckBox*> TfrmSettings::boxes() const {
    return {cbPhone, cbDataEntry, cbWordProcessing, cbEnvelope, cbReport, cbAlarm,
            cbPerm,  cbWinfax,    cbCostar,         cbEmail,    cbDup,    cbAll};
}

void TfrmSettings::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous shows, such as a restore from minimised, neither refill the lists nor move the
    // dialog.
    if (!event->spontaneous())
        bulk::showDialog(
            this, m_loaded, [this] { FormShow(); }, btOK);
}

void TfrmSettings::FormShow() {
    m_loaded = true;
    cbFrom->clear();
    cbTo->clear();
    const QStringList ids = bulk::UserIdList(m_session, /*exclusive=*/false);
    cbFrom->addItems(ids);
    cbTo->addItems(ids);
    // A copy needs two distinct users. With zero or one ID, OK, both lists and every box stay
    // disabled, and neither list gets a current index.
    const bool canCopy = ids.size() > 1;
    btOK->setEnabled(canCopy);
    cbFrom->setEnabled(canCopy);
    cbTo->setEnabled(canCopy);
    for (QCheckBox* box : boxes()) box->setEnabled(canCopy);
    if (canCopy) {
        // Both lists start on the first ID, so an OK without picking returns SameUser.
        cbFrom->setCurrentIndex(0);
        cbTo->setCurrentIndex(0);
    }
}

void TfrmSettings::btOKClick() {
    // A copy already running, reached through the messages the journal lets through, makes this
    // click do nothing.
    if (bulk::CopyInProgress())
        return;
    setResult(QDialog::Rejected);  // OK does not close the dialog

    bulk::CopySettingsRequest request;
    request.fromUser = cbFrom->currentText();
    request.toUser = cbTo->currentText();
    // Listed in the order of SettingsGroup. Because each pair is tested once, cbAll with cbPhone
    // ticked still adds Phone only once.
    const QList<QPair<QCheckBox*, bulk::SettingsGroup>> groups{
        {cbPerm, bulk::SettingsGroup::Permissions},    {cbPhone, bulk::SettingsGroup::Phone},
        {cbDataEntry, bulk::SettingsGroup::DataEntry}, {cbWordProcessing, bulk::SettingsGroup::WordProcessing},
        {cbEnvelope, bulk::SettingsGroup::Envelope},   {cbReport, bulk::SettingsGroup::Report},
        {cbAlarm, bulk::SettingsGroup::Alarm},         {cbWinfax, bulk::SettingsGroup::WinFax},
        {cbCostar, bulk::SettingsGroup::CoStar},       {cbEmail, bulk::SettingsGroup::Email},
        {cbDup, bulk::SettingsGroup::Duplicates},
    };
    for (const auto& [box, group] : groups)
        if (box->isChecked() || cbAll->isChecked())
            request.groups.append(group);

    bulk::CopySettingsOutcome outcome;
    {
        // The busy cursor ends with this block, so the outcome boxes below show the normal cursor.
        ui::BusyCursor busy;
        outcome = bulk::CopySettings(m_session, request);
    }
    switch (outcome.status) {
        // Busy: another copy holds the guard, and nothing is shown.
        case bulk::CopySettingsOutcome::Busy:
            break;
        case bulk::CopySettingsOutcome::SameUser:
            ui::ShowWarning(bulk::kSameUserText);
            break;
        // The warning names the user without a record, then the usual "Nothing copied" follows.
        case bulk::CopySettingsOutcome::UserNotFound:
            ui::ShowWarning(bulk::UserNotFoundText(outcome.missingUser));
            ui::informationBox(bulk::kNothingCopiedText);
            break;
        // No group was ticked.
        case bulk::CopySettingsOutcome::NothingCopied:
            ui::informationBox(bulk::kNothingCopiedText);
            break;
        case bulk::CopySettingsOutcome::Copied:
            ui::informationBox(bulk::CopiedText(request.fromUser, request.toUser));
            break;
        // Only the engine's message is shown, although permission rows stored before the error
        // stay changed.
        case bulk::CopySettingsOutcome::Failed:
            ui::errorBox(outcome.error);
            break;
    }
}

void TfrmSettings::btHelpClick() {
    // Opens the help topic numbered 1300.
    ui::ShowHelp(1300);
}
