/*
 * Shows the who-is-on list in a read-only grid. The constructor builds the window and connects the
 * timer, the print action and the buttons. A show requested by the program centres the window and
 * runs FormShow, which opens the three tables, fills the grid and starts the timer. Each tick then
 * rebuilds the grid through fillGridWithWho from session::readWhosOn and session::rowCells,
 * keeping the rows in m_rows. Hiding stops the timer, so no fill runs while the window is closed,
 * and printing copies the grid's texts through the printer held in m_printer.
 */
#include "session/TfrmWhosOn.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "common/Clock.h"
#include "session/GridPrint.h"
#include "ui/DBGrid.h"
#include "ui/HelpViewer.h"
#include "ui/MessageBoxes.h"

namespace {

const QString kAlias = QStringLiteral("QUILLDB");
const QString kTitle = QStringLiteral("Who's on the system");

// Widths of the seven columns, in characters.
constexpr int kColumnChars[] = {6, 20, 10, 21, 14, 8, 16};

}  // namespace

TfrmWhosOn::TfrmWhosOn(tables::Session& session, QWidget* owner)
    : QDialog(owner),
      tblWhosOn(kAlias, QStringLiteral("USERSON.DB"), QString(), session),
      tblUserPref(kAlias, QStringLiteral("USERPREF.DB"), QString(), session),
      tblUserDB(kAlias, QStringLiteral("USERDB.DB"), QString(), session),
      m_printer(std::make_unique<QPrinter>()) {
    setWindowTitle(kTitle);
    // A dialog border with only the system menu (and its close box).
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    const QStringList titles = session::columnTitles();
    // The grid starts with one row so it never shows without a body row; the column count follows
    // the titles, which number seven.
    grid = new QTableWidget(1, int(titles.size()), this);
    grid->setHorizontalHeaderLabels(titles);
    grid->verticalHeader()->hide();  // no fixed column
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setSectionsClickable(false);  // no sorting
    grid->setSortingEnabled(false);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    // The width starts from both frame edges plus a margin of 4 and adds each column's width. With
    // a frame width of 1, the start is 6 before the columns are added, so the minimum size holds
    // every column at its set width.
    int gridWidth = grid->frameWidth() * 2 + 4;
    for (int c = 0; c < int(std::size(kColumnChars)); ++c) {
        const int width = ui::columnWidthForChars(grid, kColumnChars[c]);
        grid->setColumnWidth(c, width);
        gridWidth += width;
    }
    // The minimum height leaves room for twelve rows of the default row height.
    grid->setMinimumSize(gridWidth, grid->verticalHeader()->defaultSectionSize() * 12);

    Print1 = new QAction(QStringLiteral("Print"), grid);
    grid->addAction(Print1);
    grid->setContextMenuPolicy(Qt::ActionsContextMenu);

    lblNote = new QLabel(
        QStringLiteral("Note: the accuracy of this table depends on a consistent clock time for each machine on the "
                       "network."),
        this);
    lblNote->setWordWrap(true);
    btHelp = new QPushButton(QStringLiteral("&Help"), this);
    btCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btHelp->setAutoDefault(false);
    btCancel->setAutoDefault(false);

    // The timer is created stopped and only FormShow starts it, so no refresh runs before the
    // first show.
    Timer1 = new QTimer(this);
    Timer1->setInterval(10000);

    // The note and the two buttons share one band under the grid; the window ends under the band.
    auto* band = new QHBoxLayout;
    band->addWidget(lblNote, 1);
    band->addWidget(btCancel);
    band->addWidget(btHelp);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid, 1);
    layout->addLayout(band);

    setTabOrder(grid, btCancel);
    setTabOrder(btCancel, btHelp);

    connect(Timer1, &QTimer::timeout, this, &TfrmWhosOn::Timer1Timer);
    connect(Print1, &QAction::triggered, this, &TfrmWhosOn::Print1Click);
    connect(btHelp, &QPushButton::clicked, this, &TfrmWhosOn::btHelpClick);
    // Cancel goes through reject, which hides the dialog and so reaches hideEvent, where the timer
    // stops.
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmWhosOn::~TfrmWhosOn() = default;

void TfrmWhosOn::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous shows, such as restoring from minimised, come from the window system. Only a
    // show requested by the program recentres the window and refreshes the list.
    if (event->spontaneous())
        return;
    if (QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    FormShow();
}

void TfrmWhosOn::hideEvent(QHideEvent* event) {
    Timer1->stop();  // the list is refreshed only while it is open
    QDialog::hideEvent(event);
}

void TfrmWhosOn::FormShow() {
    // The titles are set again on every show, so the header always matches session::columnTitles.
    grid->setHorizontalHeaderLabels(session::columnTitles());
    const bool opened = ui::runGuarded([this] {
        for (tables::Table* table : {&tblUserPref, &tblUserDB, &tblWhosOn})
            if (!table->Active())
                table->Open();
    });
    // A table that could not be opened has been reported once; the timer's fills try again.
    if (opened)
        fillGridWithWho();
    Timer1->start();
}

void TfrmWhosOn::Timer1Timer() {
    // The timer waits while a fill (and any error box it shows) is running, so boxes never pile up.
    Timer1->stop();
    fillGridWithWho();
    // If the window was hidden while the fill ran, for example behind an error box, the timer
    // stays stopped, as hideEvent left it.
    if (isVisible())
        Timer1->start();
}

void TfrmWhosOn::clearGrid() {
    // This blanks the texts but keeps every item and the row count; fillGridWithWho resizes the
    // rows afterwards.
    for (int row = 0; row < grid->rowCount(); ++row)
        for (int column = 0; column < grid->columnCount(); ++column)
            if (QTableWidgetItem* item = grid->item(row, column))
                item->setText(QString());
}

void TfrmWhosOn::fillGridWithWho() {
    // Clearing before the read means a read that fails leaves blank cells rather than the previous
    // list.
    clearGrid();
    ui::runGuarded([this] {
        m_rows = session::readWhosOn(tblWhosOn, tblUserPref, tblUserDB);
        // One moment serves all rows, so every Duration cell is measured from the same now.
        const double now = NowDays();
        // One empty row stays under the titles when nobody is logged in.
        grid->setRowCount(std::max<int>(1, int(m_rows.size())));
        // Rows beyond the count were dropped by setRowCount. For example, a grid of five rows and
        // three users keeps rows 0 to 2, each refilled here.
        for (int row = 0; row < m_rows.size(); ++row) {
            const QStringList cells = session::rowCells(m_rows[row], now);
            for (int column = 0; column < cells.size(); ++column) {
                QTableWidgetItem* item = grid->item(row, column);
                // Items are created on first use, for new rows or a fresh grid, and reused on
                // later fills.
                if (!item) {
                    item = new QTableWidgetItem;
                    grid->setItem(row, column, item);
                }
                item->setText(cells[column]);
            }
        }
    });
}

void TfrmWhosOn::Print1Click() {
    // The dialog edits m_printer itself, so the chosen settings carry into the next print.
    QPrintDialog dialog(m_printer.get(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!printGrid(*m_printer))
        ui::ShowWarning(QStringLiteral("The list could not be printed."));
}

bool TfrmWhosOn::printGrid(QPrinter& printer) {
    // This copies the texts the grid shows, blank where a cell has no item, so the print matches
    // the screen, including the single empty row when nobody is on.
    session::PrintedGrid printed;
    printed.title = kTitle;
    printed.columnTitles = session::columnTitles();
    for (int row = 0; row < grid->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < grid->columnCount(); ++column)
            cells.append(grid->item(row, column) ? grid->item(row, column)->text() : QString());
        printed.rows.append(cells);
    }
    printed.font = grid->font();
    printed.moment = ClockNow();
    // The result is session::printGrid's answer; Print1Click warns when it is false.
    return session::printGrid(printer, printed);
}

void TfrmWhosOn::btHelpClick() {
    ui::ShowHelp(1600);
}
