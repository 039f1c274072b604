// The main window on a sample installation: the user grid, the buttons and menu, the in-use test of
// the contact table against another process, an unopenable user table, the guards of the buttons
// whose dialogs come later, help, and what closing the window leaves behind.

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "FileSizeLimit.h"
#include "ScriptedMessageBoxes.h"
#include "UsersTestSupport.h"
#include "common/Clock.h"
#include "common/Journal.h"
#include "tables/Table.h"
#include "ui/DBGrid.h"
#include "ui/HelpViewer.h"
#include "users/DeleteUser.h"
#include "main/TfrmMain.h"

namespace {

const QString kInUseAtShow =
    QStringLiteral("You cannot delete or replace existing users while others are accessing Quillary.");
const QString kNoUserTable = QStringLiteral("Could not open the userpref database.");

QStringList gridColumn(TfrmMain& frm, int column) {
    ui::DBGridModel* model = frm.wwDBGrid1->gridModel();
    QStringList values;
    for (int row = 0; row < model->rowCount(); ++row) values.append(model->data(model->index(row, column)).toString());
    return values;
}

// Which of the nine buttons are enabled, in tab order.
QList<bool> enabledButtons(TfrmMain& frm) {
    QList<bool> enabled;
    for (QPushButton* b : {frm.btAdd, frm.btDelete, frm.btModify, frm.btReplace, frm.btCopy, frm.btPermission,
                           frm.btForce, frm.btHelp, frm.btClose})
        enabled.append(b->isEnabled());
    return enabled;
}

using MainWindow = OnBothBackends<WindowTest>;
using MainWindowFiles = WindowTest;

TEST_P(MainWindow, ListsUsersInKeyOrderWithItsColumnsButtonsAndMenu) {
    quillsim::CreateOptions options = TestInstallation::Tiny();
    options.users = 5;
    TestInstallation inst(options, backend());
    gui::ScriptedMessageBoxes boxes;  // nothing to say when nobody uses Quillary
    TfrmMain frm(inst.session);
    frm.show();

    EXPECT_EQ(frm.windowTitle(), "Kelsom");
    EXPECT_EQ(frm.RzLabel1->text(), "Maintain list of users");
    EXPECT_EQ(frm.minimumSize(), frm.maximumSize()) << "the window has a fixed size";
    EXPECT_FALSE(frm.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(frm.windowFlags() & Qt::WindowMinimizeButtonHint);

    ui::DBGridModel* model = frm.wwDBGrid1->gridModel();
    ASSERT_EQ(model->columnCount(), 3);
    const QList<ui::DBGridColumn>& columns = model->columns();
    const QStringList titles{"Who", "Full Name", "Supervisor?"};
    const QList<int> widths{10, 46, 15};
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(model->headerData(c, Qt::Horizontal).toString(), titles[c]);
        EXPECT_EQ(columns[c].widthChars, widths[c]);
        EXPECT_EQ(columns[c].checkBox, c == 2);
    }
    EXPECT_EQ(frm.wwDBGrid1->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(frm.wwDBGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);

    // Rows in the order of the user ID (binary order), the full names and supervisor flags beside.
    const QList<QVariantMap> users = readTable(inst.session, "USERPREF.DB");
    QStringList ids, names;
    for (const QVariantMap& u : users) {
        ids.append(u.value("who").toString());
        names.append(u.value("fullname").toString());
    }
    QStringList sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(ids.size(), 5);
    EXPECT_EQ(gridColumn(frm, 0), sorted);
    EXPECT_EQ(gridColumn(frm, 0), ids);
    EXPECT_EQ(gridColumn(frm, 1), names);
    for (int row = 0; row < users.size(); ++row) {
        const bool super = users[row].value("superuser").toBool();
        EXPECT_EQ(model->data(model->index(row, 2), Qt::CheckStateRole).toInt(), super ? Qt::Checked : Qt::Unchecked)
            << ids[row].toStdString();
    }

    struct Button {
        QPushButton* button;
        QString caption;
        QString hint;
    };
    const QList<Button> buttons{
        {frm.btAdd, "Add", "Add a new user to the system"},
        {frm.btDelete, "Delete", "Delete a user from the system"},
        {frm.btModify, "Modify", "Set or change the password for a user"},
        {frm.btReplace, "Replace Users", "Replace WHO field from one user to another"},
        {frm.btCopy, "Copy Settings", "Copy settings from one user to another user"},
        {frm.btPermission, "&Permissions", "Set the permissions for each user"},
        {frm.btForce, "&Force off", "Force users off system"},
        {frm.btHelp, "&Help", ""},
        {frm.btClose, "E&xit", ""},
    };
    QWidget* previous = nullptr;
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.caption.toStdString());
        EXPECT_EQ(b.button->text(), b.caption);
        EXPECT_EQ(b.button->toolTip(), b.hint);
        EXPECT_TRUE(b.button->isEnabled());
        if (previous) {
            EXPECT_EQ(previous->nextInFocusChain(), b.button) << "tab order";
        }
        previous = b.button;
    }

    QStringList menu;
    for (QAction* top : frm.MainMenu1->actions()) {
        menu.append(top->text());
        if (top->menu())
            for (QAction* item : top->menu()->actions()) menu.append("  " + (item->isSeparator() ? "-" : item->text()));
    }
    EXPECT_EQ(menu, (QStringList{"&File", "  E&xit", "&Actions", "  &Add User", "  &Delete User", "  &Modify User",
                                 "  -", "  &Replace Users", "  &Copy Settings", "  &Permissions", "  -",
                                 "  Force Users Off", "&Help"}));

    // After a clean show the contact table is open in shared use.
    EXPECT_TRUE(frm.tblContact.Active());
    EXPECT_FALSE(frm.tblContact.Exclusive());
}

TEST_P(MainWindow, ContactTableInUseElsewhereWarnsOnceAndGreysDeleteAndReplace) {
    TestInstallation inst(TestInstallation::Tiny(), backend());
    HoldProcess holder(inst.root, "CONTACT.DB", /*exclusive=*/false);
    ASSERT_TRUE(holder.holding()) << holder.errorText().toStdString();

    gui::ScriptedMessageBoxes boxes;
    boxes.expectWarning(kInUseAtShow);
    TfrmMain frm(inst.session);
    frm.show();
    EXPECT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(enabledButtons(frm), (QList<bool>{true, false, true, false, true, true, true, true, true}));
    EXPECT_FALSE(frm.tblContact.Active());

    // The menu items still run the handlers, which test again.
    boxes.expectWarning(users::kContactInUse).expectWarning(users::kContactInUse);
    frm.DeleteUser1->trigger();
    frm.ReplaceUsers1->trigger();
    EXPECT_EQ(boxes.remaining(), 0);
    EXPECT_EQ(fieldValues(inst.session, "USERPREF.DB", "Who").size(), 3) << "nothing was deleted";

    // Once Quillary lets go, the same menu item reaches the question.
    holder.release();
    boxes.expectQuestion("Really delete user \"ADM\"?", false);
    frm.DeleteUser1->trigger();
    EXPECT_TRUE(frm.tblContact.Active());
    EXPECT_FALSE(frm.tblContact.Exclusive());
}

// Nobody is using a damaged contact table: the warning tells its cause instead of blaming others, and
// Delete and Replace Users, which cannot work on it, are greyed all the same; their menu items tell
// the cause again.
TEST_F(MainWindowFiles, DamagedContactTableIsToldWithItsCauseNotAsInUse) {
    TestInstallation inst;
    QFile contact(inst.tablePath("CONTACT.DB"));
    ASSERT_TRUE(contact.resize(100));  // truncated

    gui::ScriptedMessageBoxes boxes;
    boxes.expectWarning("Could not open the contact database.  You cannot delete or replace existing users.");
    TfrmMain frm(inst.session);
    frm.show();
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_TRUE(boxes.shown().front().detail.startsWith("Table CONTACT.DB ")) << boxes.shown().front().detail.toStdString();
    EXPECT_FALSE(frm.btDelete->isEnabled());
    EXPECT_FALSE(frm.btReplace->isEnabled());

    boxes.expectErrorBox("").expectErrorBox("");
    frm.DeleteUser1->trigger();
    frm.ReplaceUsers1->trigger();
    ASSERT_EQ(boxes.remaining(), 0);
    for (int i : {1, 2}) {
        EXPECT_TRUE(boxes.shown()[i].text.startsWith("Table CONTACT.DB ")) << boxes.shown()[i].text.toStdString();
        EXPECT_FALSE(boxes.shown()[i].text.contains("Somebody is using"));
    }
    EXPECT_EQ(fieldValues(inst.session, "USERPREF.DB", "Who").size(), 3) << "nothing was deleted";
}

TEST_P(MainWindow, UnopenableUserTableWarnsAndTurnsOffButtonsWithoutTheInUseTest) {
    TestInstallation inst(TestInstallation::Tiny(), backend());
    inst.removeTable("USERPREF.DB");
    // Quillary is running too, but the in-use test must not run after the failed open.
    HoldProcess holder(inst.root, "CONTACT.DB", /*exclusive=*/false);
    ASSERT_TRUE(holder.holding()) << holder.errorText().toStdString();

    gui::ScriptedMessageBoxes boxes;
    boxes.expectWarning(kNoUserTable);
    TfrmMain frm(inst.session);
    frm.show();
    EXPECT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(enabledButtons(frm), (QList<bool>{false, false, false, false, false, true, true, true, true}));
    EXPECT_EQ(frm.wwDBGrid1->gridModel()->rowCount(), 0);

    // Modify, Copy Settings and Permissions find no user and do nothing.
    frm.ModifyUser1->trigger();
    frm.CopySettings1->trigger();
    frm.Permissions1->trigger();
    EXPECT_EQ(boxes.shown().size(), 1);
}

// The warning at start keeps its text and gives the engine's cause under it; the same fault is not
// reported again when the window closes (the sweep needs the user table and does not run; the backup
// passes over what it cannot read). A server that cannot be reached leaves no copy to make: the backup
// says which copies were not made, in one message.
TEST_P(MainWindow, UnopenableUserTableGivesTheCauseAtStartAndOnlyThere) {
    struct Case {
        const char* name;
        const char* cause;
        std::function<void(TestInstallation&, tables::Session&)> breakIt;
        bool backupTold = false;  // the backup on close could copy nothing and says so, once
    };
    QList<Case> cases = {
        {"alias missing", "The database alias QUILLDB is not defined",
         [](TestInstallation& inst, tables::Session& session) {
             QFile config(inst.root + "/other.ini");
             ASSERT_TRUE(config.open(QIODevice::WriteOnly));
             config.write("[OTHERDB]\nPATH=" + inst.dataDir.toUtf8() + "\n");
             config.close();
             session.SetConfigFile(config.fileName());
         }},
    };
    if (backend() == Backend::Postgres) {
        // Nothing listens where the alias points: told with libpq's words, without waiting long.
        cases.append({"server cannot be reached", "cannot be reached",
                      [](TestInstallation& inst, tables::Session& session) {
                          QFile config(inst.root + "/unreachable.ini");
                          ASSERT_TRUE(config.open(QIODevice::WriteOnly));
                          config.write("[QUILLDB]\nDRIVER=POSTGRES\nCONNINFO=host=127.0.0.1 port=1 dbname=quill\n"
                                       "CONNECT_TIMEOUT=5\n");
                          config.close();
                          session.SetConfigFile(config.fileName());
                      },
                      true});
    } else {
        cases.append({"wrong passwords", "USERPREF.DB",
                      [](TestInstallation& inst, tables::Session& session) {
                          session.SetConfigFile(inst.paths.configFile);
                          session.AddPassword("abcdefg");
                          session.AddPassword("abcdef");
                      }});
        cases.append({"damaged file", "USERPREF.DB",
                      [](TestInstallation& inst, tables::Session& session) {
                          QFile table(inst.tablePath("USERPREF.DB"));
                          ASSERT_TRUE(table.open(QIODevice::WriteOnly));
                          table.write(QByteArray(8192, 'x'));
                          table.close();
                          quillsim::OpenSession(inst.root, session);
                      }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestInstallation inst(TestInstallation::Tiny(), backend());
        tables::Session session;
        session.SetNetFileDir(inst.netDir);
        c.breakIt(inst, session);
        gui::ScriptedMessageBoxes boxes;
        boxes.expectWarning(kNoUserTable);
        {
            TfrmMain frm(session);
            frm.show();
            ASSERT_EQ(boxes.shown().size(), 1);
            EXPECT_TRUE(boxes.shown()[0].detail.contains(c.cause)) << boxes.shown()[0].detail.toStdString();
            if (c.backupTold)
                boxes.expectWarning("");
            frm.close();
        }
        EXPECT_EQ(boxes.shown().size(), c.backupTold ? 2 : 1) << boxes.shownTexts().join("\n").toStdString();
        if (c.backupTold) {
            const QString told = boxes.shown().last().text;
            EXPECT_EQ(told.count(c.cause), 3) << "each copy not made is named: " << told.toStdString();
        }
        ResetJournalState();
    }
}

TEST_F(MainWindowFiles, HelpOpensTheMainWindowTopic) {
    TestInstallation inst;
    gui::ScriptedMessageBoxes boxes;
    TfrmMain frm(inst.session);
    frm.show();
    EXPECT_TRUE(ui::HelpFilePath().endsWith("/KELSOM.HLP"));
    for (QAction* action : {static_cast<QAction*>(nullptr), frm.Help1}) {
        if (action)
            action->trigger();
        else
            QTest::mouseClick(frm.btHelp, Qt::LeftButton);
        ui::HelpViewer* viewer = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* v = qobject_cast<ui::HelpViewer*>(w); v && v->isVisible())
                viewer = v;
        ASSERT_NE(viewer, nullptr);
        EXPECT_EQ(viewer->currentTopic(), 1000);
        viewer->close();
    }
}

// (DB, Who) pairs of a per-user table, sorted.
QStringList pairsOf(tables::Session& session, const QString& table) {
    QStringList pairs;
    for (const QVariantMap& r : readTable(session, table))
        pairs.append(r.value("db").toString() + "/" + r.value("who").toString());
    pairs.sort();
    return pairs;
}

TEST_P(MainWindow, ClosingSweepsTheUserTablesAndBacksThemUp) {
    TestInstallation inst(withJournal(), backend());
    QStringList everyPair;
    for (const QString& db : fieldValues(inst.session, "DATABASE.DB", "DB"))
        for (const QString& who : fieldValues(inst.session, "USERPREF.DB", "Who")) everyPair.append(db + "/" + who);
    everyPair.sort();
    // The sample office leaves a PERM.DB and a USERDB.DB record missing and one orphan of each.
    ASSERT_NE(pairsOf(inst.session, "PERM.DB"), everyPair);
    ASSERT_NE(pairsOf(inst.session, "USERDB.DB"), everyPair);
    {
        gui::ScriptedMessageBoxes boxes;
        TfrmMain frm(inst.session);
        frm.show();
        QTest::mouseClick(frm.btClose, Qt::LeftButton);
        EXPECT_FALSE(frm.isVisible());
        EXPECT_FALSE(frm.tblUserPref.Active()) << "closed for the backup";
    }
    EXPECT_EQ(pairsOf(inst.session, "PERM.DB"), everyPair);
    EXPECT_EQ(pairsOf(inst.session, "USERDB.DB"), everyPair);

    // The added records carry fresh keys and are journaled as added, through the window's events.
    int permAdded = 0, userDbAdded = 0;
    for (const QVariantMap& entry : journalEntries(inst.session)) {
        EXPECT_EQ(entry.value("action").toInt(), 2);
        EXPECT_EQ(entry.value("recno").toString().size(), 24);
        if (entry.value("database").toInt() == 10)
            ++permAdded;
        if (entry.value("database").toInt() == 13)
            ++userDbAdded;
    }
    EXPECT_EQ(permAdded, 1);
    EXPECT_EQ(userDbAdded, 1);

    const qint64 day = QDate(1899, 12, 30).daysTo(ClockNow().date());
    EXPECT_EQ(inst.backupCopies(day % 2 == 0 ? "backup1" : "backup2"),
              (QStringList{"SETTINGS.DB", "USERDB.DB", "USERPREF.DB"}));
}

// The sweep's commit fails for want of room (a file-size limit, as a full share would): the window
// still closes, the administrator is told once, and the backup of the user tables is made.
TEST_F(MainWindowFiles, ASweepThatCannotBeStoredIsReportedAndTheBackupStillRuns) {
    quillsim::CreateOptions options = withJournal();
    options.databases = 20;
    TestInstallation inst(options);
    // Thirty new users: 600 records to add to USERDB.DB, more than its file may grow by.
    for (int i = 0; i < 30; ++i)
        insertRecord(inst.session, "USERPREF.DB", {{"Who", QString("U%1").arg(i, 2, 10, QChar('0'))}});
    const int recordsBefore = int(readTable(inst.session, "USERDB.DB").size());
    qint64 largest = 0;
    for (const char* name : {"USERPREF.DB", "USERDB.DB", "SETTINGS.DB", "PERM.DB", "merge.db"})
        largest = std::max(largest, QFileInfo(inst.tablePath(name)).size());
    const qint64 limit = largest + 16 * 1024;  // room for the backup's copies and the rollback journals
    ASSERT_GT(QFileInfo(inst.tablePath("USERDB.DB")).size() + 600 * 100, limit) << "the sweep must outgrow the limit";

    gui::ScriptedMessageBoxes boxes;
    boxes.expectErrorBox(QString());
    {
        TfrmMain frm(inst.session);
        frm.show();
        {
            FileSizeLimit full(limit);
            QTest::mouseClick(frm.btClose, Qt::LeftButton);
        }
        EXPECT_FALSE(frm.isVisible());
    }
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_TRUE(boxes.shown().front().text.contains("USERDB.DB")) << boxes.shown().front().text.toStdString();
    // Nothing of the failed group is stored, and no entry claims it.
    EXPECT_EQ(int(readTable(inst.session, "USERDB.DB").size()), recordsBefore);
    EXPECT_TRUE(journalEntries(inst.session).isEmpty());

    const qint64 day = QDate(1899, 12, 30).daysTo(ClockNow().date());
    const QDir backup(QDir(inst.dataDir).filePath(day % 2 == 0 ? "backup1" : "backup2"));
    EXPECT_EQ(backup.entryList(QDir::Files, QDir::Name), (QStringList{"SETTINGS.DB", "USERDB.DB", "USERPREF.DB"}));
}

INSTANTIATE_ON_BOTH_BACKENDS(MainWindow);

}  // namespace
