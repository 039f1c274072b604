#pragma once
// The database permission editor: one user's permission record in every contact database. The
// databases on the left; on the right three pages (data rights with the access flag, visible tabs,
// actions) bound to the chosen database's record. Opening it first makes sure every user has a record
// for every database. It owns its cursors on DATABASE.DB (cached updates, only read) and PERM.DB and
// works through the main window's user cursor, which it leaves standing on the edited user.

#include <QDialog>
#include <QList>

#include "permissions/PermissionFields.h"
#include "tables/Table.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class TPickList;

namespace ui {
class DataSource;
class DBCheckBox;
class DBGrid;
}  // namespace ui

class TfrmPerm : public QDialog {
    Q_OBJECT
public:
    // users: the main window's cursor on USERPREF.DB.
    TfrmPerm(QWidget* owner, tables::Table& users);
    ~TfrmPerm() override;

    QString UserId;  // the edited user, given by the chooser

    tables::Table tblDatabase;
    tables::Table tblPerm;
    ui::DataSource* dsDatabase;
    ui::DataSource* dsPerm;

    QLabel* lblTitle;
    QLabel* lblDB;
    ui::DBGrid* grDatabase;
    QTabWidget* nbook;
    QWidget* pageData;
    QWidget* pageTabs;
    QWidget* pageActions;
    ui::DBCheckBox* cbAccess;
    QLabel* lblNote;
    QList<ui::DBCheckBox*> rightBoxes;  // the 31 data-right boxes, row by row (Contacts has no View box)
    QPushButton* btSetData;
    QPushButton* btClearData;
    QLabel* pnlHide;
    QList<ui::DBCheckBox*> tabBoxes;
    QPushButton* btSetAllTab;
    QPushButton* btClrAllTab;
    TPickList* lbPerm;
    QLabel* lblNset;
    QPushButton* btSetAct;
    QPushButton* btClearAct;
    QPushButton* Shortcuts;
    QPushButton* btBrowse;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* HelpBtn;

    void FormShow();
    void InitializeAllUsers();
    void InitializePermSetting(const QString& who);
    void dsDatabaseDataChange();
    void cbAccessClick();
    void btSetDataClick();
    void btClearDataClick();
    void btSetAllTabClick();
    void btClrAllTabClick();
    void btSetActClick();
    void btClearActClick();
    void lbPermClick();
    void OKBtnClick();
    void ShortcutsClick();
    void btBrowseClick();
    void HelpBtnClick();

    void checkDBSuperUser();
    void permissionToCheckmarks();
    void CheckMarksToPermission();
    void updateNumberSet();
    void setAllDB(bool value);
    void setAllTabs(bool value);
    void setAllActions(bool value);

    // Cancel, Esc and the window button: the pending change of the shown record (and of the user
    // record) is discarded; everything stored before stays.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildDataPage();
    QWidget* buildTabsPage();
    QWidget* buildActionsPage();
    void showAccess();
    void setActions(bool value);

    tables::Table& m_users;
    QStackedWidget* m_rightsStack = nullptr;
    QWidget* m_rightsArea = nullptr;
    perms::FieldRun m_actions;
    QString m_shownDb;
    bool m_ready = false;
    bool m_shown = false;
};
