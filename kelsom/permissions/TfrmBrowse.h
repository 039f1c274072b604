#pragma once
// The permission browser: every permission record of every user in every database as one grid row,
// with the access flag and the 32 data rights as check boxes coloured by record kind. The rows can be
// narrowed to one user and/or one database; cells are ticked one by one, or a row's data rights set or
// cleared at once. Rows are neither added nor deleted here. "Cl&ose" (and Esc) stores a pending change;
// the window button discards it. Own cursors: tblPerm (the rows), and tblUserPref and tblDatabase,
// open only while the filter lists are filled.

#include <QColor>
#include <QDialog>
#include <QList>

#include "tables/Table.h"

class BrowseGrid;
class QComboBox;
class QLabel;
class QPushButton;

namespace ui {
class DataSource;
}

class TfrmBrowse : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBrowse(QWidget* owner, tables::Session& session = tables::Session::Default());
    ~TfrmBrowse() override;

    tables::Table tblPerm;
    tables::Table tblUserPref;
    tables::Table tblDatabase;
    ui::DataSource* dsPerm;

    BrowseGrid* grid;
    QComboBox* cbDB;
    QComboBox* cbUsers;
    QPushButton* sbSet;
    QPushButton* sbClear;
    QPushButton* btClose;
    QLabel* Label1;
    QList<QLabel*> legendSquares;
    QList<QLabel*> legendCaptions;

    void FormShow();
    void cbChange();
    void SetRow(bool value);
    void btCloseClick();

    // The colour of a record kind by the first letter of a field name; invalid for other fields.
    static QColor kindColour(const QString& fieldName);

    // The window button: the pending change is discarded.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_shown = false;
};
