#pragma once
// The permission shortcut dialog: copies the permission record of one user in one database over all of
// that user's records (one per database) or over the records of all users of that database. Its two
// cursors on PERM.DB (tblPerm1 the source, tblPerm2 the records written) open when a button is pressed.

#include <QDialog>

#include "permissions/PermissionRecords.h"
#include "tables/Table.h"

class QLabel;
class QPushButton;

inline const QString kShortcutNoSource = QStringLiteral("Could not position the database!  Operation aborted.");

class TfrmShortCut : public QDialog {
    Q_OBJECT
public:
    explicit TfrmShortCut(QWidget* owner, tables::Session& session = tables::Session::Default());

    QString UserId;        // the edited user
    QString DatabaseCode;  // the database shown in the editor

    tables::Table tblPerm1;
    tables::Table tblPerm2;

    QLabel* lblTitle;
    QLabel* Label1;
    QPushButton* btUsers;
    QLabel* Label2;
    QPushButton* btAllUsers;
    QPushButton* btClose;

    void FormShow();
    void btUsersClick();
    void btAllUsersClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void copy(perms::ShortcutScope scope);
};
