// perm show / set / set-all / clear-all / copy through kelsomctl: the tables and the journal end as
// after the same change in the permission editors (on a twin installation), the records show in the
// three formats, refusals give exit code 1 and write nothing, held tables exit code 3 and bad command
// lines exit code 2.

#include <gtest/gtest.h>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include "GuiActions.h"
#include "KelsomctlSupport.h"
#include "common/TypedInput.h"
#include "PermissionsTestSupport.h"
#include "Schema.h"
#include "ScriptedMessageBoxes.h"
#include "common/Journal.h"
#include "permissions/PermissionFields.h"
#include "permissions/PermissionModel.h"
#include "permissions/PermissionRecords.h"
#include "permissions/TPickList.h"
#include "permissions/TfrmPerm.h"
#include "permissions/TfrmShortCut.h"
#include "permissions/TfrmSysPerm.h"
#include "ui/DBCheckBox.h"

namespace {

using PermCommands = OnBothBackends<KelsomctlTest>;
using PermCommandsFiles = KelsomctlTest;

// The two tables the perm commands and the editors change. The snapshots add "merge" (the journal)
// to them, so a test can show that none of the three changed.
const QStringList kPermTables = {"USERPREF.DB", "PERM.DB"};

// A record made by the change gets a new unique twinfoldno on each installation: such values (found in
// one installation's PERM.DB only) read as "new" in the records and the journal's recno.
QList<QVariantMap> maskNewKeys(QList<QVariantMap> rows, const QString& field, const QSet<QString>& shared) {
    // `rows` was taken by value, so the masking never changes the caller's list. A row without the
    // field is left as it is.
    for (QVariantMap& row : rows) {
        // A value is masked only when it is exactly 24 characters long and missing from the shared
        // set. A key that both twins hold, or a shorter value such as an empty one, is compared as
        // it stands. Example: a record made by the change has a key found only on its own twin, so
        // that key reads as "new" on both sides and the two rows compare equal.
        if (row.contains(field) && row.value(field).toString().size() == 24 &&
            !shared.contains(row.value(field).toString()))
            row.insert(field, "new");
    }
    return rows;
}

// Fails the test, without stopping it, when the twin changed by kelsomctl differs from the twin
// changed in the editor. The two permission tables are checked, and then the journal.
void expectSameAsWindow(TestInstallation& byCtl, TestInstallation& byWindow) {
    const QStringList ctlKeys = fieldValues(byCtl.session, "PERM.DB", "twinfoldno");
    const QStringList windowKeys = fieldValues(byWindow.session, "PERM.DB", "twinfoldno");
    // Both twins are built from the same twinOffice(). Their common keys are therefore those of
    // records that existed before the change, and only keys the change made are masked.
    const QSet<QString> shared =
        QSet<QString>(ctlKeys.begin(), ctlKeys.end()) & QSet<QString>(windowKeys.begin(), windowKeys.end());
    for (const QString& table : kPermTables) {
        // Names the table in any failure reported inside this loop.
        SCOPED_TRACE(table.toStdString());
        // Passes only when `differences` gives an empty string. Any other text is the description
        // that the failure prints.
        EXPECT_EQ(differences(maskNewKeys(readTable(byCtl.session, table), "twinfoldno", shared),
                              maskNewKeys(readTable(byWindow.session, table), "twinfoldno", shared)),
                  "");
    }
    // The journal's recno is masked with the same shared set as PERM.DB's twinfoldno. An entry
    // about a new record then matches whichever new key its own twin gave it.
    EXPECT_EQ(differences(maskNewKeys(journalRows(byCtl.session), "recno", shared),
                          maskNewKeys(journalRows(byWindow.session), "recno", shared)),
              "");
}

// Gives every record of the user access, as a direct write without a journal entry, on both twins alike,
// so that every page of the database editor shows.
void grantAccess(TestInstallation& inst, const QString& who) {
    // The loop edits and posts each matching row one at a time. This leaves no journal entry, so
    // both twins stay alike before the change being compared.
    auto perm = openTable(inst, "PERM.DB");
    // A user has one PERM.DB record per database, so the whole table is scanned rather than a
    // single key looked up.
    for (perm->First(); !perm->Eof(); perm->Next()) {
        if (perm->FieldByName("Who").AsString() != who)
            continue;
        perm->Edit();
        perm->FieldByName("Access").SetAsBoolean(true);
        perm->Post();
    }
}

// Scrolling first brings the item's rectangle into the viewport. A click at the centre of an item
// that is off screen would miss it.
void clickItem(TPickList* list, int row) {
    list->scrollToItem(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

// The database editor opened on the user and database; act clicks in it, then OK (the supervisor
// warning answered when it comes).
void inDatabaseEditor(TestInstallation& inst, const QString& who, const QString& db,
                      const std::function<void(TfrmPerm&)>& act) {
    // The journal is switched on, so the editor writes the entries that `expectSameAsWindow`
    // compares with those kelsomctl writes.
    SetJournalActive(true);
    gui::ScriptedMessageBoxes boxes;
    // Lenient, so the supervisor warning and any other box that comes is answered without being
    // scripted for each case.
    boxes.setLenient(true);
    // The dialog is built on USERPREF.DB already positioned on the user, so `FindKey` must run
    // before construction.
    auto users = openTable(inst, "USERPREF.DB");
    users->FindKey({who});
    TfrmPerm dlg(nullptr, *users);
    dlg.UserId = who;
    dlg.show();
    // Positions the dialog's database table on `db`, which picks the record that the clicks
    // change. A failed ASSERT returns from this helper only, and the caller goes on.
    ASSERT_TRUE(dlg.tblDatabase.FindKey({db}));
    act(dlg);
    // OK stores the changes. A dialog that was not accepted stored nothing, and the later
    // comparison would fail as well.
    gui::click(dlg.OKBtn);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// The system editor works like `inDatabaseEditor`, with no database to position. It is built on
// the session rather than on a positioned USERPREF.DB.
void inSystemEditor(TestInstallation& inst, const QString& who, const std::function<void(TfrmSysPerm&)>& act) {
    SetJournalActive(true);
    gui::ScriptedMessageBoxes boxes;
    boxes.setLenient(true);
    TfrmSysPerm dlg(nullptr, inst.session);
    dlg.UserId = who;
    dlg.show();
    act(dlg);
    gui::click(dlg.OKBtn);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_P(PermCommands, SetOnADatabaseWritesWhatTheEditorWrites) {
    TestInstallation byCtl(twinOffice(), backend());
    TestInstallation byWindow(twinOffice(), backend());
    // Both twins get the same direct writes, so the comparison sees only what the two ways of
    // changing do.
    grantAccess(byCtl, "JS");
    grantAccess(byWindow, "JS");
    // Boxes by caption, by field name in another case, and an item of the action list.
    const CtlRun run = runKelsomctl(byCtl.root, {"perm", "set", "JS", "--db", "SALES", "Contacts Add=false",
                                                 "desctab=false", " " + perms::ActionCaptions()[3] + " =false"});
    // The last argument has blanks around the caption and before "=". The test expects the command
    // to match it anyway, just as the click on item 3 does in the window.
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The three clicks are meant to make the same three changes as the three command-line
    // arguments.
    inDatabaseEditor(byWindow, "JS", "SALES", [](TfrmPerm& dlg) {
        gui::click(dlg.rightBoxes[0]);
        // Each page is made current before its box is clicked, so the box is shown and the click
        // reaches it.
        dlg.nbook->setCurrentWidget(dlg.pageTabs);
        gui::click(dlg.tabBoxes[3]);
        dlg.nbook->setCurrentWidget(dlg.pageActions);
        clickItem(dlg.lbPerm, 3);
    });

    expectSameAsWindow(byCtl, byWindow);
    const QVariantMap record = permRecord(byCtl.session, "SALES", "JS");
    EXPECT_FALSE(record.value("cadd").toBool());
    EXPECT_FALSE(record.value("desctab").toBool());
    // `actionRunNames` gives the field behind an action-list item. It is lower-cased because the
    // keys of the read records are lower case.
    EXPECT_FALSE(record.value(actionRunNames(byCtl)[3].toLower()).toBool());
    // The show test below finds no SALES record for MKT in a fresh installation. Opening the
    // editor makes it, and kelsomctl must make it too for the tables to match.
    EXPECT_FALSE(permRecord(byCtl.session, "SALES", "MKT").isEmpty()) << "opening made MKT's missing record";
    // The last journal entry must name the changed record by its twinfoldno.
    EXPECT_EQ(journalRows(byCtl.session).last().value("recno").toString(), record.value("twinfoldno").toString());
}

TEST_F(PermCommandsFiles, SetOnTheSystemWritesWhatTheEditorWritesAndWarnsASupervisor) {
    TestInstallation byCtl(twinOffice());
    TestInstallation byWindow(twinOffice());
    const CtlRun run = runKelsomctl(
        byCtl.root, {"perm", "set", "JS", "--system", perms::SystemCaptions()[0] + "=false", "SuperUser=true"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    inSystemEditor(byWindow, "JS", [](TfrmSysPerm& dlg) {
        clickItem(dlg.lbPerm, 0);
        gui::click(dlg.dbYes);
    });

    expectSameAsWindow(byCtl, byWindow);
    // The warning's "\r\r" breaks come out as line breaks on standard error, yet the run still
    // exits with 0.
    EXPECT_EQ(run.err, ctlMessage(QString(perms::kSysSupervisorWarning).replace("\r\r", "\n")));
    EXPECT_TRUE(userRecord(byCtl.session, "JS").value("superuser").toBool());
    // Exactly one entry, although two boxes changed: the system changes are journaled as a single
    // entry.
    EXPECT_EQ(journalRows(byCtl.session).size(), 1);
}

TEST_F(PermCommandsFiles, SetAllAndClearAllWriteWhatTheEditorsButtonsWrite) {
    struct Case {
        QStringList arguments;
        std::function<void(TestInstallation&)> inWindow;
    };
    // Each case pairs a command line with the editor button expected to make the same change.
    const QList<Case> cases{
        {{"perm", "clear-all", "ADM", "--db", "MAIN", "--family", "data"},
         [](TestInstallation& inst) {
             inDatabaseEditor(inst, "ADM", "MAIN", [](TfrmPerm& dlg) { gui::click(dlg.btClearData); });
         }},
        {{"perm", "clear-all", "JS", "--db", "SALES", "--family", "tabs"},
         [](TestInstallation& inst) {
             inDatabaseEditor(inst, "JS", "SALES", [](TfrmPerm& dlg) {
                 dlg.nbook->setCurrentWidget(dlg.pageTabs);
                 gui::click(dlg.btClrAllTab);
             });
         }},
        {{"perm", "set-all", "MKT", "--db", "MAIN", "--family", "actions"},
         [](TestInstallation& inst) {
             inDatabaseEditor(inst, "MKT", "MAIN", [](TfrmPerm& dlg) {
                 dlg.nbook->setCurrentWidget(dlg.pageActions);
                 gui::click(dlg.btSetAct);
             });
         }},
        {{"perm", "clear-all", "JS", "--system"},
         [](TestInstallation& inst) {
             inSystemEditor(inst, "JS", [](TfrmSysPerm& dlg) { gui::click(dlg.btClearAct); });
         }},
    };
    // Fresh twins are made for each case, so one case's writes never reach the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        TestInstallation byCtl(twinOffice());
        TestInstallation byWindow(twinOffice());
        // All three users get access, so every editor page shows for whichever user a case edits.
        for (const QString who : {"ADM", "JS", "MKT"}) {
            grantAccess(byCtl, who);
            grantAccess(byWindow, who);
        }
        const CtlRun run = runKelsomctl(byCtl.root, c.arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        c.inWindow(byWindow);
        expectSameAsWindow(byCtl, byWindow);
        // Besides matching the window, each of these commands must journal at least one entry.
        EXPECT_FALSE(journalRows(byCtl.session).isEmpty());
    }
}

TEST_P(PermCommands, CopyWritesWhatTheShortcutsWrite) {
    // True copies JS's MAIN record to JS's other databases, through `btUsers`. False copies it to
    // every user's MAIN record, through `btAllUsers`. The records checked below match these
    // directions.
    for (const bool toDatabases : {true, false}) {
        SCOPED_TRACE(toDatabases ? "to all databases" : "to all users");
        TestInstallation byCtl(twinOffice(), backend());
        TestInstallation byWindow(twinOffice(), backend());
        const CtlRun run = runKelsomctl(byCtl.root, {"--format", "json", "perm", "copy", "JS", "--db", "MAIN",
                                                     toDatabases ? "--to-all-databases" : "--to-all-users"});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        // The shortcut dialog is opened inside the database editor, so the editor's OK runs after
        // the copy.
        inDatabaseEditor(byWindow, "JS", "MAIN", [&](TfrmPerm& dlg) {
            gui::ScriptedMessageBoxes boxes;
            // The inner script expects the confirmation and then the completion notice.
            // `remaining()` being 0 proves both came.
            boxes.expectQuestion("Are you sure?", true).expectInfo("Completed");
            TfrmShortCut shortcut(&dlg, byWindow.session);
            shortcut.UserId = "JS";
            shortcut.DatabaseCode = "MAIN";
            shortcut.show();
            gui::click(toDatabases ? shortcut.btUsers : shortcut.btAllUsers);
            EXPECT_EQ(boxes.remaining(), 0);
        });

        expectSameAsWindow(byCtl, byWindow);
        // `written` must equal the number of PERM.DB records of JS (to databases) or of MAIN (to
        // users) after the copy, source included. Example: if JS then holds records for MAIN and
        // SALES, written is 2.
        EXPECT_EQ(run.out, QString("{\"db\":\"MAIN\",\"who\":\"JS\",\"written\":%1}\n")
                               .arg(fieldValues(byCtl.session, "PERM.DB", toDatabases ? "who" : "db")
                                        .count(toDatabases ? "JS" : "MAIN")));
        const QVariantMap source = permRecord(byCtl.session, "MAIN", "JS");
        const QVariantMap copied =
            toDatabases ? permRecord(byCtl.session, "SALES", "JS") : permRecord(byCtl.session, "MAIN", "MKT");
        // Only the tab fields are checked against the source record.
        for (const QString& name : quillsim::TabFieldNames())
            EXPECT_EQ(copied.value(name.toLower()), source.value(name.toLower())) << name.toStdString();
    }
}

TEST_F(PermCommandsFiles, ShowListsTheEditorsBoxesInEachFormatAndWritesNothing) {
    TestInstallation inst(twinOffice());
    // The snapshot taken before any show, compared at the end to prove show writes nothing.
    const Snapshot before = snapshot(inst.session, kPermTables + QStringList{"merge"});

    const CtlRun all = runKelsomctl(inst.root, {"--format", "tsv", "perm", "show", "JS"});
    ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
    const QStringList lines = all.out.split('\n', Qt::SkipEmptyParts);
    // The lines one database gives in the TSV listing. The JSON run for MKT in MAIN must give as
    // many objects.
    const int perDatabase = 1 + 32 + 13 + 27;
    // The header, the MAIN and SALES blocks, and then 49 + 1 = 50 system lines, the same 50 rows
    // the text listing for the system shows below.
    ASSERT_EQ(lines.size(), 1 + 2 * perDatabase + 49 + 1);
    EXPECT_EQ(lines[0], "db\tpage\tcaption\tfield\tvalue");
    const QVariantMap main = permRecord(inst.session, "MAIN", "JS");
    // A field with no value reads as an invalid QVariant and must print as an empty column.
    const auto tsv = [](const QVariant& v) { return v.isValid() ? (v.toBool() ? "true" : "false") : ""; };
    EXPECT_EQ(lines[1], QString("MAIN\tData\tYes, user has access to database\tAccess\t") + tsv(main.value("access")));
    // CVisible is listed with an empty caption column.
    EXPECT_EQ(lines[2], QString("MAIN\tData\t\tCVisible\t") + tsv(main.value("cvisible")));
    EXPECT_TRUE(lines[3].startsWith("MAIN\tData\tContacts Add\tCadd\t")) << lines[3].toStdString();
    EXPECT_TRUE(lines[1 + perDatabase].startsWith("SALES\t"));
    // System lines come last and have an empty db column.
    EXPECT_TRUE(lines.last().startsWith("\tSystem\tYes, supervisor overrides all permission settings\tSuperUser\t"));

    // MKT holds no value in MAIN's DatesTab: none in JSON, an empty column in TSV, nothing in text.
    const CtlRun json = runKelsomctl(inst.root, {"--format", "json", "perm", "show", "MKT", "--db", "MAIN"});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    // Counting the opening `{"db":` counts objects, one per box.
    EXPECT_EQ(json.out.count("{\"db\":"), perDatabase);
    EXPECT_TRUE(
        json.out.contains("{\"db\":\"MAIN\",\"page\":\"Visible Tabs\",\"caption\":\"Dates\",\"field\":"
                          "\"DatesTab\",\"value\":null}"))
        << json.out.toStdString();

    const CtlRun text = runKelsomctl(inst.root, {"perm", "show", "JS", "--system"});
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    const QStringList textLines = text.out.split('\n', Qt::SkipEmptyParts);
    // One header line and the 50 system rows.
    ASSERT_EQ(textLines.size(), 1 + 50);
    EXPECT_TRUE(textLines[0].startsWith("Database  Page    Caption")) << textLines[0].toStdString();
    // Trimmed, so that only the caption text itself has to appear in the first row.
    EXPECT_TRUE(textLines[1].contains(perms::SystemCaptions()[0].trimmed()));

    // No record yet for MKT in SALES: nothing shown for it, and nothing made.
    const CtlRun missing = runKelsomctl(inst.root, {"--format", "tsv", "perm", "show", "MKT", "--db", "SALES"});
    EXPECT_EQ(missing.exitCode, 0);
    // Only the TSV header comes out; no exit code 1 for a missing record.
    EXPECT_EQ(missing.out, "db\tpage\tcaption\tfield\tvalue\n");
    // Unlike opening the editor, show made no missing record, and the journal is unchanged.
    EXPECT_EQ(snapshot(inst.session, kPermTables + QStringList{"merge"}), before);
}

TEST_F(PermCommandsFiles, RefusalsAndBadCommandLinesWriteNothing) {
    TestInstallation inst(twinOffice());
    const Snapshot before = snapshot(inst.session, kPermTables + QStringList{"merge"});
    struct Case {
        QStringList arguments;
        int exitCode;
        QString message;  // the whole of standard error for a refusal; its start for a bad command line
    };
    // Exit code 1 marks a refusal about data: an unknown user or database, or a user id with
    // control characters. Exit code 2 marks a bad command line. "zz" is reported as "ZZ", so user
    // ids are upper-cased before lookup, while database code "main" is reported as written.
    const QList<Case> cases{
        {{"perm", "show", "ZZ"}, 1, "kelsomctl: There is no user \"ZZ\".\n"},
        {{"perm", "show", "JS", "--db", "NOPE"}, 1, "kelsomctl: There is no database \"NOPE\".\n"},
        {{"perm", "set", "zz", "--db", "MAIN", "CAdd=false"}, 1, "kelsomctl: There is no user \"ZZ\".\n"},
        {{"perm", "set", "J\nS", "--db", "MAIN", "CAdd=false"}, 1, ctlMessage(kUserIdControlCharacters)},
        {{"perm", "set", "MKT", "--db", "main", "CAdd=false"}, 1, "kelsomctl: There is no database \"main\".\n"},
        {{"perm", "set", "ZZ", "--system", "SuperUser=true"}, 1, "kelsomctl: There is no user \"ZZ\".\n"},
        {{"perm", "set-all", "MKT", "--db", "NOPE", "--family", "tabs"}, 1,
         "kelsomctl: There is no database \"NOPE\".\n"},
        {{"perm", "copy", "MKT", "--db", "NOPE", "--to-all-users"}, 1, "kelsomctl: There is no database \"NOPE\".\n"},
        {{"perm", "copy", "ZZ", "--db", "MAIN", "--to-all-users"}, 1, "kelsomctl: There is no user \"ZZ\".\n"},
        {{"perm", "set", "MKT", "--db", "SALES", "CAdd=true", "Contacts Add=false"}, 2,
         "kelsomctl: The box \"Contacts Add\" (Cadd) is named more than once."},
        {{"perm", "set", "MKT", "--db", "SALES"}, 2, "kelsomctl: perm set takes the arguments"},
        {{"perm", "set", "MKT", "--db", "SALES", "CAdd"}, 2, "kelsomctl: \"CAdd\" is not NAME=true or NAME=false."},
        {{"perm", "set", "MKT", "--db", "SALES", "CAdd=yes"}, 2, "kelsomctl: \"CAdd=yes\" is not NAME=true"},
        {{"perm", "set", "MKT", "--db", "SALES", "Nothing=true"}, 2, "kelsomctl: \"Nothing\" is no box"},
        {{"perm", "set", "MKT", "--db", "SALES", "CVisible=true"}, 2, "kelsomctl: \"CVisible\" is no box"},
        {{"perm", "set", "MKT", "--system", "CAdd=true"}, 2, "kelsomctl: \"CAdd\" is no box"},
        {{"perm", "set", "MKT", "CAdd=true"}, 2, "kelsomctl: perm set takes either --db CODE or --system."},
        {{"perm", "set", "MKT", "--db", "SALES", "--system", "CAdd=true"}, 2, "kelsomctl: perm set takes either"},
        {{"perm", "set-all", "MKT", "--db", "SALES"}, 2, "kelsomctl: perm set-all needs --family"},
        {{"perm", "clear-all", "MKT", "--family", "tabs"}, 2, "kelsomctl: perm clear-all needs --db CODE."},
        {{"perm", "clear-all", "MKT", "--system", "--family", "tabs"}, 2, "kelsomctl: perm clear-all --system"},
        {{"perm", "copy", "MKT", "--db", "SALES"}, 2, "kelsomctl: perm copy takes either"},
        {{"perm", "copy", "MKT", "--to-all-users"}, 2, "kelsomctl: perm copy needs --db CODE."},
    };
    // All cases run on one installation. Since none may write, their order does not matter, and a
    // single snapshot after the loop covers them all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CtlRun run = runKelsomctl(inst.root, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // A refusal's message is compared whole. For a bad command line only the start is fixed.
        if (c.exitCode == 1)
            EXPECT_EQ(run.err, c.message);
        else
            EXPECT_TRUE(run.err.startsWith(c.message)) << run.err.toStdString();
        // No failing case prints anything on standard output.
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(snapshot(inst.session, kPermTables + QStringList{"merge"}), before);
}

TEST_P(PermCommands, TablesHeldByAnotherProcessGiveExitCodeThree) {
    TestInstallation inst(twinOffice(), backend());
    const Snapshot before = snapshot(inst.session, kPermTables + QStringList{"merge"});
    struct Case {
        QString table;
        QStringList arguments;
    };
    const QList<Case> cases{
        {"PERM.DB", {"perm", "show", "JS"}},
        {"PERM.DB", {"perm", "set", "JS", "--db", "MAIN", "CAdd=false"}},
        {"PERM.DB", {"perm", "copy", "JS", "--db", "MAIN", "--to-all-users"}},
        {"USERPREF.DB", {"perm", "set", "JS", "--system", "SuperUser=true"}},
        {"USERPREF.DB", {"perm", "clear-all", "JS", "--system"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // Another process holds the case's table exclusively. The holder is destroyed at the end
        // of each pass, before the next case.
        HoldProcess holder(inst.root, c.table, /*exclusive=*/true);
        ASSERT_TRUE(holder.holding()) << holder.errorText().toStdString();
        const CtlRun run = runKelsomctl(inst.root, c.arguments);
        EXPECT_EQ(run.exitCode, 3);
        // The message names the held table. The USERPREF.DB cases are the system ones, which need
        // that table rather than PERM.DB.
        EXPECT_TRUE(run.err.startsWith("kelsomctl: Table " + c.table + " is in use")) << run.err.toStdString();
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(snapshot(inst.session, kPermTables + QStringList{"merge"}), before);
}

TEST_P(PermCommands, AJournalThatRefusesEntriesLeavesThePermissionsUnstored) {
    TestInstallation inst(twinOffice(), backend());
    // From here on the journal refuses every entry.
    refuseJournalEntries(inst);
    const Snapshot before = snapshot(inst.session, kPermTables + QStringList{"merge"});
    // Each entry is tried for a while before it is given up: two commands, the system record stored alone
    // and the database editor's pass that makes the missing records first.
    for (const QStringList& arguments : {QStringList{"perm", "set", "JS", "--system", "SuperUser=true"},
                                         QStringList{"perm", "set", "JS", "--db", "MAIN", "CAdd=false"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const CtlRun run = runKelsomctl(inst.root, arguments);
        // Exit code 4 is kept for a refused journal entry, apart from the 3 of a held table.
        EXPECT_EQ(run.exitCode, 4) << run.err.toStdString();
        // The cause as the engine words it: the entry was refused, the journal was not "in use" (the
        // server names the table in capitals).
        EXPECT_TRUE(run.err.endsWith("The change could not be recorded in the change journal (merge.db), so it was "
                                     "not stored:\nkelsomctl: A value breaks a rule of table merge.db.\n",
                                     Qt::CaseInsensitive))
            << run.err.toStdString();
        EXPECT_EQ(run.out, "");
    }
    // Neither the system record nor the MAIN record changed. Neither did the missing records that
    // the database pass makes first.
    EXPECT_EQ(snapshot(inst.session, kPermTables + QStringList{"merge"}), before);
}

TEST_P(PermCommands, ALockedPermissionRecordGivesExitCodeThreeAndKeepsTheRecord) {
    TestInstallation inst(twinOffice(), backend());
    auto perm = openTable(inst, "PERM.DB");
    // The record must exist for the lock below to be taken on it.
    ASSERT_TRUE(perm->FindKey({"MAIN", "JS"}));
    const QVariantMap before = permRecord(inst.session, "MAIN", "JS");
    perm->Edit();  // this process, another session: the record lock is held
    const CtlRun run = runKelsomctl(inst.root, {"perm", "set", "JS", "--db", "MAIN", "CAdd=false"});
    EXPECT_EQ(run.exitCode, 3);
    // The whole standard error is this one message.
    EXPECT_EQ(run.err, ctlMessage("Record locked by another user."));
    // Releases the record lock before the record is read back unchanged.
    perm->Cancel();
    EXPECT_EQ(permRecord(inst.session, "MAIN", "JS"), before);
}

}  // namespace

// Runs each `TEST_P` of `PermCommands` on both backends. The `TEST_F` cases build their
// installations without a backend argument.
INSTANTIATE_ON_BOTH_BACKENDS(PermCommands);
