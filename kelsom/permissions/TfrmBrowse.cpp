/*
 * A dialog that shows every permission record as a grid row and lets the rights be ticked in
 * place, narrowed by user and database. The constructor binds tblPerm to the grid through dsPerm,
 * whose store function is perms::storeShown, and lays out the filter lists, row buttons and colour
 * legend. The first non-spontaneous show opens the tables, fills both filter lists and colours the
 * legend. Each later step (changing a filter, closing) stores the shown row first, while the
 * window button discards it.
 */
#include "permissions/TfrmBrowse.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "permissions/BrowseGrid.h"
#include "permissions/PermissionFields.h"
#include "permissions/PermissionLook.h"
#include "permissions/PermissionModel.h"
#include "permissions/PermissionRecords.h"
#include "ui/DataSource.h"
#include "ui/MessageBoxes.h"

namespace {

const QString kAlias = QStringLiteral("QUILLDB");

struct Kind {
    char letter;
    const char* caption;
    QColor colour;
};
// Eight kinds in legend order: FormShow colours legendSquares[k] with kKinds[k].colour, and
// kindColour matches the letter against a field name's lowercased first character.
const Kind kKinds[] = {{'c', "Contact", QColor(0, 255, 0)},  {'n', "Notes", QColor(255, 255, 0)},
                       {'p', "Calls", QColor(255, 0, 255)},  {'l', "Letters", QColor(0, 255, 255)},
                       {'m', "Meetings", QColor(0, 0, 255)}, {'t', "To-dos", QColor(255, 0, 0)},
                       {'q', "Quotes", QColor(0, 128, 0)},   {'s', "Sales", QColor(255, 255, 255)}};

// The grid's columns: DB, WHO, Access, then view, add, change, delete of each kind.
QList<ui::DBGridColumn> browseColumns() {
    // DB and WHO are built without the trailing flag, and Access and every rights column with it
    // set to true; only the rights columns carry a colour.
    QList<ui::DBGridColumn> columns{{QStringLiteral("DB"), QStringLiteral("DB"), 12},
                                    {QStringLiteral("WHO"), QStringLiteral("WHO"), 3},
                                    {QStringLiteral("Access"), QStringLiteral("Access"), 5, true}};
    // Looked up by name in Perm.DB, so each spelling is kept exactly as the table has it; the
    // first letter of each row selects its kind.
    const char* const fields[8][4] = {
        {"CVisible", "Cadd", "Cchange", "Cdelete"}, {"NVisible", "Nadd", "Nchange", "Ndelete"},
        {"Pvisible", "Padd", "Pchange", "Pdelete"}, {"Lvisible", "Ladd", "Lchange", "Ldelete"},
        {"Mvisible", "Madd", "Mchange", "Mdelete"}, {"Tvisible", "Tadd", "Tchange", "Tdelete"},
        {"Qvisible", "Qadd", "Qchange", "Qdelete"}, {"Svisible", "Sadd", "Schange", "Sdelete"}};
    const char* const suffixes[4] = {"View", "add", "chg", "del"};
    for (int k = 0; k < 8; ++k) {
        // The upper-case first letter of the view field, so titles read "CView", "Nadd" and so on;
        // for k = 2, r = 3 the column is field "Pdelete", title "Pdel", coloured (255, 0, 255).
        const QChar letter = QLatin1Char(fields[k][0][0]);
        for (int r = 0; r < 4; ++r) {
            const QString field = QString::fromLatin1(fields[k][r]);
            columns.append({field, letter + QString::fromLatin1(suffixes[r]), 5, true, TfrmBrowse::kindColour(field)});
        }
    }
    return columns;
}

// Item 0 is the "all" entry, which cbChange reads as no condition. The list is cleared and that
// entry added before the table is opened, so a failing Open leaves only that entry.
void fillList(QComboBox* list, const QString& first, tables::Table& table, const QString& field) {
    list->clear();
    list->addItem(first);
    table.Open();
    // The field's index is looked up once and then read by position on every row.
    const int index = table.FieldByName(field).Index();
    for (table.First(); !table.Eof(); table.Next()) list->addItem(table.Fields(index).AsString());
    table.Close();
    list->setCurrentIndex(0);
}

}  // namespace

// "Access" gives 'a', "DB" gives 'd' and "WHO" gives 'w', none of them a kind, so those columns
// get an invalid colour; an empty name yields a null QChar, which matches no kind.
QColor TfrmBrowse::kindColour(const QString& fieldName) {
    const QChar first = fieldName.isEmpty() ? QChar() : fieldName[0].toLower();
    for (const Kind& kind : kKinds)
        if (first == QLatin1Char(kind.letter))
            return kind.colour;
    return QColor();
}

// All three cursors use one alias and the given session; only tblPerm stays open for the dialog's
// life.
TfrmBrowse::TfrmBrowse(QWidget* owner, tables::Session& session)
    : QDialog(owner),
      tblPerm(kAlias, QStringLiteral("Perm.DB"), QString(), session),
      tblUserPref(kAlias, QStringLiteral("userpref.DB"), QString(), session),
      tblDatabase(kAlias, QStringLiteral("Database.DB"), QString(), session) {
    setWindowTitle(QStringLiteral("Browse"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);
    // A row left with a change is stored as the grid moves: it is journaled like the other stores.
    perms::preparePermissionCursor(tblPerm);
    dsPerm = new ui::DataSource(&tblPerm, this);
    dsPerm->setStore(perms::storeShown);  // a store on moving to another row: the record and its entry as one

    grid = new BrowseGrid(this);
    grid->setDataSource(dsPerm);
    grid->setColumns(browseColumns());
    // DB and WHO, the first two columns, are the fixed ones.
    grid->setFixedColumns(2);
    // Both the scrolling view and the fixed view take the dialog's button colour as their base.
    QPalette face = grid->palette();
    face.setColor(QPalette::Base, palette().color(QPalette::Button));
    grid->setPalette(face);
    grid->fixedView()->setPalette(face);

    cbDB = new QComboBox(this);
    cbUsers = new QComboBox(this);
    sbSet = new QPushButton(QStringLiteral("&Set row"), this);
    sbClear = new QPushButton(QStringLiteral("&Clear row"), this);
    btClose = new QPushButton(QStringLiteral("Cl&ose"), this);
    // With auto-default off, a focused button does not become the one Enter presses.
    for (QPushButton* b : {sbSet, sbClear, btClose}) b->setAutoDefault(false);
    Label1 = new QLabel(QStringLiteral("Color Legend:"), this);

    auto* legend = new QGridLayout;
    legend->addWidget(Label1, 0, 0, 1, 8);
    // Row 0 holds the caption and rows 1–2 hold four kinds each: k = 5 lands in row 2, column 1.
    // The squares stay uncoloured until FormShow.
    for (int k = 0; k < 8; ++k) {
        auto* square = new QLabel(this);
        square->setFixedSize(14, 14);
        square->setAutoFillBackground(true);
        square->setFrameShape(QFrame::Box);
        auto* caption = new QLabel(QString::fromLatin1(kKinds[k].caption), this);
        auto* item = new QHBoxLayout;
        item->addWidget(square);
        item->addWidget(caption);
        legend->addLayout(item, 1 + k / 4, k % 4);
        legendSquares.append(square);
        legendCaptions.append(caption);
    }
    auto* filters = new QVBoxLayout;
    filters->addWidget(cbDB);
    filters->addWidget(cbUsers);
    auto* rowButtons = new QVBoxLayout;
    rowButtons->addWidget(sbSet);
    rowButtons->addWidget(sbClear);
    auto* bottom = new QHBoxLayout;
    bottom->addLayout(filters);
    bottom->addLayout(rowButtons);
    bottom->addLayout(legend);
    bottom->addStretch();
    bottom->addWidget(btClose, 0, Qt::AlignBottom);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid, 1);
    layout->addLayout(bottom);
    // The window is wide enough for every column plus header and margin, capped at 1000 pixels: a
    // sum of 1200 is opened at 1000.
    int width = grid->verticalHeader()->width() + 40;
    for (int c = 0; c < grid->gridModel()->columnCount(); ++c) width += grid->columnWidth(c);
    resize(qMin(width, 1000), 480);

    setTabOrder(grid, cbDB);
    setTabOrder(cbDB, cbUsers);
    setTabOrder(cbUsers, sbSet);
    setTabOrder(sbSet, sbClear);
    setTabOrder(sbClear, btClose);
    // activated is raised only by the user's choice, so fillList's clear, addItem and
    // setCurrentIndex calls do not refilter.
    connect(cbDB, &QComboBox::activated, this, &TfrmBrowse::cbChange);
    connect(cbUsers, &QComboBox::activated, this, &TfrmBrowse::cbChange);
    connect(sbSet, &QPushButton::clicked, this, [this] { SetRow(true); });
    connect(sbClear, &QPushButton::clicked, this, [this] { SetRow(false); });
    connect(btClose, &QPushButton::clicked, this, &TfrmBrowse::btCloseClick);
}

// dsPerm is a child of the dialog and is deleted only after the table members are gone, so it is
// detached from tblPerm here first.
TfrmBrowse::~TfrmBrowse() {
    dsPerm->setDataSet(nullptr);
}

// Only the first show the program causes runs the setup; shows that the window system raises are
// ignored.
void TfrmBrowse::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_shown || event->spontaneous())
        return;
    m_shown = true;
    perms::centreOnScreen(this);
    FormShow();
}

// A failure while opening is caught by runGuarded. If it happens in the user list, the database
// list is not filled, but the legend is still coloured and the grid focused.
void TfrmBrowse::FormShow() {
    ui::runGuarded([this] {
        if (!tblPerm.Active())
            tblPerm.Open();
        fillList(cbUsers, QStringLiteral("All users"), tblUserPref, QStringLiteral("Who"));
        fillList(cbDB, QStringLiteral("All databases"), tblDatabase, QStringLiteral("DB"));
    });
    for (int k = 0; k < legendSquares.size(); ++k) {
        QPalette p = legendSquares[k]->palette();
        p.setColor(QPalette::Window, kKinds[k].colour);
        legendSquares[k]->setPalette(p);
    }
    grid->setFocus();
}

// The shown row is stored before the filter moves the cursor. Both conditions may apply at once: a
// user chosen with "All databases" gives only a Who condition.
void TfrmBrowse::cbChange() {
    ui::runGuarded([this] {
        perms::storeShown(tblPerm);
        tblPerm.ClearFilter();
        if (cbUsers->currentIndex() > 0)
            tblPerm.AddFilterCondition(QStringLiteral("Who"), cbUsers->currentText());
        if (cbDB->currentIndex() > 0)
            tblPerm.AddFilterCondition(QStringLiteral("DB"), cbDB->currentText());
        tblPerm.FilterActivate();
    });
}

// Nothing is done when the cursor is closed or has no rows. The ControlsOff guard spans the whole
// write and is undone when it leaves scope.
void TfrmBrowse::SetRow(bool value) {
    if (!tblPerm.Active() || tblPerm.IsEmpty())
        return;
    tables::ControlsOff off{&tblPerm};
    ui::runGuarded([&] { perms::SetRow(tblPerm, value); });
}

// The dialog closes only when the store succeeded; otherwise it stays open with the change
// pending.
void TfrmBrowse::btCloseClick() {
    if (ui::runGuarded([this] { perms::storeShown(tblPerm); }))
        accept();
}

// QDialog would answer Esc with reject, which discards the change, so a plain Esc is routed to the
// storing close instead.
void TfrmBrowse::keyPressEvent(QKeyEvent* event) {
    // Esc presses "Cl&ose", the dialog's cancel button.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        btCloseClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The pending edit is cancelled when there is one, and the dialog closes whether or not the cancel
// succeeded.
void TfrmBrowse::reject() {
    if (tblPerm.Active() && perms::isEditing(tblPerm))
        ui::runGuarded([this] { tblPerm.Cancel(); });
    QDialog::reject();
}
