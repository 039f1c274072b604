#pragma once
// The force dialog: asks every running copy of Quillary to log its user out (Force Off) or lets users
// back in (Allow On) through the first record of SETTINGS.DB, edits the alarm sound that Quillary
// plays then, tests it here, reports the last request and opens the who-is-on list. It owns its two
// cursors; the sound controls are bound to the settings cursor and their edits are posted by Force
// Off, Allow On, Close and Esc.

#include <QDialog>
#include <QString>
#include <optional>

#include "session/ForceOff.h"
#include "tables/Table.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace ui {
class DataSource;
class DBCheckBox;
class DBEdit;
}  // namespace ui

class TfrmForce : public QDialog {
    Q_OBJECT
public:
    explicit TfrmForce(tables::Session& session = tables::Session::Default(), QWidget* owner = nullptr);
    ~TfrmForce() override;

    tables::Table tblUserPref;  // userpref.db: the user IDs offered as "Who are you?"
    tables::Table tblSettings;  // SETTINGS.DB: its first record holds the request and the sound
    ui::DataSource* dsUserPref;
    ui::DataSource* dsSettings;

    QLabel* lblHeading;
    QLabel* lblUsers;
    QComboBox* cbUsers;
    QLabel* lblReason;
    QLineEdit* Edit1;
    QLabel* lblWarn;
    QSpinBox* edWarn;
    QLabel* lblSound;
    ui::DBEdit* edSound;
    QToolButton* sbDir;
    QPushButton* btTest;
    ui::DBCheckBox* cbPlay;
    ui::DBCheckBox* cbRepeat;
    QFrame* pnlNotes;
    QLabel* lblNote1;
    QLabel* lblNote2;
    QPushButton* btWhosOn;
    QPushButton* btHistory;
    QPushButton* btOn;
    QPushButton* btOff;
    QPushButton* btClose;
    QPushButton* btHelp;

    void FormShow();
    void btOffClick();
    void btOnClick();
    void btHistoryClick();
    void btTestClick();
    void sbDirClick();
    void btWhosOnClick();
    void btCloseClick();
    void btHelpClick();

    // Close, Esc and the close box end here: pending sound edits are posted first. A failed post
    // keeps the dialog open with the edits, after the error box.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildWindow();
    bool postPendingSettings();
    // Allow On enabled while users are forced off, Force Off while they are not.
    void showState(const session::ForceStatus& status);
    // The requester's password, asked masked; nullopt when the administrator cancels.
    std::optional<QString> askPassword(const QString& who);

    tables::Session& m_session;
};
