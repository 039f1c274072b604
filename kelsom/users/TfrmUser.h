#pragma once
// The add/modify user dialog. It edits the main window's own user cursor, bound at run time through
// dsUserPref: the caller puts that cursor into insert state (add) or edit state (modify) and makes
// edWho editable or read-only before showing it. OK stores the record with its journal entries;
// Cancel, Esc and the close box drop the insert or the changes.

#include <QDialog>

class QLabel;
class QPushButton;

namespace ui {
class DataSource;
class DBEdit;
}  // namespace ui

class TfrmUser : public QDialog {
    Q_OBJECT
public:
    explicit TfrmUser(QWidget* owner = nullptr);
    ~TfrmUser() override;

    ui::DataSource* dsUserPref;  // its data set is the caller's cursor on USERPREF.DB

    QLabel* lblWho;
    QLabel* lblFullname;
    ui::DBEdit* edWho;       // Who: upper case, at most 3 characters
    ui::DBEdit* edFullname;  // FullName: at most 20 characters
    QLabel* lblChange;       // shown when modifying: the user ID cannot change
    QPushButton* btPassword;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* HelpBtn;

    void FormShow();
    void OKBtnClick();
    void CancelBtnClick();
    void btPasswordClick();
    void HelpBtnClick();

    // Esc and the close box end here too: the insert or edit is cancelled.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
};
