#pragma once
// The who-is-on list: a read-only grid of the users logged in to Quillary now, with the database each
// one last entered, when, for how long, how many times and from which machine. It rebuilds the grid
// when shown and on every tick of its timer (the opener sets the interval), prints it from the grid's
// pop-up menu and writes nothing. It owns its three cursors.

#include <QDialog>
#include <QList>
#include <memory>

#include "session/WhosOn.h"
#include "tables/Table.h"

class QAction;
class QLabel;
class QPrinter;
class QPushButton;
class QTableWidget;
class QTimer;

class TfrmWhosOn : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWhosOn(tables::Session& session = tables::Session::Default(), QWidget* owner = nullptr);
    ~TfrmWhosOn() override;

    tables::Table tblWhosOn;    // USERSON.DB
    tables::Table tblUserPref;  // USERPREF.DB
    tables::Table tblUserDB;    // USERDB.DB

    QTableWidget* grid;  // one title row (the header), a row per logged-in user, at least one row
    QAction* Print1;     // the grid's pop-up menu
    QLabel* lblNote;
    QPushButton* btHelp;
    QPushButton* btCancel;
    QTimer* Timer1;  // disabled until shown; 10000 ms unless the opener sets another interval

    // The printer of the print dialog; its settings carry over from one print to the next.
    QPrinter& printer() { return *m_printer; }
    // The rows of the last fill.
    const QList<session::WhosOnRow>& rows() const { return m_rows; }

    void FormShow();
    void Timer1Timer();
    void fillGridWithWho();
    void clearGrid();
    void Print1Click();
    void btHelpClick();
    // Prints what the grid shows on the printer as it is set up (the print dialog's work done).
    bool printGrid(QPrinter& printer);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::unique_ptr<QPrinter> m_printer;
    QList<session::WhosOnRow> m_rows;
};
