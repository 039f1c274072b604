#pragma once
// The system permission editor: the 49 system permissions and the supervisor flag of one user at a
// time, with the list of all users beside them, and "Sh&ortcuts", which gives every other user the
// shown user's system permissions. It works on its own two cursors on USERPREF.DB: tblUserPref (grid,
// list, supervisor box) and tblU2 (only to apply the permissions to all users).

#include <QDialog>

#include "permissions/PermissionFields.h"
#include "tables/Table.h"

class QGroupBox;
class QLabel;
class QPushButton;
class TPickList;

namespace ui {
class DataSource;
class DBCheckBox;
class DBGrid;
}  // namespace ui

class TfrmSysPerm : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSysPerm(QWidget* owner, tables::Session& session = tables::Session::Default());
    ~TfrmSysPerm() override;

    QString UserId;  // the user shown first, given by the chooser

    tables::Table tblUserPref;
    tables::Table tblU2;
    ui::DataSource* dsUserPref;

    QLabel* lblTitle;
    ui::DBGrid* grid;
    TPickList* lbPerm;
    QLabel* lblNset;
    QPushButton* btSetAct;
    QPushButton* btClearAct;
    QGroupBox* GroupBox4;
    ui::DBCheckBox* dbYes;
    QPushButton* BitBtn1;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* HelpBtn;

    bool ready() const { return m_ready; }

    void FormShow();
    void dsUserPrefDataChange();
    void btSetActClick();
    void btClearActClick();
    void BitBtn1Click();
    void OKBtnClick();
    void lbPermClick();
    void HelpBtnClick();

    void permissionToCheckmarks();
    void CheckMarksToPermission();
    void updateNumberSet();
    void setAllSysActions(bool value);
    void checkSuperUser();
    void ApplyToAll(const QString& userId);

    // Cancel, Esc and the window button: the pending change of the user shown is discarded.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setAll(bool value);

    bool m_ready = false;
    bool m_shown = false;
    perms::FieldRun m_run;
};
