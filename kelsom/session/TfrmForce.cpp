/*
 * The Force Users Off dialog. It opens cursors on userpref.db and SETTINGS.DB under the QUILLDB
 * alias and leaves all table work to the session functions, so this file keeps only widgets,
 * questions and messages. Each program-requested show registers the settings password, refills the
 * user list, reads the settings record and enables exactly one of Allow On and Force Off. The
 * sound file, Play and Repeat controls are bound to the settings record, and their changes stay as
 * pending edits until Force Off, Allow On or closing posts them. Every action runs inside
 * ui::runGuarded.
 */
#include "session/TfrmForce.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <iterator>

#include "session/AlarmSound.h"
#include "session/ForceOff.h"
#include "session/TfrmWhosOn.h"
#include "ui/DBCheckBox.h"
#include "ui/DBEdit.h"
#include "ui/DataSource.h"
#include "ui/HelpViewer.h"
#include "ui/MessageBoxes.h"

namespace {

const QString kAlias = QStringLiteral("QUILLDB");

// True while the cursor holds an unposted edit or insert; postPendingSettings posts only in that
// case.
bool isEditing(const tables::Table& table) {
    return table.State() == tables::DataSetState::Edit || table.State() == tables::DataSetState::Insert;
}

}  // namespace

// The data sources are created after both cursors and point at them, which is why the destructor
// detaches them first.
TfrmForce::TfrmForce(tables::Session& session, QWidget* owner)
    : QDialog(owner),
      tblUserPref(kAlias, QStringLiteral("userpref.db"), QString(), session),
      tblSettings(kAlias, QStringLiteral("SETTINGS.DB"), QString(), session),
      m_session(session) {
    dsUserPref = new ui::DataSource(&tblUserPref, this);
    dsSettings = new ui::DataSource(&tblSettings, this);
    buildWindow();
}

TfrmForce::~TfrmForce() {
    // The bound controls let go of the cursors before the cursors go.
    dsSettings->setDataSet(nullptr);
    dsUserPref->setDataSet(nullptr);
}

void TfrmForce::buildWindow() {
    setWindowTitle(QStringLiteral("Force Users Off"));

    lblHeading = new QLabel(QStringLiteral("Force users off of Quillary Professional"), this);
    QFont headingFont = lblHeading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.5);
    headingFont.setBold(true);
    lblHeading->setFont(headingFont);

    cbUsers = new QComboBox(this);  // pick only: not editable
    lblUsers = new QLabel(QStringLiteral("Who are you?"), this);
    Edit1 = new QLineEdit(this);
    lblReason = new QLabel(QStringLiteral("Reason:"), this);
    edWarn = new QSpinBox(this);
    // The spin box offers the same 1..15 range that clampedWarning writes, starting at the default
    // of 3 minutes.
    edWarn->setRange(session::kMinWarn, session::kMaxWarn);
    edWarn->setValue(session::kDefaultWarn);
    lblWarn = new QLabel(QStringLiteral("Warning (minutes):"), this);
    edSound = new ui::DBEdit(dsSettings, QStringLiteral("ForceWav"), this);
    lblSound = new QLabel(QStringLiteral("Sound file (*.wav)"), this);
    sbDir = new QToolButton(this);
    sbDir->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    sbDir->setAccessibleName(QStringLiteral("Choose the sound file"));
    btTest = new QPushButton(QStringLiteral("Test"), this);
    cbPlay = new ui::DBCheckBox(QStringLiteral("Play?"), dsSettings, QStringLiteral("ForcePlay"), this);
    cbRepeat = new ui::DBCheckBox(QStringLiteral("Repeat?"), dsSettings, QStringLiteral("ForceRepeat"), this);
    lblUsers->setBuddy(cbUsers);
    lblReason->setBuddy(Edit1);
    lblWarn->setBuddy(edWarn);
    lblSound->setBuddy(edSound);
    // Makes the reason box about 44 average characters wide, measured by the width of 'n'.
    Edit1->setMinimumWidth(Edit1->fontMetrics().horizontalAdvance(QLatin1Char('n')) * 44);
    cbUsers->setMinimumContentsLength(5);

    pnlNotes = new QFrame(this);
    pnlNotes->setFrameShape(QFrame::StyledPanel);
    lblNote1 = new QLabel(
        QStringLiteral("Force users who are currently on to log out.  If they are not at their workstations, they "
                       "will be logged out automatically.  New logins will not be allowed until you click on the "
                       "Allow On button."),
        pnlNotes);
    lblNote2 = new QLabel(
        QStringLiteral("The reason should give the user an estimate of when the system will be available.  Also, "
                       "there is a time lag from the time you click Force Off until the time the users get the "
                       "message."),
        pnlNotes);
    for (QLabel* note : {lblNote1, lblNote2}) note->setWordWrap(true);
    auto* notes = new QVBoxLayout(pnlNotes);
    notes->addWidget(lblNote1);
    notes->addWidget(lblNote2);

    btWhosOn = new QPushButton(QStringLiteral("&Who's on?"), this);
    btHistory = new QPushButton(QStringLiteral("&Last time"), this);
    btOn = new QPushButton(QStringLiteral("&Allow On"), this);
    btOff = new QPushButton(QStringLiteral("&Force Off"), this);
    btClose = new QPushButton(QStringLiteral("Close"), this);
    btHelp = new QPushButton(QStringLiteral("&Help"), this);
    // Which of Allow On and Force Off applies is known once the settings record has been read.
    btOn->setEnabled(false);
    btOff->setEnabled(false);
    // With auto-default off, pressing Enter in a field does not press Force Off or any other
    // button of the dialog.
    for (QPushButton* button : {btTest, btWhosOn, btHistory, btOn, btOff, btClose, btHelp})
        button->setAutoDefault(false);

    auto* fields = new QGridLayout;
    fields->addWidget(lblUsers, 0, 0);
    fields->addWidget(cbUsers, 0, 1, Qt::AlignLeft);
    fields->addWidget(lblReason, 1, 0);
    fields->addWidget(Edit1, 1, 1, 1, 3);
    fields->addWidget(lblWarn, 2, 0);
    fields->addWidget(edWarn, 2, 1, Qt::AlignLeft);
    fields->addWidget(lblSound, 3, 0);
    auto* sound = new QHBoxLayout;
    sound->addWidget(edSound, 1);
    sound->addWidget(sbDir);
    sound->addWidget(btTest);
    fields->addLayout(sound, 3, 1, 1, 3);
    auto* soundFlags = new QHBoxLayout;
    soundFlags->addWidget(cbPlay);
    soundFlags->addWidget(cbRepeat);
    soundFlags->addStretch();
    fields->addLayout(soundFlags, 4, 1, 1, 3);
    fields->setColumnStretch(3, 1);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {btWhosOn, btHistory, btOn, btOff, btClose, btHelp}) buttons->addWidget(button);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblHeading, 0, Qt::AlignHCenter);
    layout->addLayout(fields);
    layout->addWidget(pnlNotes);
    layout->addLayout(buttons);
    // The notes wrap within the width of the fields instead of widening the dialog.
    const int noteWidth = fields->sizeHint().width();
    pnlNotes->setFixedWidth(noteWidth);
    // The dialog takes its layout's size hint and cannot be resized, so the fixed note width set
    // above decides how wide the dialog is.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setWindowFlags((windowFlags() & ~(Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint)) |
                   Qt::MSWindowsFixedSizeDialogHint);

    // The tab order follows the layout from top to bottom, with the buttons last.
    QWidget* order[] = {cbUsers,  Edit1,    edWarn,    edSound, sbDir, btTest,  cbPlay,
                        cbRepeat, btWhosOn, btHistory, btOn,    btOff, btClose, btHelp};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    connect(btOff, &QPushButton::clicked, this, &TfrmForce::btOffClick);
    connect(btOn, &QPushButton::clicked, this, &TfrmForce::btOnClick);
    connect(btHistory, &QPushButton::clicked, this, &TfrmForce::btHistoryClick);
    connect(btTest, &QPushButton::clicked, this, &TfrmForce::btTestClick);
    connect(sbDir, &QToolButton::clicked, this, &TfrmForce::sbDirClick);
    connect(btWhosOn, &QPushButton::clicked, this, &TfrmForce::btWhosOnClick);
    connect(btClose, &QPushButton::clicked, this, &TfrmForce::btCloseClick);
    connect(btHelp, &QPushButton::clicked, this, &TfrmForce::btHelpClick);
}

void TfrmForce::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when the window is
    // restored. Only a show the program asks for re-centres the dialog and reloads it.
    if (event->spontaneous())
        return;
    if (QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    FormShow();
}

void TfrmForce::FormShow() {
    ui::runGuarded([this] {
        // Start-up registered it already; a settings file that cannot be read here leaves the open
        // below to say that SETTINGS.DB cannot be read.
        session::RegisterSettingsPassword(m_session);

        // The combo box is cleared before it is filled, so showing the dialog again does not list
        // the users twice.
        const QStringList users = session::userIds(tblUserPref);
        cbUsers->clear();
        cbUsers->addItems(users);

        const session::ForceStatus status = session::readForceStatus(tblSettings);
        showState(status);
        // A limit of 0 means the field sets no limit, so the box keeps its own default maximum
        // length.
        if (const int limit = session::reasonLength(tblSettings); limit > 0)
            Edit1->setMaxLength(limit);
        Edit1->setText(status.reason);
        // A stored warning of 0 or less leaves the spin box as it is (3 on first use). Other
        // values are clamped, so a stored 20 shows as 15.
        if (status.warn > 0)
            edWarn->setValue(session::shownWarning(status.warn));
        // If the last requester is not in the list, indexOfUser gives -1 and the combo box is left
        // with nothing selected. Its text is then empty, so a Force Off without a choice stops at
        // BlankWho.
        cbUsers->setCurrentIndex(session::indexOfUser(users, status.who));
    });
}

void TfrmForce::showState(const session::ForceStatus& status) {
    // Allow On is enabled only when nothing refuses it, that is, while users are forced off. Force
    // Off always gets the opposite state, so exactly one of the two is enabled.
    btOn->setEnabled(session::allowOnRefusal(status).isEmpty());
    btOff->setEnabled(!btOn->isEnabled());
}

// Returning nullopt on Cancel makes forceUsersOff stop with PasswordCancelled, which shows no
// message.
std::optional<QString> TfrmForce::askPassword(const QString& who) {
    QInputDialog dialog(this);
    dialog.setWindowTitle(windowTitle());
    dialog.setLabelText(session::kRequesterPasswordPrompt.arg(who));
    dialog.setTextEchoMode(QLineEdit::Password);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

void TfrmForce::btOffClick() {
    ui::runGuarded([this] {
        session::ForceOffRequest request;
        request.who = cbUsers->currentText();
        request.reason = Edit1->text();
        request.warn = edWarn->value();
        session::ForceOffQuestions questions;
        questions.confirm = [] { return ui::questionBox(session::kConfirmForceOff); };
        // forceUsersOff calls the password question only when the chosen requester's record holds
        // a password.
        questions.password = [this](const QString& who) { return askPassword(who); };

        const session::ForceOffOutcome outcome = session::forceUsersOff(tblSettings, tblUserPref, request, questions);
        // After a successful write, the buttons swap at once without the record being read again.
        if (outcome == session::ForceOffOutcome::Forced) {
            btOn->setEnabled(true);
            btOff->setEnabled(false);
            ui::informationBox(session::kForcedOff);
            return;
        }
        // Declined and PasswordCancelled give an empty message, so nothing is shown for them.
        if (const QString message = session::forceOffMessage(outcome, request, tblSettings); !message.isEmpty())
            ui::ShowWarning(message);
        // Focus moves to the field at fault. Other refusals, such as a wrong password or a state
        // in which Force Off does not apply, leave the focus where it was.
        switch (outcome) {
            case session::ForceOffOutcome::BlankWho:
            case session::ForceOffOutcome::UnknownRequester:
                cbUsers->setFocus();
                return;
            case session::ForceOffOutcome::BlankReason:
            case session::ForceOffOutcome::LongReason:
            case session::ForceOffOutcome::ReasonControlCharacters:
                Edit1->setFocus();
                return;
            default:
                return;
        }
    });
}

void TfrmForce::btOnClick() {
    ui::runGuarded([this] {
        // If the confirmation is declined, nothing is written and the buttons stay as they are.
        if (session::allowUsersOn(tblSettings, [] { return ui::questionBox(session::kConfirmAllowOn); }) !=
            session::AllowOnOutcome::Allowed)
            return;
        btOn->setEnabled(false);
        btOff->setEnabled(true);
        ui::informationBox(session::kAllowedOn);
    });
}

void TfrmForce::btHistoryClick() {
    // The record is read again on each click, so the text reflects what is stored at that moment
    // rather than what was shown when the dialog opened.
    ui::runGuarded([this] { ui::informationBox(session::lastTimeText(session::readForceStatus(tblSettings))); });
}

void TfrmForce::btTestClick() {
    ui::runGuarded([this] {
        // The button's caption doubles as its state. The caption changes to Stop only when Repeat
        // is checked; otherwise the caption stays Test and the next click plays the sound again.
        if (btTest->text() == QLatin1String("Test")) {
            if (cbRepeat->isChecked())
                btTest->setText(QStringLiteral("Stop"));
            const session::ForceStatus status = session::readForceStatus(tblSettings);
            session::playAlarmSound(status.soundFile, true, status.repeatSound);
        } else {
            // Stopping restores the caption first and then calls playAlarmSound with an empty file
            // name and both flags false.
            btTest->setText(QStringLiteral("Test"));
            session::playAlarmSound(QString(), false, false);
        }
    });
}

void TfrmForce::sbDirClick() {
    QFileDialog dialog(this, QStringLiteral("Wav (sound) files"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);  // the filter below must apply
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("Wav files (*.wav)"), QStringLiteral("All files (*)")});
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    // Read-only files are not offered; folders always are.
    dialog.setFilter(QDir::AllDirs | QDir::Files | QDir::Writable | QDir::NoDot);
    // The file dialog opens on the currently stored sound file, if there is one.
    if (!edSound->text().isEmpty())
        dialog.selectFile(edSound->text());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString chosen = dialog.selectedFiles().constFirst();
    ui::runGuarded([this, &chosen] {
        dsSettings->edit();  // not posted here: Close, Force Off or Allow On posts it
        // The file is written through the field, so the bound sound box shows the new name at
        // once.
        tblSettings.FieldByName(QStringLiteral("ForceWav")).SetAsString(chosen);
    });
}

void TfrmForce::btWhosOnClick() {
    ui::runGuarded([this] {
        TfrmWhosOn whosOn(m_session, this);
        // The Who's on window's timer is set to 5000 ms, that is, every 5 seconds.
        whosOn.Timer1->setInterval(5000);
        whosOn.exec();
    });
}

bool TfrmForce::postPendingSettings() {
    // Returns what runGuarded returns. reject() keeps the dialog open when this is false.
    return ui::runGuarded([this] {
        if (tblSettings.Active() && isEditing(tblSettings))
            tblSettings.Post();
    });
}

void TfrmForce::btCloseClick() {
    // Close goes through reject(), so Close, Esc and the title-bar close all post pending settings
    // in the same way.
    reject();
}

void TfrmForce::reject() {
    // If posting the pending sound settings fails, the dialog stays open and those edits remain in
    // the record.
    if (!postPendingSettings())
        return;
    QDialog::reject();
}

void TfrmForce::btHelpClick() {
    ui::ShowHelp(1250);
}
