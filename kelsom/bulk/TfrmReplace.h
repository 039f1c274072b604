#pragma once
// The replace dialog: hands the records of one user ID (or of a blank `who`) over to an existing user
// in the chosen work tables. The main window creates it for each use, calls FormShow (which reads the
// user list and may fail) and shows it modally. OK runs the replacement walk (ReplaceUserIds) and
// leaves the dialog open with its settings for another run; Cancel closes it. While a run works,
// OK and Cancel are disabled, Esc and the close box do nothing, and the cursor is the hourglass.

#include <QDialog>

#include "tables/Session.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmReplace : public QDialog {
    Q_OBJECT
public:
    explicit TfrmReplace(tables::Session& session = tables::Session::Default(), QWidget* owner = nullptr);
    ~TfrmReplace() override;

    QLabel* lblSource;
    QLineEdit* edSource;  // the user ID searched for: upper case, at most 3 characters
    QLabel* lblReplace;
    QComboBox* cbReplace;  // every user ID of userpref.DB, pick only
    QPushButton* btOK;
    QPushButton* btCancel;
    QPushButton* btHelp;
    QGroupBox* GroupBox1;
    QCheckBox* cbContacts;
    QCheckBox* cbNotDone;
    QCheckBox* cbDone;
    QCheckBox* cbMarketing;
    QCheckBox* cbHoliday;
    QLabel* pnlStatus;  // progress during a run, empty otherwise

    // Fills the replacement list from userpref.DB (opened exclusively) and selects the first entry.
    // The engine's error passes on: the opener reports it and destroys the dialog.
    void FormShow();
    void cbContactsClick();
    void btOKClick();
    void btHelpClick();

    bool running() const { return m_running; }

    // Esc and the close box end the dialog as Cancel does, except during a run.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    // Sees the application's quit request during a run (see btOKClick).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool anyBoxTicked() const;
    void showStatus(const QString& text);
    bool letMessagesThrough();

    tables::Session& m_session;
    bool m_loaded = false;
    bool m_running = false;
    bool m_quitRequested = false;
    qint64 m_lastPump = 0;  // when window messages were last processed during a run (ms, monotonic)
};
