/*
 * Builds the add/modify user dialog over a data source that the caller binds to its user cursor.
 * FormShow takes edWho's read-only flag as the sign of a modification and adapts the layout and
 * focus to it. OKBtnClick checks Who and FullName, then hands the record to users::storeUser,
 * which posts it with its journal entries and on failure tries to reopen the same insert or edit.
 * The dialog stays open for correction while the cursor is still editing and rejects when it is
 * not.
 */
#include "TfrmUser.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "ui/DialogLook.h"
#include "TfrmPassword.h"
#include "UserRecords.h"
#include "tables/Table.h"
#include "ui/DBEdit.h"
#include "ui/DataSource.h"
#include "ui/HelpViewer.h"
#include "ui/MessageBoxes.h"

namespace {

// An insert counts as editing too: both states hold unposted changes that Cancel drops.
bool isEditing(const tables::Table& table) {
    return table.State() == tables::DataSetState::Edit || table.State() == tables::DataSetState::Insert;
}

}  // namespace

TfrmUser::TfrmUser(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Add/modify User"));
    dsUserPref = new ui::DataSource(this);

    lblWho = new QLabel(QStringLiteral("User ID:"), this);
    lblFullname = new QLabel(QStringLiteral("Fullname:"), this);
    edWho = new ui::DBEdit(dsUserPref, QStringLiteral("Who"), this);
    edWho->setCharCase(ui::CharCase::Upper);
    // The edit takes at most three characters; the ID checks on OK refuse a single character.
    edWho->setMaxLength(3);
    edFullname = new ui::DBEdit(dsUserPref, QStringLiteral("FullName"), this);
    edFullname->setMaxLength(20);
    lblWho->setBuddy(edWho);
    lblFullname->setBuddy(edFullname);
    // Both widths are measured in the edit's font, so they follow it: room for five 'W' and for 26
    // 'n' characters.
    edWho->setMinimumWidth(edWho->fontMetrics().horizontalAdvance(QLatin1Char('W')) * 5);
    edFullname->setMinimumWidth(edFullname->fontMetrics().horizontalAdvance(QLatin1Char('n')) * 26);

    lblChange =
        new QLabel(QStringLiteral("You cannot change the user ID.  Only the fullname can be changed.  To change a "
                                  "user ID you must delete and re-add the user ID."),
                   this);
    lblChange->setWordWrap(true);
    // Hidden until FormShow finds the ID read-only.
    lblChange->setVisible(false);

    btPassword = new QPushButton(QStringLiteral("Set password"), this);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
    OKBtn->setDefault(true);

    auto* fields = new QGridLayout;
    fields->addWidget(lblWho, 0, 0);
    fields->addWidget(edWho, 0, 1, Qt::AlignLeft);
    fields->addWidget(lblFullname, 1, 0);
    fields->addWidget(edFullname, 1, 1);
    fields->addWidget(btPassword, 2, 1, Qt::AlignLeft);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(HelpBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(lblChange);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // The note wraps within the width of the fields instead of widening the dialog; its height is
    // fixed too, so that the fixed-size dialog makes room for it when it is shown.
    const int noteWidth = fields->sizeHint().width();
    lblChange->setFixedSize(noteWidth, lblChange->heightForWidth(noteWidth));
    ui::makeFixedDialog(this);

    setTabOrder(edWho, edFullname);
    setTabOrder(edFullname, btPassword);
    setTabOrder(btPassword, OKBtn);
    setTabOrder(OKBtn, CancelBtn);
    setTabOrder(CancelBtn, HelpBtn);

    connect(OKBtn, &QPushButton::clicked, this, &TfrmUser::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TfrmUser::CancelBtnClick);
    connect(btPassword, &QPushButton::clicked, this, &TfrmUser::btPasswordClick);
    connect(HelpBtn, &QPushButton::clicked, this, &TfrmUser::HelpBtnClick);
}

TfrmUser::~TfrmUser() {
    dsUserPref->setDataSet(nullptr);  // the controls let go of the caller's cursor before they go
}

void TfrmUser::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only programmatic shows run FormShow; spontaneous ones, such as restoring a minimized
    // window, would otherwise reset the focus and re-centre the dialog.
    if (!event->spontaneous())
        FormShow();
}

void TfrmUser::FormShow() {
    if (edWho->isReadOnly()) {
        // Modifying: the user ID is shown but cannot be changed, and Tab passes it by.
        QPalette palette = edWho->palette();
        // Giving Base the Button colour marks the ID as unchangeable while its text stays
        // readable.
        palette.setColor(QPalette::Base, palette.color(QPalette::Button));
        edWho->setPalette(palette);
        edWho->setFocusPolicy(Qt::ClickFocus);
        lblChange->setVisible(true);
        // Activating the layout at once lets the fixed-size dialog grow to hold the note before it
        // is centred below.
        layout()->activate();
        edFullname->setFocus();
    } else {
        edWho->setFocus();
    }
    ui::centreOnScreen(this);
}

void TfrmUser::OKBtnClick() {
    setResult(QDialog::Rejected);
    tables::Table* table = dsUserPref->dataSet();
    // Without a bound cursor OK does nothing and the dialog stays open.
    if (!table)
        return;
    ui::runGuarded([&] {
        // An ID being added is checked as typed; an existing user's ID only for being blank or short.
        const QString who = table->FieldByName(QStringLiteral("Who")).AsString();
        const bool adding = table->State() == tables::DataSetState::Insert;
        // A one-character ID such as "A" fails in both modes; only an ID being added also goes
        // through UserIdInputProblem.
        const QString problem = adding ? users::newUserIdProblem(who) : users::userIdProblem(who);
        if (!problem.isEmpty()) {
            ui::ShowWarning(problem);
            edWho->setFocus();
            return;
        }
        if (const QString nameProblem =
                users::fullNameProblem(table->FieldByName(QStringLiteral("FullName")).AsString());
            !nameProblem.isEmpty()) {
            ui::ShowWarning(nameProblem);
            edFullname->setFocus();
            return;
        }

        // Read before storeUser, because after it the cursor may be browsing (stored) or reopened
        // (failed).
        const bool modifying = table->State() == tables::DataSetState::Edit;
        const users::StoreResult stored = users::storeUser(*table);
        if (stored.status == users::StoreResult::Stored) {
            accept();
            return;
        }
        // A refused new user is above all an ID in use: the text says so, the engine's cause goes under it.
        const bool idToBlame = !modifying && stored.status == users::StoreResult::WriteFailed;
        ui::ShowWarning(users::storeProblemText(stored, modifying), idToBlame ? stored.error : QString());
        // storeUser reopens the insert or edit after a failed unit; if that also failed, the
        // cursor is no longer editing.
        if (!isEditing(*table)) {
            reject();  // nothing left to edit: the record could not be reopened
            return;
        }
        // Other failures leave the focus where it was, since the ID is not their cause.
        if (idToBlame)
            edWho->setFocus();
    });
}

void TfrmUser::CancelBtnClick() {
    reject();
}

void TfrmUser::reject() {
    // Cancel runs only while an insert or edit is open on the bound cursor.
    if (tables::Table* table = dsUserPref->dataSet(); table && isEditing(*table))
        ui::runGuarded([table] { table->Cancel(); });
    QDialog::reject();
}

void TfrmUser::btPasswordClick() {
    TfrmPassword password(this);
    if (password.exec() != QDialog::Accepted)
        return;
    tables::Table* table = dsUserPref->dataSet();
    if (!table)
        return;
    ui::runGuarded([&] {
        // A browsing cursor is put into edit first so that the password can be written; OK then
        // posts it, or Cancel drops it.
        if (!isEditing(*table))
            table->Edit();
        table->FieldByName(QStringLiteral("password")).SetAsString(password.NewPassword);
    });
}

void TfrmUser::HelpBtnClick() {
    ui::ShowHelp(1100);
}
