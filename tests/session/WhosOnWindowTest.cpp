// The who-is-on window on a sample installation driven by quillsim's logins and logouts: the grid's
// titles and rows, nobody on, a login seen by the timer while the window is open, and printing: to a
// PDF file through the print dialog, and what is painted where on a page.

#include <gtest/gtest.h>
#include <QAction>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QLabel>
#include <QPaintEngine>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "Commands.h"
#include "ModalDriver.h"
#include "ScriptedMessageBoxes.h"
#include "SessionTestSupport.h"
#include "common/Clock.h"
#include "session/GridPrint.h"
#include "session/TfrmWhosOn.h"

namespace {

// Absent items count as empty strings, so an unfilled row compares equal to seven empty cells.
QStringList gridRow(const TfrmWhosOn& dlg, int row) {
    QStringList cells;
    for (int column = 0; column < dlg.grid->columnCount(); ++column)
        cells.append(dlg.grid->item(row, column) ? dlg.grid->item(row, column)->text() : QString());
    return cells;
}

// Returns -1 when the file cannot be opened. Latin-1 maps each raw byte to one character, so the
// search does not depend on the PDF's binary parts.
int pdfPages(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // Page objects, not the page tree ("/Type /Pages").
    return int(QString::fromLatin1(file.readAll()).count(QRegularExpression("/Type\\s*/Page(?!s)")));
}

using WhosOnWindow = OnBothBackends<SessionTest>;
using WhosOnWindowFiles = SessionTest;

TEST_F(WhosOnWindowFiles, NobodyOnLeavesOneEmptyRowUnderTheTitles) {
    TestInstallation inst;
    deleteRecords(inst.session, "USERSON.DB");
    gui::ScriptedMessageBoxes boxes;
    TfrmWhosOn dlg(inst.session);
    // Before show, the ten-second refresh timer is set but not running. It starts on show and
    // stops when Escape closes the window.
    EXPECT_EQ(dlg.Timer1->interval(), 10000);
    EXPECT_FALSE(dlg.Timer1->isActive());
    dlg.show();

    EXPECT_EQ(dlg.windowTitle(), "Who's on the system");
    EXPECT_EQ(dlg.lblNote->text(),
              "Note: the accuracy of this table depends on a consistent clock time for each machine on the network.");
    EXPECT_EQ(dlg.btCancel->text(), "Cancel");
    EXPECT_EQ(dlg.btHelp->text(), "&Help");
    QStringList titles;
    for (int c = 0; c < dlg.grid->columnCount(); ++c) titles.append(dlg.grid->horizontalHeaderItem(c)->text());
    EXPECT_EQ(titles,
              QStringList({"Who", "Fullname", "Database", "In Database Since", "Duration", "# times", "Machine"}));
    EXPECT_EQ(dlg.grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(dlg.grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    // A column of n characters shows n of the font's widest letters whole: a six-letter user ID, a
    // ten-letter database code.
    const QFontMetrics metrics(dlg.grid->font());
    // The text room of a cell as the test takes it: the column width less one pixel, less the
    // style's focus-frame margin plus one on each side. elidedText returns the text unchanged only
    // when it fits in that room.
    const int textMargin = dlg.grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, dlg.grid) + 1;
    for (const auto& [column, text] : {std::pair{0, QString(6, 'W')}, std::pair{2, QString(10, 'M')}})
        EXPECT_EQ(metrics.elidedText(text, Qt::ElideRight, dlg.grid->columnWidth(column) - 1 - 2 * textMargin), text);
    // The grid's only action is the Print pop-up entry.
    EXPECT_EQ(dlg.grid->actions().size(), 1);
    EXPECT_EQ(dlg.Print1->text(), "Print");
    EXPECT_TRUE(dlg.Timer1->isActive());

    // With nobody on, the grid keeps one row of seven blank cells under the titles.
    EXPECT_EQ(dlg.grid->rowCount(), 1);
    EXPECT_EQ(gridRow(dlg, 0), QStringList(7, QString()));
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.Timer1->isActive());
}

TEST_P(WhosOnWindow, TimerShowsLoginsAndLogoutsWhileTheWindowIsOpen) {
    TestInstallation inst(TestInstallation::Tiny(), backend());
    deleteRecords(inst.session, "USERSON.DB");
    const QDateTime noon(QDate::currentDate(), QTime(12, 0, 30));
    // Noon plus 30 seconds, with JS on 45 minutes earlier, gives " 45 min".
    SetFixedClock(noon);
    quillsim::LogIn(inst.session, "JS", "MAIN", "PC-JS", noon.addSecs(-45 * 60));
    // Takes the second USERPREF.DB record as JS's, which depends on the fixture's table order; the
    // key is lower case because readTable lowers field names.
    const QString jsName = readTable(inst.session, "USERPREF.DB").at(1).value("fullname").toString();
    gui::ScriptedMessageBoxes boxes;
    TfrmWhosOn dlg(inst.session);
    // A 30 ms interval lets the refresh show the logins and logouts well within the waits below.
    dlg.Timer1->setInterval(30);
    dlg.show();
    ASSERT_EQ(dlg.grid->rowCount(), 1);
    const QStringList js = gridRow(dlg, 0);
    EXPECT_EQ(js.mid(0, 3), QStringList({"JS", jsName, "MAIN"}));
    EXPECT_EQ(js.at(4), " 45 min");
    EXPECT_EQ(js.at(6), "PC-JS");

    // Another workstation logs MKT in, twice, while the list is open; the timer's refresh shows it.
    quillsim::LogIn(inst.session, "MKT", "SALES", "PC-MKT", noon.addSecs(-61 * 60));
    // Both MKT rows show the second login, 120 minutes before noon, as "2 hrs", though the first
    // login was more recent.
    quillsim::LogIn(inst.session, "MKT", "SALES", "PC-MKT", noon.addSecs(-120 * 60));
    // Three rows: JS plus the two MKT logins.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.grid->rowCount() == 3; }, 5000));
    EXPECT_EQ(gridRow(dlg, 0), js);
    EXPECT_EQ(gridRow(dlg, 1), gridRow(dlg, 2)) << "the same user twice: two rows alike";
    EXPECT_EQ(gridRow(dlg, 1).at(4), "2 hrs");

    quillsim::LogOut(inst.session, "JS");
    quillsim::LogOut(inst.session, "MKT");
    // The first cell turns blank when both users are off; the grid goes back to one empty row, not
    // three stale ones.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gridRow(dlg, 0).at(0).isEmpty(); }, 5000));
    EXPECT_EQ(dlg.grid->rowCount(), 1);
    EXPECT_EQ(gridRow(dlg, 0), QStringList(7, QString())) << "no leftovers of the rows before";
    // No message box is shown during the refreshes.
    EXPECT_EQ(boxes.shown().size(), 0);
}

TEST_F(WhosOnWindowFiles, PrintFromThePopUpMenuWritesOnePageWithTheTitle) {
    TestInstallation inst;
    QTemporaryDir dir;
    const QString pdf = dir.filePath("whoson.pdf");
    gui::ScriptedMessageBoxes boxes;
    TfrmWhosOn dlg(inst.session);
    dlg.show();
    // The output format and file are set on the window's own printer before the dialog opens, so
    // accepting writes the PDF.
    dlg.printer().setOutputFormat(QPrinter::PdfFormat);
    dlg.printer().setOutputFileName(pdf);

    gui::ModalDriver driver;
    // The driver answers the modal print dialog once it opens; waitUntilDone reports whether that
    // happened.
    driver.expect<QPrintDialog>([](QPrintDialog* printDialog) { printDialog->accept(); });
    dlg.Print1->trigger();
    ASSERT_TRUE(driver.waitUntilDone());
    EXPECT_EQ(pdfPages(pdf), 1);
    EXPECT_EQ(dlg.printer().pageLayout().orientation(), QPageLayout::Portrait);
    EXPECT_EQ(dlg.printer().docName(), "Who's on the system");

    // Cancelled: nothing is printed.
    QFile::remove(pdf);
    // Rejecting the dialog must leave no file behind.
    driver.expect<QPrintDialog>([](QPrintDialog* printDialog) { printDialog->reject(); });
    dlg.Print1->trigger();
    ASSERT_TRUE(driver.waitUntilDone());
    EXPECT_FALSE(QFile::exists(pdf));
}

// A paint device that records each text drawn and where.
class RecordingEngine : public QPaintEngine {
public:
    // With every feature claimed, QPainter hands drawing straight to this engine; only text is
    // kept, and everything else is dropped.
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        // Maps the point through the painter's transform, so the recorded positions are in device
        // pixels.
        texts.append({painter()->transform().map(p), item.text()});
    }
    Type type() const override { return QPaintEngine::User; }
    QList<std::pair<QPointF, QString>> texts;
};

class RecordingDevice : public QPaintDevice {
public:
    // The engine is mutable because paintEngine() is const.
    QPaintEngine* paintEngine() const override { return &engine; }
    // An 800 by 1100 surface at 96 dpi, matching the page rectangle the test paints into; other
    // metrics read 0.
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth:
                return 800;
            case PdmHeight:
                return 1100;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return int(QPaintDevice::devicePixelRatioFScale());
            default:
                return 0;
        }
    }
    mutable RecordingEngine engine;
};

TEST_F(WhosOnWindowFiles, PagesCarryDateTitleAndTimeOnTopThenTitlesAndRows) {
    session::PrintedGrid grid;
    grid.title = "Who's on the system";
    grid.columnTitles = {"Who", "Fullname"};
    grid.rows = {{"JS", "Jane Sutton"}, {"MKT", "Mark Kent"}};
    grid.moment = QDateTime(QDate(2024, 3, 13), QTime(8, 5, 1));
    const QRectF page(0, 0, 800, 1100);

    RecordingDevice device;
    int newPages = 0;
    {
        // The inner scope ends the painter before the texts are read.
        QPainter painter(&device);
        // The callback counts page breaks and returns true so painting goes on; the return value
        // is the number of pages.
        EXPECT_EQ(session::paintGridPages(painter, page, grid, [&] { return ++newPages, true; }), 1);
    }
    // Two rows fit on one page, so no break is asked for.
    EXPECT_EQ(newPages, 0);
    QMap<QString, QPointF> at;
    // QMap::insert replaces, so a text drawn more than once keeps its last position.
    for (const auto& [point, text] : device.engine.texts) at.insert(text, point);
    for (const char* text :
         {"13/03/2024", "Who's on the system", "08:05:01", "Who", "Fullname", "JS", "Jane Sutton", "MKT", "Mark Kent"})
        EXPECT_TRUE(at.contains(text)) << text;
    const QPointF date = at.value("13/03/2024"), title = at.value("Who's on the system"), time = at.value("08:05:01");
    EXPECT_EQ(date.y(), title.y());
    EXPECT_EQ(time.y(), title.y());
    EXPECT_LT(date.x(), 10);
    EXPECT_GT(time.x(), 700);
    // Centred title: its left edge plus half its width lands within 2 pixels of 400, the middle of
    // the 800-pixel page.
    EXPECT_NEAR(title.x() + QFontMetricsF(grid.font, &device).horizontalAdvance(grid.title) / 2, 400, 2);
    EXPECT_LT(title.y(), at.value("Who").y());
    EXPECT_LT(at.value("Who").y(), at.value("JS").y());
    EXPECT_LT(at.value("JS").y(), at.value("MKT").y());

    // Rows beyond a page go on to the next, each page with its top line again.
    for (int i = 0; i < 100; ++i) grid.rows.append({QString("U%1").arg(i), "Someone"});
    // With 102 rows, the grid must break onto further pages.
    RecordingDevice longer;
    newPages = 0;
    QPainter painter(&longer);
    const int pages = session::paintGridPages(painter, page, grid, [&] { return ++newPages, true; });
    painter.end();
    EXPECT_GT(pages, 1);
    // The callback runs once per page after the first.
    EXPECT_EQ(newPages, pages - 1);
    int titles = 0;
    for (const auto& entry : longer.engine.texts) titles += entry.second == grid.title;
    // The title is drawn once on every page.
    EXPECT_EQ(titles, pages);
}

}  // namespace

INSTANTIATE_ON_BOTH_BACKENDS(WhosOnWindow);
