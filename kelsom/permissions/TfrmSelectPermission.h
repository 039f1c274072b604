#pragma once
// The permission chooser that the main window's Permissions command opens for its current user: it
// offers the system permissions (TfrmSysPerm) and the database permissions (TfrmPerm), and stays open
// until "Close". The database permission editor works through the main window's user cursor, which
// the chooser is given.

#include <QDialog>

class QLabel;
class QPushButton;

namespace tables {
class Table;
}

class TfrmSelectPermission : public QDialog {
    Q_OBJECT
public:
    // mainUsers: the main window's cursor on USERPREF.DB, standing on the user whose permissions are set.
    TfrmSelectPermission(QWidget* owner, tables::Table& mainUsers);

    QString Who;       // the user's ID
    QString FullName;  // the user's full name

    QLabel* lblTitle;
    QLabel* Label1;
    QPushButton* btGlobal;
    QLabel* Label2;
    QPushButton* btDatabase;
    QPushButton* Button1;
    QPushButton* HelpBtn;

    void btGlobalClick();
    void btDatabaseClick();
    void HelpBtnClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    tables::Table& m_users;
};
