#include "TfrmReplace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "DialogFrame.h"
#include "ReplaceUserIds.h"
#include "UserIdList.h"
#include "ui/BusyCursor.h"
#include "ui/HelpViewer.h"
#include "ui/MessageBoxes.h"
#include "ui/TextCase.h"

namespace {

// Window messages are let through at least this often during a run (and whenever the status text
// changes), so the dialog repaints and stays responsive without paying for an empty pass of the
// event loop after each of a million records.
constexpr qint64 kPumpEveryMs = 10;

qint64 monotonicMs() {
    return QDeadlineTimer::current().deadline();
}

}  // namespace

TfrmReplace::TfrmReplace(tables::Session& session, QWidget* owner) : QDialog(owner), m_session(session) {
    setWindowTitle(QStringLiteral("Globally search and replace WHO values"));

    lblSource = new QLabel(QStringLiteral("Seach for this user ID:"), this);
    edSource = new QLineEdit(this);
    edSource->setMaxLength(3);
    ui::SetCharCase(edSource, ui::CharCase::Upper);
    edSource->setFixedWidth(edSource->fontMetrics().horizontalAdvance(QLatin1Char('W')) * 5);
    lblSource->setBuddy(edSource);
    lblReplace = new QLabel(QStringLiteral("Replace with this user ID:"), this);
    cbReplace = new QComboBox(this);
    cbReplace->setEditable(false);
    cbReplace->setMinimumContentsLength(5);
    lblReplace->setBuddy(cbReplace);

    btOK = new QPushButton(QStringLiteral("OK"), this);
    btOK->setDefault(true);
    btOK->setEnabled(false);
    btCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btHelp = new QPushButton(QStringLiteral("&Help"), this);

    GroupBox1 = new QGroupBox(QStringLiteral("Replace ALL Who fields for the following:"), this);
    cbContacts = new QCheckBox(QStringLiteral("All contact databases"), GroupBox1);
    cbNotDone = new QCheckBox(QStringLiteral("For NOT DONE events in all databases"), GroupBox1);
    cbDone = new QCheckBox(QStringLiteral("For DONE events in all databases (includes NOTES)"), GroupBox1);
    cbMarketing = new QCheckBox(QStringLiteral("Marketing assistant databases"), GroupBox1);
    cbHoliday = new QCheckBox(QStringLiteral("Holiday schedules"), GroupBox1);
    auto* boxes = new QVBoxLayout(GroupBox1);
    for (QCheckBox* box : {cbContacts, cbNotDone, cbDone, cbMarketing, cbHoliday}) {
        boxes->addWidget(box);
        connect(box, &QCheckBox::clicked, this, &TfrmReplace::cbContactsClick);
    }

    pnlStatus = new QLabel(this);
    pnlStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlStatus->setMinimumHeight(pnlStatus->fontMetrics().height() + 6);

    auto* ids = new QGridLayout;
    ids->addWidget(lblSource, 0, 0);
    ids->addWidget(edSource, 0, 1, Qt::AlignLeft);
    ids->addWidget(lblReplace, 1, 0);
    ids->addWidget(cbReplace, 1, 1, Qt::AlignLeft);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    buttons->addWidget(btHelp);
    buttons->addStretch();
    auto* top = new QHBoxLayout;
    top->addLayout(ids);
    top->addStretch();
    top->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(GroupBox1);
    layout->addWidget(pnlStatus);
    bulk::setDialogFrame(this);

    QWidget* order[] = {edSource,   cbReplace, btOK,   btCancel,    btHelp,
                        cbContacts, cbNotDone, cbDone, cbMarketing, cbHoliday};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    connect(btOK, &QPushButton::clicked, this, &TfrmReplace::btOKClick);
    connect(btCancel, &QPushButton::clicked, this, &TfrmReplace::reject);
    connect(btHelp, &QPushButton::clicked, this, &TfrmReplace::btHelpClick);
    qApp->installEventFilter(this);
}

TfrmReplace::~TfrmReplace() = default;

void TfrmReplace::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        bulk::showDialog(
            this, m_loaded, [this] { FormShow(); }, edSource);
}

void TfrmReplace::FormShow() {
    m_loaded = true;
    cbReplace->clear();
    cbReplace->addItems(bulk::UserIdList(m_session, /*exclusive=*/true));
    cbReplace->setCurrentIndex(cbReplace->count() > 0 ? 0 : -1);
}

bool TfrmReplace::anyBoxTicked() const {
    for (const QCheckBox* box : {cbContacts, cbNotDone, cbDone, cbMarketing, cbHoliday})
        if (box->isChecked())
            return true;
    return false;
}

void TfrmReplace::cbContactsClick() {
    // During a run OK stays disabled: the boxes may change, but only for the next run.
    btOK->setEnabled(!m_running && anyBoxTicked());
}

void TfrmReplace::btOKClick() {
    if (m_running || !anyBoxTicked() || cbReplace->currentIndex() < 0)
        return;
    setResult(QDialog::Rejected);  // OK does not close the dialog

    const QString searchId = bulk::ReplaceSearchId(edSource->text());
    edSource->setText(searchId);
    bulk::ReplaceRequest request;
    request.searchId = searchId;
    request.replacement = cbReplace->currentText();
    request.contacts = cbContacts->isChecked();
    request.notDoneEvents = cbNotDone->isChecked();
    request.doneEvents = cbDone->isChecked();
    request.marketing = cbMarketing->isChecked();
    request.holidays = cbHoliday->isChecked();
    if (!ui::questionBox(bulk::ReplaceQuestion(request.searchId, request.replacement)))
        return;

    bulk::ReplaceOutcome outcome;
    {
        ui::BusyCursor busy;
        m_running = true;
        m_quitRequested = false;
        m_lastPump = monotonicMs();
        btOK->setEnabled(false);
        btCancel->setEnabled(false);
        outcome = bulk::ReplaceUserIds(
            m_session, request,
            {[this](const QString& text) { showStatus(text); }, [this] { return letMessagesThrough(); }});
        m_running = false;
        busy.restore();
        cbContactsClick();
        btCancel->setEnabled(true);
        pnlStatus->clear();
    }

    switch (outcome.status) {
        case bulk::ReplaceOutcome::Finished:
            ui::ShowInfo(QStringLiteral("Finished"));
            break;
        case bulk::ReplaceOutcome::Failed:
            // The engine's cause, and what stays changed: the tables before and the committed part of
            // the one that failed.
            ui::errorBox(outcome.error + QStringLiteral("\n\n") + bulk::ReplaceStoredText(outcome));
            break;
        case bulk::ReplaceOutcome::Stopped:
            // The run gave way to the application's quit request, which it held back until the last
            // group of changes was stored with its journal entries: pass it on now.
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
            break;
    }
}

void TfrmReplace::showStatus(const QString& text) {
    pnlStatus->setText(text);
    m_lastPump = 0;  // let the new text be painted at once
}

bool TfrmReplace::letMessagesThrough() {
    const qint64 now = monotonicMs();
    if (now - m_lastPump >= kPumpEveryMs) {
        m_lastPump = now;
        QCoreApplication::processEvents();
    }
    return !m_quitRequested;
}

bool TfrmReplace::eventFilter(QObject* watched, QEvent* event) {
    // Quitting closes every window and ends every event loop at once; during a run that would leave
    // the walk in the middle of a group of changes. Hold the request back, stop the walk at the next
    // record, and quit once the stored changes are committed (btOKClick).
    if (m_running && watched == qApp && event->type() == QEvent::Quit) {
        m_quitRequested = true;
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmReplace::reject() {
    if (m_running)
        return;
    QDialog::reject();
}

void TfrmReplace::btHelpClick() {
    ui::ShowHelp(1200);
}
