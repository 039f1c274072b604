#pragma once
// The password dialog of the user dialog: the password typed twice (shown as "*", lower case, at
// most 15 characters), or Clear password. It changes no table; the caller reads NewPassword after OK.

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

class TfrmPassword : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPassword(QWidget* owner = nullptr);

    // The accepted password; empty at the start of each OK and after Clear password.
    QString NewPassword;

    QLabel* lblPass1;
    QLabel* lblPass2;
    QLineEdit* edPass1;
    QLineEdit* edPass2;
    QPushButton* btClear;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* HelpBtn;

    void OKBtnClick();
    void btClearClick();
    void HelpBtnClick();

protected:
    void showEvent(QShowEvent* event) override;
};
