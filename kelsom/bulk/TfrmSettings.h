#pragma once
// The copy-settings dialog: copies chosen groups of one user's settings, and the user's permissions,
// to another user (CopySettings). The main window creates it for each use when there are at least two
// users, calls FormShow (which reads the user lists and may fail) and shows it modally. OK copies and
// leaves the dialog open with its choices for another copy; Cancel and Esc close it.

#include <QDialog>
#include <QList>

#include "tables/Session.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

class TfrmSettings : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSettings(tables::Session& session = tables::Session::Default(), QWidget* owner = nullptr);
    ~TfrmSettings() override;

    QGroupBox* GroupBox1;  // "Copy settings from one user to another"
    QLabel* lblFrom;
    QComboBox* cbFrom;
    QLabel* lblTo;
    QComboBox* cbTo;
    QCheckBox* cbPhone;
    QCheckBox* cbDataEntry;
    QCheckBox* cbWordProcessing;
    QCheckBox* cbEnvelope;
    QCheckBox* cbReport;
    QCheckBox* cbAlarm;
    QCheckBox* cbPerm;
    QCheckBox* cbWinfax;
    QCheckBox* cbCostar;
    QCheckBox* cbEmail;
    QCheckBox* cbDup;
    QCheckBox* cbAll;
    QPushButton* btOK;
    QPushButton* btClose;  // Cancel
    QPushButton* btHelp;

    // Fills both user lists from USERPREF.DB in key order and selects the first user in each; with one
    // user or none, only closing is left. The engine's error passes on to the opener.
    void FormShow();
    void btOKClick();
    void btHelpClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QList<QCheckBox*> boxes() const;

    tables::Session& m_session;
    bool m_loaded = false;
};
