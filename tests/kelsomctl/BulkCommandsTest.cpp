// replace and copy-settings through kelsomctl: the work tables, the user and permission tables and the
// journal end as after the same run of the replace and copy-settings dialogs on a twin installation;
// the output in the three formats; the dialogs' refusals (exit code 1, nothing written); tables held or
// records locked by another process or session (exit code 3); bad command lines (exit code 2); and the
// progress, shown only on a terminal.

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "GuiActions.h"
#include "KelsomctlSupport.h"
#include "ScriptedMessageBoxes.h"
#include "bulk/CopySettings.h"
#include "bulk/ReplaceUserIds.h"
#include "bulk/TfrmReplace.h"
#include "bulk/TfrmSettings.h"
#include "common/Journal.h"
#include "common/TypedInput.h"
#include "tables/Table.h"
#include "users/DeleteUser.h"

namespace {

using BulkCommands = OnBothBackends<KelsomctlTest>;
using BulkCommandsFiles = KelsomctlTest;

// The work tables of a replacement, in the order of a run, with the names the output gives them.
const QList<QPair<QString, QString>> kWorkTables{{"CONTACT.DB", "CONTACT.DB"},
                                                 {"EVENT.DB", "Events"},
                                                 {"holiday.DB", "holiday.DB"},
                                                 {"Steps.DB", "Steps.DB"},
                                                 {"actions.DB", "actions.DB"}};

QStringList workTableFiles() {
    QStringList files;
    for (const auto& [file, label] : kWorkTables) files << file;
    return files;
}

// Lists every table a command may touch: the work tables, USERPREF.DB, PERM.DB and merge.
// Snapshots over all of them show that a preview, a refusal or a failure wrote nothing anywhere.
QStringList everyTable() {
    return workTableFiles() + QStringList{"USERPREF.DB", "PERM.DB", "merge"};
}

// What differs between two snapshots of the same tables, table by table: empty when equal.
QString differences(const Snapshot& a, const Snapshot& b) {
    // Visits only the tables of a, comparing each with b's table of the same name through the
    // overload for row lists. Each table that differs adds its name, a colon line and then the
    // detail.
    QString text;
    for (auto it = a.begin(); it != a.end(); ++it)
        if (const QString d = differences(it.value(), b.value(it.key())); !d.isEmpty())
            text += it.key() + ":\n" + d;
    return text;
}

// A contact and a not-done event whose WHO is blank, and a contact of JS with a trailing blank, on an
// installation (both twins alike).
void addOddWhos(TestInstallation& inst) {
    // Added alike to both twins, so the blank, trailing-blank and lower-case searches of the
    // replace cases have records to act on.
    insertRecord(inst.session, "CONTACT.DB", {{"recno", "ZZBLANK"}, {"who", " "}});
    insertRecord(inst.session, "CONTACT.DB", {{"recno", "ZZTRAILING"}, {"who", "JS "}});
    insertRecord(inst.session, "EVENT.DB", {{"erecno", "ZZBLANKEVENT"}, {"who", ""}, {"completed", false}});
}

// The records of each table whose WHO differs between two snapshots.
int changedRecords(const QList<QVariantMap>& before, const QList<QVariantMap>& after) {
    // Compares by position up to the shorter list, so both lists must hold the same records in the
    // same order. For example, WHO values JS, ADM before and MKT, ADM after count 1.
    int changed = 0;
    for (int i = 0; i < std::min(before.size(), after.size()); ++i)
        changed += before[i].value("who") != after[i].value("who") ? 1 : 0;
    return changed;
}

// Holds one replacement both as kelsomctl arguments and as dialog input. files lists the work
// tables expected in the output; every other work table must keep its WHO values.
struct ReplaceCase {
    QStringList arguments;  // after "replace"
    QString typed;          // into the dialog's search box
    QString replacement;
    std::function<QList<QCheckBox*>(TfrmReplace&)> boxes;
    QStringList files;  // the work tables chosen
};

void replaceInDialog(TestInstallation& inst, const ReplaceCase& c) {
    // The dialog runs only if DecideJournalActive succeeds for the session. The journal rows of
    // both twins are compared afterwards.
    ASSERT_TRUE(DecideJournalActive(inst.session));
    gui::ScriptedMessageBoxes boxes;
    TfrmReplace dialog(inst.session);
    dialog.show();
    QTest::keyClicks(dialog.edSource, c.typed);
    dialog.cbReplace->setCurrentText(c.replacement);
    for (QCheckBox* box : c.boxes(dialog)) box->click();
    // The dialog must ask its question with the upper-cased search text and the replacement, and
    // it is answered yes. It must then show Finished; remaining() being 0 proves both boxes
    // appeared.
    boxes.expectQuestion(bulk::ReplaceQuestion(bulk::ReplaceSearchId(c.typed.toUpper()), c.replacement), true)
        .expectInfo("Finished");
    gui::click(dialog.btOK);
    EXPECT_EQ(boxes.remaining(), 0);
}

// The first case searches a lower-case "js " with a trailing blank and chooses every work table.
// The second searches an empty ID and changes only CONTACT.DB and EVENT.DB.
TEST_P(BulkCommands, ReplaceWritesWhatTheReplaceDialogWrites) {
    const QList<ReplaceCase> cases{
        {{"--from", "js ", "--to", "MKT", "--contacts", "--done", "--holiday", "--marketing"},
         "js ",
         "MKT",
         [](TfrmReplace& d) {
             return QList<QCheckBox*>{d.cbContacts, d.cbDone, d.cbHoliday, d.cbMarketing};
         },
         workTableFiles()},
        {{"--from", "", "--to", "ADM", "--contacts", "--not-done"},
         "",
         "ADM",
         [](TfrmReplace& d) {
             return QList<QCheckBox*>{d.cbContacts, d.cbNotDone};
         },
         {"CONTACT.DB", "EVENT.DB"}},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // byCtl is changed through kelsomctl and byWindow through the dialog. Both get the same
        // extra records, so the before snapshot taken from byCtl stands for both.
        TestInstallation byCtl(twinOffice(), backend());
        TestInstallation byWindow(twinOffice(), backend());
        addOddWhos(byCtl);
        addOddWhos(byWindow);
        const Snapshot before = snapshot(byCtl.session, workTableFiles());

        // The preview first: the same counts, nothing written, nothing journaled.
        const Snapshot untouched = snapshot(byCtl.session, everyTable());
        // The preview prints the same table as the real run (checked below), while every table
        // stays as it was.
        const CtlRun preview =
            runKelsomctl(byCtl.root, QStringList{"--format", "tsv", "replace"} + c.arguments + QStringList{"--dry-run"});
        ASSERT_EQ(preview.exitCode, 0) << preview.err.toStdString();
        EXPECT_EQ(differences(snapshot(byCtl.session, everyTable()), untouched), "");

        const CtlRun run =
            runKelsomctl(byCtl.root, QStringList{"--format", "tsv", "replace"} + c.arguments + QStringList{"--yes"});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        // runKelsomctl's standard error is not a terminal, so the progress line is left out.
        EXPECT_EQ(run.err, "") << "no progress without a terminal";
        replaceInDialog(byWindow, c);

        const Snapshot after = snapshot(byCtl.session, workTableFiles());
        EXPECT_EQ(differences(after, snapshot(byWindow.session, workTableFiles())), "");
        EXPECT_EQ(differences(journalRows(byCtl.session), journalRows(byWindow.session)), "");

        // One record per table worked on: the records visited and those changed.
        QString expected = "table\tvisited\tchanged\n";
        int total = 0;
        // Rows follow the order of kWorkTables and use the output label; visited is the table's
        // whole record count. For example, CONTACT.DB with 40 records and 3 WHO values changed
        // gives "CONTACT.DB\t40\t3\n". Tables that were not chosen get no row and must show no
        // change.
        for (const auto& [file, label] : kWorkTables) {
            const int changed = changedRecords(before.value(file), after.value(file));
            if (!c.files.contains(file)) {
                EXPECT_EQ(changed, 0) << file.toStdString();
                continue;
            }
            expected += QString("%1\t%2\t%3\n").arg(label).arg(after.value(file).size()).arg(changed);
            total += changed;
        }
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(preview.out, expected);
        EXPECT_GE(total, 2) << "the case changes nothing to compare";
        // One journal row per changed record.
        EXPECT_EQ(journalRows(byCtl.session).size(), total);
    }
}

// groups is passed to --groups as written. The first case mixes case and blanks, and the command
// accepts it.
struct SettingsCase {
    QString groups;
    QString from;
    QString to;
    std::function<QList<QCheckBox*>(TfrmSettings&)> boxes;
};

void copyInDialog(TestInstallation& inst, const SettingsCase& c) {
    ASSERT_TRUE(DecideJournalActive(inst.session));
    gui::ScriptedMessageBoxes boxes;
    TfrmSettings dialog(inst.session);
    dialog.show();
    dialog.cbFrom->setCurrentText(c.from);
    dialog.cbTo->setCurrentText(c.to);
    for (QCheckBox* box : c.boxes(dialog)) box->click();
    // No question is expected here; the only box is the info naming the two users.
    boxes.expectInfo(bulk::CopiedText(c.from, c.to));
    gui::click(dialog.btOK);
    EXPECT_EQ(boxes.remaining(), 0);
}

TEST_P(BulkCommands, CopySettingsWritesWhatTheCopySettingsDialogWrites) {
    const QList<SettingsCase> cases{
        {"phone, Permissions,report-font,envelope", "ADM", "JS",
         [](TfrmSettings& d) {
             return QList<QCheckBox*>{d.cbPhone, d.cbPerm, d.cbReport, d.cbEnvelope};
         }},
        {"all", "MKT", "ADM", [](TfrmSettings& d) { return QList<QCheckBox*>{d.cbAll}; }},
        {"duplicates,email,costar,winfax,alarm,word-processing,data-entry", "JS", "MKT",
         [](TfrmSettings& d) {
             return QList<QCheckBox*>{d.cbDup,   d.cbEmail,          d.cbCostar,   d.cbWinfax,
                                      d.cbAlarm, d.cbWordProcessing, d.cbDataEntry};
         }},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.groups.toStdString());
        TestInstallation byCtl(twinOffice(), backend());
        TestInstallation byWindow(twinOffice(), backend());
        // The PERM.DB records before the run give the expected row count below.
        const Snapshot before = snapshot(byCtl.session, {"USERPREF.DB", "PERM.DB"});

        const QStringList arguments{"--format", "json", "copy-settings", "--from", c.from,
                                    "--to",     c.to,   "--groups",      c.groups};
        const Snapshot untouched = snapshot(byCtl.session, {"USERPREF.DB", "PERM.DB", "merge"});
        const CtlRun preview = runKelsomctl(byCtl.root, arguments + QStringList{"--dry-run"});
        ASSERT_EQ(preview.exitCode, 0) << preview.err.toStdString();
        EXPECT_EQ(differences(snapshot(byCtl.session, {"USERPREF.DB", "PERM.DB", "merge"}), untouched), "");

        const CtlRun run = runKelsomctl(byCtl.root, arguments + QStringList{"--yes"});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        // In text format the same note goes to standard error, as the output test below checks.
        EXPECT_EQ(run.err, "") << "the note is for people, not for JSON";
        copyInDialog(byWindow, c);

        for (const QString table : {"USERPREF.DB", "PERM.DB"})
            EXPECT_EQ(differences(readTable(byCtl.session, table), readTable(byWindow.session, table)), "")
                << table.toStdString();
        const QList<QVariantMap> entries = journalRows(byCtl.session);
        EXPECT_EQ(differences(entries, journalRows(byWindow.session)), "");

        // The counts of the output, against the fields that really changed.
        const int permissionEntries = int(std::count_if(
            entries.begin(), entries.end(), [](const QVariantMap& e) { return e.value("database").toInt() == 10; }));
        // Journal entries whose database field is 10 are counted as permission changes, and the
        // rest as changes of the user record.
        const int userEntries = int(entries.size()) - permissionEntries;
        EXPECT_GT(userEntries, 0) << "the users' settings do not differ";
        QString expected;
        // "ermissions" matches both "permissions" and "Permissions" as written in the groups.
        if (c.groups.contains("ermissions") || c.groups == "all") {
            EXPECT_GT(permissionEntries, 0);
            // The databases where both users have a permission record.
            QMap<QString, int> users;
            // Counts the records of the two users in each database; rows is the number of
            // databases that reach 2. For example, db A with records of both users counts 2 and
            // makes one row, while db B with only the source's record counts 1 and is not written.
            for (const QVariantMap& r : before.value("PERM.DB"))
                if (r.value("who") == c.from || r.value("who") == c.to)
                    ++users[r.value("db").toString()];
            const int rows = int(std::count(users.begin(), users.end(), 2));
            expected += QString("{\"table\":\"PERM.DB\",\"written\":%1,\"fieldsChanged\":%2},")
                            .arg(rows)
                            .arg(permissionEntries);
        } else {
            EXPECT_EQ(permissionEntries, 0);
        }
        // USERPREF.DB always reports one written record, the target's, with its changed fields as
        // fieldsChanged. PERM.DB comes first when permissions are copied.
        expected += QString("{\"table\":\"USERPREF.DB\",\"written\":1,\"fieldsChanged\":%1}").arg(userEntries);
        EXPECT_EQ(run.out, "[" + expected + "]\n");
        EXPECT_EQ(preview.out, run.out);
    }
}

TEST_F(BulkCommandsFiles, OutputInTextAndTsvAndTheNoteForPeople) {
    TestInstallation inst(twinOffice());
    // Only the holiday box, with --yes, in the default text format.
    const CtlRun text = runKelsomctl(inst.root, {"replace", "--from", "JS", "--to", "ADM", "--holiday", "--yes"});
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    const int holidays = readTable(inst.session, "holiday.DB").size();
    const int changed = journalRows(inst.session).size();
    // Text columns are padded: "Table" plus 7 blanks matches the width of "holiday.DB" plus 2, and
    // the visited count is left-justified to 17. For example, 12 records and 5 changed give
    // "holiday.DB  12", 15 blanks, then "5". The journal rows all come from this one run.
    EXPECT_EQ(text.out, "Table       Records visited  Records changed\nholiday.DB  " +
                            QString::number(holidays).leftJustified(17) + QString::number(changed) + "\n");
    // Again: nothing left to change.
    const CtlRun json = runKelsomctl(
        inst.root, {"--format", "json", "replace", "--from", "JS", "--to", "ADM", "--holiday", "--yes"});
    // Every holiday record is still visited, though none changes.
    EXPECT_EQ(json.out, QString("[{\"table\":\"holiday.DB\",\"visited\":%1,\"changed\":0}]\n").arg(holidays));

    const CtlRun copied =
        runKelsomctl(inst.root, {"copy-settings", "--from", "ADM", "--to", "JS", "--groups", "alarm", "--yes"});
    ASSERT_EQ(copied.exitCode, 0) << copied.err.toStdString();
    EXPECT_TRUE(copied.out.startsWith("Table        Records written  Fields changed\nUSERPREF.DB  1                "))
        << copied.out.toStdString();
    // In text format copy-settings prints the dialog's note on standard error.
    EXPECT_EQ(copied.err, ctlMessage(bulk::CopiedText("ADM", "JS")));
    const CtlRun tsv = runKelsomctl(
        inst.root, {"--format", "tsv", "copy-settings", "--from", "ADM", "--to", "JS", "--groups", "alarm", "--yes"});
    EXPECT_EQ(tsv.out, "table\twritten\tfieldsChanged\nUSERPREF.DB\t1\t0\n") << "equal values are not written again";
    // TSV prints no note.
    EXPECT_EQ(tsv.err, "");
}

TEST_F(BulkCommandsFiles, RefusalsGiveTheDialogsMessagesAndWriteNothing) {
    TestInstallation inst(twinOffice());
    const Snapshot before = snapshot(inst.session, everyTable());
    struct Case {
        QStringList arguments;
        QString message;
    };
    // For copy-settings, an unknown user ID on either side gives the not-found line followed by
    // the nothing-copied line.
    const QList<Case> cases{
        {{"replace", "--from", "ABCD", "--to", "MKT", "--contacts"}, "A user ID has at most 3 characters."},
        // The dialog offers only the users of the user table.
        {{"replace", "--from", "JS", "--to", "XY", "--contacts"}, "There is no user \"XY\"."},
        {{"replace", "--from", "JS", "--to", "xy", "--done"}, "There is no user \"XY\"."},
        {{"replace", "--from", "J\tS", "--to", "MKT", "--done"}, kUserIdControlCharacters},
        {{"replace", "--from", " JS", "--to", "MKT", "--done"}, kUserIdLeadingBlank},
        {{"replace", "--from", "JS", "--to", "MKT\n", "--done"}, kUserIdControlCharacters},
        {{"copy-settings", "--from", "JS", "--to", "A\nB", "--groups", "all"}, kUserIdControlCharacters},
        {{"copy-settings", "--from", "JS", "--to", "JS", "--groups", "all"}, bulk::kSameUserText},
        {{"copy-settings", "--from", "JS", "--to", "XY", "--groups", "phone,permissions"},
         bulk::UserNotFoundText("XY") + "\n" + bulk::kNothingCopiedText},
        {{"copy-settings", "--from", "XY", "--to", "JS", "--groups", "phone"},
         bulk::UserNotFoundText("XY") + "\n" + bulk::kNothingCopiedText},
    };
    // Each refusal must exit with 1, give the dialog's message on standard error and print nothing
    // on standard output. The "xy" case shows that IDs are upper-cased before the lookup. A single
    // snapshot after all cases shows none of them wrote.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CtlRun run = runKelsomctl(inst.root, c.arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, ctlMessage(c.message));
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(differences(snapshot(inst.session, everyTable()), before), "");
}

TEST_F(BulkCommandsFiles, BadCommandLinesExitWithTwoAndWriteNothing) {
    TestInstallation inst(twinOffice());
    const Snapshot before = snapshot(inst.session, everyTable());
    struct Case {
        QStringList arguments;
        QString errorPart;
    };
    // Exit 2 is for the command line itself: a missing or repeated option, an unknown option or
    // group, positional arguments, an empty group list, or no --yes while standard input is not a
    // terminal, as under runKelsomctl.
    const QList<Case> cases{
        {{"replace", "--to", "ADM", "--contacts"}, "--from ID"},
        {{"replace", "--from", "JS", "--contacts"}, "--to ID"},
        {{"replace", "--from", "JS", "--to", "ADM"}, "at least one of --contacts, --done"},
        {{"replace", "--from", "JS", "--to", "ADM", "--contacts", "--everything"}, "'everything'"},
        {{"replace", "JS", "ADM", "--contacts"}, "takes no arguments"},
        {{"copy-settings", "--from", "ADM", "--to", "JS"}, "--groups"},
        {{"copy-settings", "--from", "ADM", "--to", "JS", "--groups", "phone,faxes"},
         "Unknown settings group \"faxes\": use phone, data-entry, word-processing, envelope, report-font, alarm, "
         "permissions, winfax, costar, email, duplicates, all."},
        {{"copy-settings", "--from", "ADM", "--to", "JS", "--groups", ","}, "needs the groups to copy"},
        // Nobody at a terminal to ask: --yes is needed.
        {{"replace", "--from", "JS", "--to", "ADM", "--contacts"}, "replace needs --yes when standard input"},
        {{"copy-settings", "--from", "ADM", "--to", "JS", "--groups", "all"}, "copy-settings needs --yes when"},
        {{"replace", "--from", "JS", "--from", "MKT", "--to", "ADM", "--contacts", "--yes"},
         "--from is given more than once"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CtlRun run = runKelsomctl(inst.root, c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.startsWith("kelsomctl: ")) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.errorPart)) << run.err.toStdString();
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(differences(snapshot(inst.session, everyTable()), before), "");

    // The groups are listed with the dialog's captions in the command's help.
    const CtlRun help = runKelsomctl(QString(), {"copy-settings", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("  report-font      Report font defaults\n")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("  all              All of the above")) << help.out.toStdString();
}

TEST_P(BulkCommands, TablesHeldOrRecordsLockedElsewhereGiveExitCodeThree) {
    TestInstallation inst(twinOffice(), backend());
    const Snapshot before = snapshot(inst.session, everyTable());
    struct Case {
        QString table;
        bool exclusive;
        QStringList arguments;
        QString error;  // the beginning of standard error
        QString out;    // in TSV: what was done before the table failed
    };
    const QList<Case> cases{
        // The main window's test: a running copy of the host application has the contact table open.
        {"CONTACT.DB",
         false,
         {"replace", "--from", "JS", "--to", "ADM", "--done", "--yes"},
         ctlMessage(users::kContactInUse),
         ""},
        {"userpref.DB",
         false,
         {"replace", "--from", "JS", "--to", "ADM", "--done", "--yes"},
         "kelsomctl: Table USERPREF.DB is in use",
         ""},
        {"EVENT.DB",
         false,
         {"replace", "--from", "JS", "--to", "ADM", "--done", "--yes"},
         "kelsomctl: Table EVENT.DB is in use",
         "table\tvisited\tchanged\nEvents\t0\t0\n"},
        {"PERM.DB",
         true,
         {"copy-settings", "--from", "ADM", "--to", "JS", "--groups", "all", "--yes"},
         "kelsomctl: Table PERM.DB is in use",
         "table\twritten\tfieldsChanged\nPERM.DB\t0\t0\nUSERPREF.DB\t0\t0\n"},
    };
    // Each case has another process hold one table. The run must exit with 3, start standard error
    // with the case's message, and print standard output exactly as listed, zero counts included.
    // The holder goes out of scope at the end of each round.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table.toStdString());
        HoldProcess holder(inst.root, c.table, c.exclusive);
        ASSERT_TRUE(holder.holding()) << holder.errorText().toStdString();
        const CtlRun run = runKelsomctl(inst.root, QStringList{"--format", "tsv"} + c.arguments);
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_TRUE(run.err.startsWith(c.error)) << run.err.toStdString();
        EXPECT_EQ(run.out, c.out);
    }
    // After all four cases every table is as before.
    EXPECT_EQ(differences(snapshot(inst.session, everyTable()), before), "");

    // The target's user record being edited in another session: the permission rows are stored (as in
    // the dialog), the user record and its entries are not.
    tables::Table users("QUILLDB", "USERPREF.DB", "", inst.session);
    // This test process puts JS's user record into editing through its own session while kelsomctl
    // runs, and cancels the edit right after, before the checks.
    users.Open();
    ASSERT_TRUE(users.FindKey({"JS"}));
    users.Edit();
    const CtlRun locked =
        runKelsomctl(inst.root, {"copy-settings", "--from", "ADM", "--to", "JS", "--groups", "all", "--yes"});
    users.Cancel();
    EXPECT_EQ(locked.exitCode, 3);
    EXPECT_EQ(locked.err, ctlMessage("Record locked by another user."));
    // USERPREF.DB stays unchanged while PERM.DB changes. Every journal entry has database 10, the
    // value the copy test above counts as a permission entry.
    EXPECT_EQ(differences(readTable(inst.session, "USERPREF.DB"), before.value("USERPREF.DB")), "");
    EXPECT_NE(differences(readTable(inst.session, "PERM.DB"), before.value("PERM.DB")), "");
    EXPECT_FALSE(journalRows(inst.session).isEmpty());
    for (const QVariantMap& entry : journalRows(inst.session)) EXPECT_EQ(entry.value("database").toInt(), 10);
}

TEST_F(BulkCommandsFiles, ProgressShowsOnATerminalOnly) {
    // Thirty contacts give the run enough records to reach the progress at 25 checked below.
    quillsim::CreateOptions options = twinOffice();
    options.contacts = 30;
    TestInstallation inst(options);
    const TerminalRun run =
        runOnTerminal(inst.root, {"replace", "--from", "JS", "--to", "MKT", "--contacts", "--yes"}, {});
    EXPECT_EQ(run.exitCode, 0) << run.screen.toStdString();
    // \r returns to the start of the line and ESC [K erases to its end, so each progress line
    // overwrites the last. A bare \r ESC [K clears the line.
    EXPECT_TRUE(run.screen.contains("\rWorking : CONTACT.DB 25\x1b[K")) << run.screen.toStdString();
    EXPECT_TRUE(run.screen.contains("\r\x1b[K")) << "the progress is cleared";
    EXPECT_TRUE(run.screen.contains("CONTACT.DB  30")) << run.screen.toStdString();
}

// Without --yes on a terminal the question is asked, with "js" shown upper-cased. The answer ends
// with \r, as a terminal's Enter key sends it. Declining exits with 1 and writes nothing.
TEST_F(BulkCommandsFiles, OnATerminalTheQuestionIsAskedAndNoLeavesEverythingAsItWas) {
    TestInstallation inst(twinOffice());
    const Snapshot before = snapshot(inst.session, everyTable());
    struct Case {
        QStringList arguments;
        QByteArray question;
    };
    const QList<Case> cases{
        {{"replace", "--from", "js", "--to", "MKT", "--contacts"},
         bulk::ReplaceQuestion("JS", "MKT").toUtf8() + " [y/N] "},
        {{"copy-settings", "--from", "ADM", "--to", "JS", "--groups", "all"},
         "Copy the chosen settings of user \"ADM\" to \"JS\"? [y/N] "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const TerminalRun declined = runOnTerminal(inst.root, c.arguments, {{c.question, "n\r"}});
        EXPECT_EQ(declined.exitCode, 1) << declined.screen.toStdString();
        EXPECT_EQ(differences(snapshot(inst.session, everyTable()), before), "");
    }
    // The first case again, now answered y, after both refusals.
    const TerminalRun confirmed = runOnTerminal(inst.root, cases[0].arguments, {{cases[0].question, "y\r"}});
    EXPECT_EQ(confirmed.exitCode, 0) << confirmed.screen.toStdString();
    EXPECT_NE(differences(snapshot(inst.session, everyTable()), before), "");
}

TEST_P(BulkCommands, CtrlCEndsAReplacementOnceItsChangesAreCommittedAndListsThem) {
    quillsim::CreateOptions options = twinOffice();
    // Six thousand contacts, over 500 of them JS's, keep the run going long enough to be
    // interrupted after its first progress line.
    options.contacts = 6000;
    TestInstallation inst(options, backend());
    const QList<QVariantMap> before = readTable(inst.session, "CONTACT.DB");
    const int ofJs = int(std::count_if(before.begin(), before.end(),
                                       [](const QVariantMap& r) { return r.value("who").toString() == "JS"; }));
    ASSERT_GT(ofJs, 500);

    TerminalSession terminal(inst.root, {"--format", "tsv", "replace", "--from", "JS", "--to", "MKT", "--contacts", "--yes"});
    ASSERT_TRUE(terminal.waitFor("Working : CONTACT.DB 25")) << terminal.screen().toStdString();
    // \x03 is Ctrl-C; the terminal turns it into SIGINT, and 130 is 128 plus SIGINT's number 2.
    terminal.type("\x03");
    EXPECT_EQ(terminal.finish(), 130) << terminal.screen().toStdString();

    // What was committed is what the output lists, each change with its journal entry.
    const QList<QVariantMap> after = readTable(inst.session, "CONTACT.DB");
    const int changed = changedRecords(before, after);
    EXPECT_LT(changed, ofJs) << "the run went on to the end";
    EXPECT_EQ(journalRows(inst.session).size(), changed);
    // The terminal turns each \n into \r\n, hence the line ends in the pattern. Capture 1 is the
    // records visited and capture 2 the records changed.
    const QRegularExpression line("\r\nCONTACT\\.DB\t(\\d+)\t(\\d+)\r\n");
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(terminal.screen()));
    ASSERT_TRUE(match.hasMatch()) << terminal.screen().toStdString();
    EXPECT_EQ(match.captured(2).toInt(), changed);
    // Fewer records visited than the table holds shows that the run ended before the table's end.
    EXPECT_LT(match.captured(1).toInt(), before.size());
    EXPECT_TRUE(terminal.screen().contains("kelsomctl: Interrupted.")) << terminal.screen().toStdString();
}

}  // namespace

// Instantiates the TEST_P tests of BulkCommands; each one reads its backend through backend().
INSTANTIATE_ON_BOTH_BACKENDS(BulkCommands);
