#pragma once
// The main window: the list of the host application's users and the starting point of every task.
// It owns its cursors on nine tables of the alias QUILLDB; the user dialog edits through its user
// cursor. Closing it runs the record sweep and the backup of the user tables; then the program ends.

#include <QList>
#include <QMainWindow>

#include "tables/Table.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;

namespace ui {
class DataSource;
class DBGrid;
}  // namespace ui

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // Creating the window opens the user table and decides whether the change journal is active.
    explicit TfrmMain(tables::Session& session = tables::Session::Default(), QWidget* parent = nullptr);
    ~TfrmMain() override;

    tables::Session& session() const { return m_session; }

    // Cursors, all on the alias QUILLDB. The data source is declared after them so that it lets go
    // of the user cursor before the cursor goes.
    tables::Table tblUserPref;  // USERPREF.DB, open from creation to the close-time backup
    tables::Table tblContact;   // CONTACT.DB, for the in-use test and held during a deletion
    tables::Table tblDatabase;  // DATABASE.DB
    tables::Table tblUserDB;    // USERDB.DB
    tables::Table tblPerm;      // PERM.DB
    tables::Table tblHoliday;   // holiday.DB
    tables::Table tblInOut;     // inout.DB
    tables::Table tblMarks;     // marks.DB
    tables::Table tblUsersOn;   // userson.DB
    ui::DataSource* dsUserPref;

    QLabel* RzLabel1;
    ui::DBGrid* wwDBGrid1;
    QPushButton* btAdd;
    QPushButton* btDelete;
    QPushButton* btModify;
    QPushButton* btReplace;
    QPushButton* btCopy;
    QPushButton* btPermission;
    QPushButton* btForce;
    QPushButton* btHelp;
    QPushButton* btClose;

    QMenuBar* MainMenu1;
    QMenu* File1;
    QAction* Exit1;
    QMenu* Actions1;
    QAction* AddUser1;
    QAction* DeleteUser1;
    QAction* ModifyUser1;
    QAction* ReplaceUsers1;
    QAction* CopySettings1;
    QAction* Permissions1;
    QAction* ForceUsersOff1;
    QAction* Help1;

    // Event handlers.
    void FormCreate();
    void FormShow();
    void FormClose();
    void btAddClick();
    void btDeleteClick();
    void btModifyClick();
    void btReplaceClick();
    void btCopyClick();
    void btPermissionClick();
    void ForceUsersOff1Click();
    void btHelpClick();
    void Help1Click();
    void btCloseClick();
    void tblUserDBNewRecord(tables::Table& table);
    void tblPermBeforePost(tables::Table& table);

    // True when CONTACT.DB cannot be opened exclusively; leaves tblContact closed, in shared use.
    bool IsContactTableInUse();
    // Every logical field of the table's current record gets the value (edit state first).
    void setTableBooleans(tables::Table& table, bool value);
    // Disables Add, Delete, Modify, Copy Settings and Replace Users.
    void TurnOffButtons();
    // Deletes the records of the user ID from USERDB.DB, PERM.DB, holiday.DB, inout.DB, marks.DB and
    // userson.DB, in that order.
    void deleteUserFromAllDB(const QString& userId);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int userCount();
    QList<tables::Table*> userTables();
    void buildWindow();

    tables::Session& m_session;
    bool m_shown = false;
    bool m_closed = false;
    QString m_userTableFault;  // why the user table could not be opened at start; empty when it was
};
