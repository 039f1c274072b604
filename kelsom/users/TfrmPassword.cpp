/*
 * Builds the password dialog, whose two edits use the lower-case validator and star echo from
 * ui/TextCase. OK runs TrimTrailing on both edits, asks users::passwordProblem for a warning, and
 * either shows it and moves the focus or accepts with NewPassword set. Clear password accepts with
 * NewPassword empty.
 */
#include "TfrmPassword.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/DialogLook.h"
#include "UserRecords.h"
#include "common/Utilities.h"
#include "ui/HelpViewer.h"
#include "ui/MessageBoxes.h"
#include "ui/TextCase.h"

namespace {

// A plain edit for a password: each character shows as "*", what is typed or pasted is taken in
// lower case (as the host application compares passwords), at most 15 characters.
QLineEdit* makePasswordEdit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setMaxLength(15);
    // The validator rewrites all input, so pasted mixed-case text such as "AbC" is taken as "abc".
    ui::SetCharCase(edit, ui::CharCase::Lower);
    ui::SetPasswordEcho(edit, true);
    return edit;
}

}  // namespace

TfrmPassword::TfrmPassword(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Passwords"));

    lblPass1 = new QLabel(QStringLiteral("Type in password:"), this);
    lblPass2 = new QLabel(QStringLiteral("Repeat for confirmation"), this);
    edPass1 = makePasswordEdit(this);
    edPass2 = makePasswordEdit(this);
    lblPass1->setBuddy(edPass1);
    lblPass2->setBuddy(edPass2);
    btClear = new QPushButton(QStringLiteral("Clear password"), this);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
    // As the default button, OK also runs when Enter is pressed in either edit.
    OKBtn->setDefault(true);

    auto* fields = new QGridLayout;
    fields->addWidget(lblPass1, 0, 0);
    fields->addWidget(edPass1, 0, 1);
    fields->addWidget(lblPass2, 1, 0);
    fields->addWidget(edPass2, 1, 1);
    fields->setColumnMinimumWidth(1, 160);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btClear);
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(HelpBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    ui::makeFixedDialog(this);

    setTabOrder(edPass1, edPass2);
    setTabOrder(edPass2, btClear);
    setTabOrder(btClear, OKBtn);
    setTabOrder(OKBtn, CancelBtn);
    setTabOrder(CancelBtn, HelpBtn);
    edPass1->setFocus();

    connect(OKBtn, &QPushButton::clicked, this, &TfrmPassword::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(btClear, &QPushButton::clicked, this, &TfrmPassword::btClearClick);
    connect(HelpBtn, &QPushButton::clicked, this, &TfrmPassword::HelpBtnClick);
}

void TfrmPassword::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ui::centreOnScreen(this);
}

void TfrmPassword::OKBtnClick() {
    // Rejected until accept() runs, so a return after a warning leaves no accepted result.
    setResult(QDialog::Rejected);
    NewPassword.clear();
    // The trimmed text goes back into the edits, so the comparison and the accepted password use
    // what the edits now show.
    edPass1->setText(TrimTrailing(edPass1->text()));
    edPass2->setText(TrimTrailing(edPass2->text()));

    const users::PasswordProblem problem = users::passwordProblem(edPass1->text(), edPass2->text());
    if (!problem.warning.isEmpty()) {
        // clearSecond is set only when the two entries differ, so the confirmation has to be typed
        // again from scratch.
        if (problem.clearSecond)
            edPass2->clear();
        ui::ShowWarning(problem.warning);
        (problem.focusEdit == 1 ? edPass1 : edPass2)->setFocus();
        return;
    }
    NewPassword = edPass1->text();
    accept();
}

void TfrmPassword::btClearClick() {
    // In TfrmUser an empty NewPassword is written to the password field, so accepting here clears
    // the password.
    NewPassword.clear();
    ui::ShowInfo(QStringLiteral("Password cleared"));
    accept();
}

void TfrmPassword::HelpBtnClick() {
    ui::ShowHelp(1500);
}
