// The grid over a table larger than its window of rows: after jumps to the end, into the middle and
// back to the start, with another process adding records in between, the grid shows consecutive
// records as the file holds them, with the table's current record selected.

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "ModalDriver.h"
#include "tables/Session.h"
#include "tables/SqlFile.h"
#include "tables/Table.h"
#include "ui/DBGrid.h"

namespace {

QString code(int n) {
    return QStringLiteral("K%1").arg(n, 4, 10, QLatin1Char('0'));
}

class DBGridWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        const QDir root(m_dir.path());
        root.mkpath("data");
        root.mkpath("netctl");
        QFile ini(root.filePath("tables.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Text));
        ini.write(QStringLiteral("[QUILLDB]\nPATH=%1\n").arg(root.filePath("data")).toUtf8());
        ini.close();
        m_file = root.filePath("data/ITEMS.DB");
        {
            tables::SqlFile sql(m_file, QString(), tables::SqlFile::Mode::Create);
            sql.Exec("CREATE TABLE items (Code VARCHAR(8) PRIMARY KEY, Name VARCHAR(20), Flag LOGICAL) WITHOUT ROWID");
            sql.Exec("BEGIN");
            tables::SqlFile::Statement insert(sql, "INSERT INTO items VALUES (?1, ?2, 1)");
            for (int n = 0; n < 2000; n += 2) {  // the even codes; the writer adds odd ones
                insert.Bind(1, code(n));
                insert.Bind(2, "item " + code(n));
                insert.Step();
                insert.Reset();
            }
            sql.Exec("COMMIT");
        }
        session.SetConfigFile(root.filePath("tables.ini"));
        session.SetNetFileDir(root.filePath("netctl"));
        session.SetPrivateDir(m_dir.path());
        table = std::make_unique<tables::Table>("QUILLDB", "ITEMS.DB", QString(), session);
        table->Open();
        source.setDataSet(table.get());
        grid = std::make_unique<ui::DBGrid>();
        grid->setDataSource(&source);
        grid->setColumns({{"Code", "Code", 8}, {"Name", "Name", 20}, {"Flag", "Flag", 5, true}});
        grid->resize(500, 300);
        grid->show();
        writer.start(QStringLiteral(GRID_WRITER_PATH), {m_file});
        ASSERT_TRUE(writer.waitForStarted(10000));
    }
    void TearDown() override {
        writer.closeWriteChannel();
        if (!writer.waitForFinished(10000))
            writer.kill();
        grid.reset();
        source.setDataSet(nullptr);
        gui::closeLeftoverModals();
    }

    // The other process adds the records FROM, FROM+2, ... TO and commits them.
    void othersAdd(int from, int to) {
        writer.write(QStringLiteral("insert %1 %2 2\n").arg(from).arg(to).toUtf8());
        ASSERT_TRUE(writer.waitForReadyRead(10000));
        ASSERT_EQ(writer.readLine().trimmed(), "done");
    }

    // Every code the file holds, in key order.
    QStringList storedCodes() const {
        tables::SqlFile sql(m_file, QString());
        tables::SqlFile::Statement select(sql, "SELECT Code FROM items ORDER BY Code");
        QStringList codes;
        while (select.Step()) codes << select.Column(0).toString();
        return codes;
    }

    void expectShows(const QString& current) {
        SCOPED_TRACE(current.toStdString());
        ui::DBGridModel* model = grid->gridModel();
        QStringList shown;
        for (int row = 0; row < model->rowCount(); ++row) shown << model->index(row, 0).data().toString();
        ASSERT_FALSE(shown.isEmpty());
        const QStringList stored = storedCodes();
        const int first = int(stored.indexOf(shown.first()));
        ASSERT_GE(first, 0);
        EXPECT_EQ(shown, stored.mid(first, shown.size())) << "consecutive records as the file holds them";
        EXPECT_LT(shown.size(), 300) << "a window, not the whole table";
        EXPECT_EQ(table->FieldByName("Code").AsString(), current);
        ASSERT_GE(model->currentRow(), 0);
        EXPECT_EQ(shown.value(model->currentRow()), current);
        EXPECT_EQ(model->index(model->currentRow(), 1).data().toString(),
                  current.mid(1).toInt() % 2 == 0 ? "item " + current : "added " + current);
        EXPECT_EQ(grid->currentIndex().row(), model->currentRow());
    }

    QTemporaryDir m_dir;
    QString m_file;
    tables::Session session;
    std::unique_ptr<tables::Table> table;
    ui::DataSource source;
    std::unique_ptr<ui::DBGrid> grid;
    QProcess writer;
};

TEST_F(DBGridWindowTest, ShowsTheRightRowsAfterJumpsWhileAnotherProcessAddsRecords) {
    expectShows(code(0));

    othersAdd(1801, 1999);
    QTest::keyClick(grid.get(), Qt::Key_End, Qt::ControlModifier);  // to the table's last record
    expectShows(code(1999));

    othersAdd(901, 1099);
    ASSERT_TRUE(table->FindKey({code(1001)}));  // into the middle, onto a record the other process added
    expectShows(code(1001));

    // Scrolling past the window's ends brings the neighbours in, still in order.
    ui::DBGridModel* model = grid->gridModel();
    const int before = model->rowCount();
    ASSERT_TRUE(model->canFetchMore({}));
    model->fetchMore({});
    ASSERT_TRUE(model->canFetchBefore());
    EXPECT_GT(model->fetchBefore(), 0);
    EXPECT_GT(model->rowCount(), before);
    expectShows(code(1001));

    othersAdd(1, 99);
    QTest::keyClick(grid.get(), Qt::Key_Home, Qt::ControlModifier);  // back to the first record
    expectShows(code(0));
    // A click moves the table to the row's record.
    const QRect rect = grid->visualRect(model->index(3, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
    expectShows(code(3));
}

TEST_F(DBGridWindowTest, RowsReadWithAMoveShowOnlyAsTheMoveIsReported) {
    // Opened with the grid already bound, as the program's windows do: the first rows come with it.
    table->Close();
    table->Open();
    expectShows(code(0));

    // The move to the end reads the rows before the last record with it, but the grid is not told
    // while its controls are off; another workstation adds records after them meanwhile. Once told,
    // the grid shows them: rows read with a move are not shown later in place of the file.
    table->DisableControls();
    table->Last();
    othersAdd(1999, 1999);
    table->EnableControls();
    expectShows(code(1998));
    ui::DBGridModel* model = grid->gridModel();
    EXPECT_EQ(model->index(model->rowCount() - 1, 0).data().toString(), code(1999));

    // The next move to either end reads the file again.
    othersAdd(2001, 2001);
    table->Last();
    expectShows(code(2001));
    othersAdd(1, 1);
    table->First();
    expectShows(code(0));
    EXPECT_EQ(model->index(1, 0).data().toString(), code(1));
}

// A column naming a field the table lacks shows nothing and moves no other column's values; a walk
// from the first record with the grid bound meets every record once, in key order.
TEST_F(DBGridWindowTest, AMissingFieldShiftsNoColumnAndAWalkFromTheFirstRecordMeetsEveryRecord) {
    grid->setColumns({{"Code", "Code", 8}, {"Name", "Name", 20}, {"Missing", "Missing", 5}, {"Flag", "Flag", 5, true}});
    table->Close();
    table->Open();
    expectShows(code(0));
    ui::DBGridModel* model = grid->gridModel();
    EXPECT_FALSE(model->index(0, 2).data().isValid());
    EXPECT_EQ(model->index(0, 3).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    table->Last();
    expectShows(code(1998));
    EXPECT_EQ(model->index(model->currentRow(), 3).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

    othersAdd(1, 3);
    QStringList walked;
    for (table->First(); !table->Eof(); table->Next()) walked << table->FieldByName("Code").AsString();
    EXPECT_EQ(walked, storedCodes());
}

}  // namespace
