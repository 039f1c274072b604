// force-off, allow-on, force-status and whoson through kelsomctl: the settings record ends as after the
// same request in the force dialog (on a twin installation) and nothing is journaled, the output in
// each format, the dialog's refusals with exit code 1 and nothing written, the requester's password
// kept out of every output, held tables and a locked settings record (exit code 3), bad command lines
// (exit code 2), and whoson --watch ended by a signal.

#include <signal.h>

#include <gtest/gtest.h>
#include <QComboBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSpinBox>

#include "GuiActions.h"
#include "KelsomctlSupport.h"
#include "ModalDriver.h"
#include "ScriptedMessageBoxes.h"
#include "common/Clock.h"
#include "common/TypedInput.h"
#include "session/ForceOff.h"
#include "session/TfrmForce.h"
#include "session/WhosOn.h"
#include "tables/DateTime.h"
#include "tables/Table.h"

namespace {

using SessionCommands = OnBothBackends<KelsomctlTest>;
using SessionCommandsFiles = KelsomctlTest;

// In the sample office ADM's password is "tulip" and MKT has none.
const QString kAdmPassword = QStringLiteral("tulip");

// The first row of SETTINGS.DB. `QList::value(0)` gives an empty map when the table has no rows.
QVariantMap settingsRecord(tables::Session& session) {
    return readTable(session, "SETTINGS.DB").value(0);
}

// The record without the moment of the request, which the clock of each run sets.
QVariantMap withoutMoment(QVariantMap record) {
    // The keys are lower case, as `readTable` gives them.
    record.remove("forcedate");
    record.remove("forcetime");
    return record;
}

// What user maintenance and the force dialog may touch, and the journal.
QStringList sessionTables() {
    return userMaintenanceTables() + QStringList{"SETTINGS.DB"};
}

// Drives the force dialog as a user would: requester, reason and warning minutes, then Force Off.
// A password is typed into the prompt only when one is given. With an empty password, no prompt is
// scripted.
void forceOffInWindow(TestInstallation& inst, const QString& who, const QString& reason, int warn,
                      const QString& password) {
    gui::ScriptedMessageBoxes boxes;
    gui::ModalDriver driver;
    TfrmForce dlg(inst.session);
    dlg.show();
    dlg.cbUsers->setCurrentText(who);
    dlg.Edit1->setText(reason);
    dlg.edWarn->setValue(warn);
    if (!password.isEmpty())
        driver.expect<QInputDialog>([password](QInputDialog* prompt) {
            prompt->setTextValue(password);
            prompt->accept();
        });
    // The confirmation is answered yes. The notice that users were forced off must follow.
    boxes.expectQuestion(session::kConfirmForceOff, true).expectInfo(session::kForcedOff);
    gui::click(dlg.btOff);
    // Waits until the scripted password prompt, when there is one, has been answered.
    EXPECT_TRUE(driver.waitUntilDone());
    EXPECT_EQ(boxes.remaining(), 0);
    gui::click(dlg.btClose);
}

void allowOnInWindow(TestInstallation& inst) {
    gui::ScriptedMessageBoxes boxes;
    TfrmForce dlg(inst.session);
    dlg.show();
    // The confirmation is answered yes, and the notice of Allow On must follow.
    boxes.expectQuestion(session::kConfirmAllowOn, true).expectInfo(session::kAllowedOn);
    gui::click(dlg.btOn);
    EXPECT_EQ(boxes.remaining(), 0);
    gui::click(dlg.btClose);
}

// Writes a force-off request made at a fixed moment, as the dialog writes it.
void storeRequest(TestInstallation& inst, bool forcedOff) {
    // A fixed clock makes the stored date and time known: 2026-03-02 at 18:05:09. The reason holds
    // a tab and quotes, so that each output format's escaping shows.
    SetFixedClock(QDateTime(QDate(2026, 3, 2), QTime(18, 5, 9)));
    tables::Table settings("QUILLDB", "SETTINGS.DB", "", inst.session);
    session::writeForceOff(settings, "MKT", "Disk change\tback \"soon\"", 12);
    // Allow On after Force Off leaves the request in place with ForceOff cleared, as the first
    // test shows.
    if (!forcedOff)
        session::writeAllowOn(settings);
    // Later runs in the same test use the real clock again.
    ResetClock();
}

TEST_P(SessionCommands, ForceOffAndAllowOnWriteWhatTheDialogWrites) {
    TestInstallation byCtl(twinOffice(), backend());
    TestInstallation byWindow(twinOffice(), backend());
    // The runs below feed this password on standard input, so the sample user must really have it.
    ASSERT_EQ(userRecord(byCtl.session, "ADM").value("password").toString(), kAdmPassword);
    const Snapshot untouched = snapshot(byCtl.session, userMaintenanceTables());

    // The stored moment must fall between the times read before and after the run, widened by one
    // second (1/86400 of a day) on each side. Example: before = 46000.5 days gives a lower bound
    // of about 46000.49998843.
    const double before = NowDays();
    const CtlRun forced =
        runKelsomctl(byCtl.root, {"force-off", "--who", "ADM", "--reason", "Upgrade; back at 7:00", "--warn", "10"},
                     (kAdmPassword + "\n").toUtf8());
    const double after = NowDays();
    ASSERT_EQ(forced.exitCode, 0) << forced.err.toStdString();
    forceOffInWindow(byWindow, "ADM", "Upgrade; back at 7:00", 10, kAdmPassword);

    const QVariantMap stored = settingsRecord(byCtl.session);
    // The moment is dropped because each twin took it from its own run's clock.
    EXPECT_EQ(withoutMoment(stored), withoutMoment(settingsRecord(byWindow.session)));
    EXPECT_TRUE(stored.value("forceoff").toBool());
    EXPECT_EQ(stored.value("forcewarn").toInt(), 10);
    const double moment = stored.value("forcedate").toDouble() + stored.value("forcetime").toDouble();
    EXPECT_GE(moment, before - 1.0 / 86400);
    EXPECT_LE(moment, after + 1.0 / 86400);
    EXPECT_EQ(snapshot(byCtl.session, userMaintenanceTables()), untouched) << "nothing else, no journal entry";
    // The dialog journals nothing either, so the two ways agree on the journal.
    EXPECT_EQ(journalRows(byWindow.session).size(), 0);

    const CtlRun allowed = runKelsomctl(byCtl.root, {"allow-on"});
    ASSERT_EQ(allowed.exitCode, 0) << allowed.err.toStdString();
    allowOnInWindow(byWindow);
    EXPECT_EQ(withoutMoment(settingsRecord(byCtl.session)), withoutMoment(settingsRecord(byWindow.session)));
    // Apart from ForceOff, the whole stored record must stay, the moment included.
    QVariantMap expected = stored;
    expected.insert("forceoff", false);
    EXPECT_EQ(settingsRecord(byCtl.session), expected) << "Allow On changes ForceOff only";
    EXPECT_EQ(snapshot(byCtl.session, userMaintenanceTables()), untouched);

    // A requester without a password is asked nothing.
    const CtlRun withoutPassword = runKelsomctl(byCtl.root, {"force-off", "--who", "MKT", "--reason", "Backup"});
    ASSERT_EQ(withoutPassword.exitCode, 0) << withoutPassword.err.toStdString();
    EXPECT_EQ(settingsRecord(byCtl.session).value("forcewho").toString(), "MKT");
    // Without `--warn`, the default warning is stored.
    EXPECT_EQ(settingsRecord(byCtl.session).value("forcewarn").toInt(), session::kDefaultWarn);
}

TEST_F(SessionCommandsFiles, RequestsPrintTheRecordInEachFormat) {
    TestInstallation inst(twinOffice());
    // The request is stored as forced off.
    storeRequest(inst, /*forcedOff=*/true);
    struct Case {
        QStringList arguments;
        QString out;
        QString err;
    };
    // In this message the reason's tab stays as a real tab and the quotes are not escaped.
    const QString lastTime = ctlMessage(
        "The last time a forced logout was requested was by MKT on 2026-03-02 at 18:05:09 "
        "because \"Disk change\tback \"soon\"\"");
    // The cases run in order on one installation. The allow-on in the third clears the flag, so
    // the fourth is refused and the fifth shows "no". Text output shows the tab as a space, TSV
    // writes it as \t, and JSON also escapes the quotes.
    const QList<Case> cases{
        {{"force-status"},
         "Forced off?  Who  Date        Time      Reason                   Warning (minutes)\n"
         "yes          MKT  2026-03-02  18:05:09  Disk change back \"soon\"  12\n",
         lastTime},
        {{"--format", "tsv", "force-status"},
         "forcedOff\twho\tdate\ttime\treason\twarnMinutes\n"
         "true\tMKT\t2026-03-02\t18:05:09\tDisk change\\tback \"soon\"\t12\n",
         ""},
        {{"--format", "json", "allow-on"},
         "{\"forcedOff\":false,\"who\":\"MKT\",\"date\":\"2026-03-02\",\"time\":\"18:05:09\","
         "\"reason\":\"Disk change\\tback \\\"soon\\\"\",\"warnMinutes\":12}\n",
         ""},
        {{"allow-on"}, "", ctlMessage(session::kNotForcedOff)},
        {{"force-status"},
         "Forced off?  Who  Date        Time      Reason                   Warning (minutes)\n"
         "no           MKT  2026-03-02  18:05:09  Disk change back \"soon\"  12\n",
         lastTime},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CtlRun run = runKelsomctl(inst.root, c.arguments);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }

    const CtlRun forced = runKelsomctl(inst.root, {"force-off", "--who", "MKT", "--reason", "Now"});
    EXPECT_EQ(forced.exitCode, 0);
    // Force Off prints the new state in the text format, and its notice goes to standard error.
    EXPECT_TRUE(forced.out.startsWith("Forced off?  Who  Date  ")) << forced.out.toStdString();
    EXPECT_TRUE(forced.out.contains("\nyes          MKT  ")) << forced.out.toStdString();
    EXPECT_EQ(forced.err, ctlMessage(session::kForcedOff));
    const CtlRun allowed = runKelsomctl(inst.root, {"--format", "tsv", "allow-on"});
    EXPECT_TRUE(allowed.out.contains("\nfalse\tMKT\t")) << allowed.out.toStdString();
    EXPECT_EQ(allowed.err, "");
    // A second Allow On is refused, because the flag is already clear.
    EXPECT_EQ(runKelsomctl(inst.root, {"allow-on"}).err, ctlMessage(session::kNotForcedOff));

    // Before the first request.
    tables::Table settings("QUILLDB", "SETTINGS.DB", "", inst.session);
    settings.Open();
    settings.Edit();
    // Clearing who, date, time and reason leaves the record as it is before any request. ForceOff
    // was already cleared above.
    for (const char* field : {"forceWho", "forceDate", "forceTime", "forceReason"}) settings.FieldByName(field).Clear();
    settings.Post();
    settings.Close();
    const CtlRun first = runKelsomctl(inst.root, {"--format", "json", "force-status"});
    // Date and time come out as null, who and reason as empty strings. warnMinutes stays at what
    // the last force-off, given without `--warn`, stored.
    EXPECT_EQ(first.out,
              "{\"forcedOff\":false,\"who\":\"\",\"date\":null,\"time\":null,\"reason\":\"\","
              "\"warnMinutes\":3}\n");
    // In text format the first-time message replaces the last-request one on standard error.
    EXPECT_EQ(runKelsomctl(inst.root, {"force-status"}).err, ctlMessage(session::kFirstTime));
}

TEST_F(SessionCommandsFiles, RefusalsGiveTheDialogsMessageAndWriteNothing) {
    TestInstallation inst(twinOffice());
    const QString secret = "zqxwv";
    // A reason of exactly the longest length the field holds (100). One more "r" is refused as too
    // long.
    const QString hundred(100, QLatin1Char('r'));
    struct Case {
        QStringList arguments;
        QByteArray input;
        QString message;
    };
    // "zz" is reported as "ZZ", so the requester id is upper-cased before lookup. A password line
    // that is wrong or empty gives the same refusal as no password at all.
    const QList<Case> cases{
        {{"force-off", "--who", " ", "--reason", "R"}, "", session::kBlankWho},
        {{"force-off", "--who", "", "--reason", "R"}, "", session::kBlankWho},
        {{"force-off", "--who", "ADM", "--reason", " \t "}, "", session::kBlankReason},
        {{"force-off", "--who", "ADM", "--reason", hundred + "r"}, "", session::kLongReason.arg(100)},
        {{"force-off", "--who", "ZZ", "--reason", "R"}, "", session::kUnknownRequester.arg("ZZ")},
        {{"force-off", "--who", "zz", "--reason", "R"}, "", session::kUnknownRequester.arg("ZZ")},
        {{"force-off", "--who", "ADM", "--reason", "Back\nsoon"}, "", session::kReasonControlCharacters},
        {{"force-off", "--who", "AD\tM", "--reason", "R"}, "", kUserIdControlCharacters},
        {{"force-off", "--who", "ADM", "--reason", "R"}, (secret + "\n").toUtf8(), session::kWrongPassword},
        {{"force-off", "--who", "ADM", "--reason", "R"}, "\n", session::kWrongPassword},
        {{"force-off", "--who", "ADM", "--reason", "R"},
         "",
         "ADM has a password, which is read from standard input.  Users are not forced off and nothing was written."},
        {{"allow-on"}, "", session::kNotForcedOff},
    };
    const Snapshot before = snapshot(inst.session, sessionTables());
    // Each case runs twice, plain and with `--format json`. The refusal is the same plain message
    // either way, and nothing goes to standard output.
    for (const QStringList& format : {QStringList{}, QStringList{"--format", "json"}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE((format + c.arguments).join(' ').toStdString());
            const CtlRun run = runKelsomctl(inst.root, format + c.arguments, c.input);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, ctlMessage(c.message));
            EXPECT_EQ(run.out, "");
        }
    }
    // Not one of the refusals, in either format, changed the user tables, the settings or the
    // journal.
    EXPECT_EQ(snapshot(inst.session, sessionTables()), before);

    // A reason as long as the field holds is taken; then Force Off no longer applies.
    ASSERT_EQ(runKelsomctl(inst.root, {"force-off", "--who", "MKT", "--reason", hundred}).exitCode, 0);
    const QVariantMap forced = settingsRecord(inst.session);
    EXPECT_EQ(forced.value("forcereason").toString(), hundred);
    const CtlRun again =
        runKelsomctl(inst.root, {"force-off", "--who", "ADM", "--reason", "Again"}, (kAdmPassword + "\n").toUtf8());
    // With Force Off already on, a second request is refused even with the right password, and the
    // stored record stays as it was.
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, ctlMessage(session::kAlreadyForcedOff));
    EXPECT_EQ(settingsRecord(inst.session), forced);
}

TEST_F(SessionCommandsFiles, OnATerminalTheRequestersPasswordIsTypedOnceWithoutEcho) {
    TestInstallation inst(twinOffice());
    // The typed answer differs in case from the stored "tulip", yet the request succeeds and is
    // stored.
    const TerminalRun run = runOnTerminal(inst.root, {"force-off", "--who", "ADM", "--reason", "Tonight"},
                                          {{session::kRequesterPasswordPrompt.arg("ADM").toUtf8(), "TuLip\n"}});
    EXPECT_EQ(run.exitCode, 0) << run.screen.toStdString();
    // `screen` holds everything shown on the terminal, so no part of the typed answer may appear
    // there.
    EXPECT_FALSE(run.screen.contains("uLip")) << run.screen.toStdString();
    EXPECT_TRUE(settingsRecord(inst.session).value("forceoff").toBool());
}

TEST_P(SessionCommands, HeldTablesAndALockedRecordGiveExitCodeThree) {
    TestInstallation inst(twinOffice(), backend());
    const QVariantMap before = settingsRecord(inst.session);
    // The three commands that read or write SETTINGS.DB.
    const QList<QStringList> settingsCommands{
        {"force-off", "--who", "MKT", "--reason", "R"}, {"allow-on"}, {"force-status"}};
    {
        // The holder is destroyed at the end of its braces, before the next hold and before the
        // record lock.
        HoldProcess holder(inst.root, "SETTINGS.DB", /*exclusive=*/true);
        ASSERT_TRUE(holder.holding()) << holder.errorText().toStdString();
        for (const QStringList& arguments : settingsCommands) {
            SCOPED_TRACE(arguments.join(' ').toStdString());
            const CtlRun run = runKelsomctl(inst.root, arguments);
            EXPECT_EQ(run.exitCode, 3);
            EXPECT_TRUE(run.err.startsWith("kelsomctl: Table SETTINGS.DB is in use")) << run.err.toStdString();
            EXPECT_EQ(run.out, "");
        }
    }
    {
        // whoson reads USERSON.DB, so holding that table alone must stop it.
        HoldProcess holder(inst.root, "USERSON.DB", /*exclusive=*/true);
        ASSERT_TRUE(holder.holding()) << holder.errorText().toStdString();
        const CtlRun run = runKelsomctl(inst.root, {"whoson"});
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_TRUE(run.err.startsWith("kelsomctl: Table USERSON.DB is in use")) << run.err.toStdString();
    }
    tables::Table settings("QUILLDB", "SETTINGS.DB", "", inst.session);
    settings.Open();
    // The lock comes from an edit in another session of this process. Only the first command,
    // force-off, is run against it.
    settings.Edit();  // this process, another session: the record lock is held
    const CtlRun locked = runKelsomctl(inst.root, settingsCommands.first());
    EXPECT_EQ(locked.exitCode, 3);
    EXPECT_EQ(locked.err, ctlMessage("Record locked by another user."));
    settings.Cancel();
    settings.Close();
    // Neither the held tables nor the lock let any command change the record.
    EXPECT_EQ(settingsRecord(inst.session), before);
}

TEST_F(SessionCommandsFiles, BadCommandLinesExitWithTwoAndWriteNothing) {
    TestInstallation inst(twinOffice());
    const QVariantMap before = settingsRecord(inst.session);
    struct Case {
        QStringList arguments;
        QString errorPart;
    };
    const QList<Case> cases{
        {{"force-off", "--reason", "R"}, "--who ID --reason TEXT"},
        {{"force-off", "--who", "MKT"}, "--who ID --reason TEXT"},
        {{"force-off", "--who", "MKT", "--reason", "R", "--warn", "0"}, "1 to 15"},
        {{"force-off", "--who", "MKT", "--reason", "R", "--warn", "16"}, "1 to 15"},
        {{"force-off", "--who", "MKT", "--reason", "R", "--warn", "five"}, "1 to 15"},
        {{"force-off", "--who", "ADM", "--reason", "R", "--password", "zqxwv"}, "Unknown option"},
        {{"force-off", "MKT"}, "takes no arguments"},
        {{"allow-on", "--yes"}, "Unknown option"},
        {{"force-status", "now"}, "takes no arguments"},
        {{"whoson", "--watch", "0"}, "--watch takes"},
        {{"whoson", "--watch", "soon"}, "--watch takes"},
        {{"whoson", "--watch"}, "Missing value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // Every case gets a password-like line on standard input. It must never show in the error
        // text, and no `--password` option exists.
        const CtlRun run = runKelsomctl(inst.root, c.arguments, "zqxwv\n");
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(c.errorPart)) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("zqxwv"));
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(settingsRecord(inst.session), before);
    // An empty program directory: help is printed without opening any installation.
    const CtlRun help = runKelsomctl(QString(), {"force-off", "--help"});
    EXPECT_TRUE(help.out.startsWith("Usage: kelsomctl force-off [options]\n")) << help.out.toStdString();
    for (const char* option : {"--who <ID>", "--reason <TEXT>", "--warn <MINUTES>"})
        EXPECT_TRUE(help.out.contains(option)) << option;
}

// Who is logged in: JS twice (latest login in the future), and ZZ, who has no user record and no login.
void logIn(TestInstallation& inst) {
    // Gives USERSON.DB the rows JS, ZZ and JS, in that order. JS's first USERDB.DB record gets a
    // login in 2099 and 7 logins, and any later record of JS gets 2001 and 3 logins.
    emptyTable(inst.session, "USERSON.DB");
    for (const char* who : {"JS", "ZZ", "JS"}) insertRecord(inst.session, "USERSON.DB", {{"Who", who}});
    tables::Table logins("QUILLDB", "USERDB.DB", "", inst.session);
    logins.Open();
    bool first = true;
    for (logins.First(); !logins.Eof(); logins.Next()) {
        if (logins.FieldByName("Who").AsString() != "JS")
            continue;
        logins.Edit();
        const QDate date = first ? QDate(2099, 1, 2) : QDate(2001, 5, 6);
        logins.FieldByName("datelastlogin").SetAsDateTime(tables::DateToDays(date));
        logins.FieldByName("timelastlogin").SetAsDateTime(tables::TimeToFraction(QTime(10, 0)));
        logins.FieldByName("ntimes").SetAsInteger(first ? 7 : 3);
        logins.Post();
        first = false;
    }
}

TEST_P(SessionCommands, WhosonListsEveryLoggedInUserInEachFormat) {
    TestInstallation inst(twinOffice(), backend());
    logIn(inst);
    const QString db = readTable(inst.session, "USERDB.DB").value(0).value("db").toString();
    tables::Table usersOn("QUILLDB", "USERSON.DB", "", inst.session);
    tables::Table userPref("QUILLDB", "USERPREF.DB", "", inst.session);
    tables::Table userDb("QUILLDB", "USERDB.DB", "", inst.session);
    // Read in-process to learn the machine column, which the test cannot know beforehand.
    const QList<session::WhosOnRow> rows = session::readWhosOn(usersOn, userPref, userDb);
    ASSERT_EQ(rows.size(), 3);
    // The rows for JS must come from the first USERDB.DB record, the one with the 2099 login.
    ASSERT_EQ(rows[0].db, db) << "JS's first login record is the latest";
    const QString machine = rows[0].machine;
    // The duration text for a user with no login. It is trimmed so that only its words are matched
    // in the text listing.
    const QString never = session::durationText(session::noLoginDate(), session::noLoginTime(), NowDays()).trimmed();
    const QString js = QString(
                           "{\"who\":\"JS\",\"fullName\":\"John Smith\",\"db\":\"%1\",\"since\":"
                           "\"2099-01-02T10:00:00\",\"duration\":\"Future???\",\"logins\":7,"
                           "\"machine\":\"%2\"}")
                           .arg(db, machine);
    // ZZ has no user record and no login, so the text fields are empty and since, duration and
    // logins are null.
    const QString zz =
        "{\"who\":\"ZZ\",\"fullName\":\"\",\"db\":\"\",\"since\":null,\"duration\":null,\"logins\":null,"
        "\"machine\":\"\"}";

    const CtlRun json = runKelsomctl(inst.root, {"--format", "json", "whoson"});
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    // The rows come in USERSON.DB's order, and JS is listed for each of his two entries.
    EXPECT_EQ(json.out, "[" + js + "," + zz + "," + js + "]\n");
    const CtlRun jsonl = runKelsomctl(inst.root, {"--format", "jsonl", "whoson"});
    EXPECT_EQ(jsonl.out, js + "\n" + zz + "\n" + js + "\n");
    const CtlRun tsv = runKelsomctl(inst.root, {"--format", "tsv", "whoson"});
    EXPECT_EQ(tsv.out, QString("who\tfullName\tdb\tsince\tduration\tlogins\tmachine\n"
                               "JS\tJohn Smith\t%1\t2099-01-02T10:00:00\tFuture???\t7\t%2\n"
                               "ZZ\t\t\t\t\t\t\n"
                               "JS\tJohn Smith\t%1\t2099-01-02T10:00:00\tFuture???\t7\t%2\n")
                           .arg(db, machine));
    const CtlRun text = runKelsomctl(inst.root, {"whoson"});
    // Splitting keeps the empty string after the final line break: 5 = a header, 3 rows and that
    // empty string.
    const QStringList lines = text.out.split('\n');
    ASSERT_EQ(lines.size(), 5) << text.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("Who  Fullname    Database  In Database Since")) << text.out.toStdString();
    EXPECT_TRUE(lines[1].startsWith("JS   John Smith  " + db)) << text.out.toStdString();
    EXPECT_TRUE(lines[1].contains(QRegularExpression("  Future\\?\\?\\? +7 +"))) << text.out.toStdString();
    EXPECT_TRUE(lines[2].contains(never)) << text.out.toStdString();

    emptyTable(inst.session, "USERSON.DB");
    EXPECT_EQ(runKelsomctl(inst.root, {"--format", "tsv", "whoson"}).out,
              "who\tfullName\tdb\tsince\tduration\tlogins\tmachine\n");
    EXPECT_EQ(runKelsomctl(inst.root, {"--format", "json", "whoson"}).out, "[]\n");
    // With nobody logged in, JSON lines prints nothing at all, while JSON still prints an empty
    // array.
    EXPECT_EQ(runKelsomctl(inst.root, {"--format", "jsonl", "whoson"}).out, "");
    // whoson made no journal entry.
    EXPECT_EQ(snapshot(inst.session, {"USERSON.DB", "merge"}).value("merge").size(), 0);
}

TEST_F(SessionCommandsFiles, WhosonWatchPrintsAgainUntilASignalEndsIt) {
    TestInstallation inst(twinOffice());
    const QString header = "who\tfullName\tdb\tsince\tduration\tlogins\tmachine\n";
    // SIGTERM and SIGINT must each end the watch with exit code 0.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        QProcess process;
        // Started directly rather than through `runKelsomctl`, because a watch never ends by
        // itself.
        process.start(KELSOMCTL_PATH, {"--program-dir", inst.root, "--format", "tsv", "whoson", "--watch", "1"});
        ASSERT_TRUE(process.waitForStarted(10000));
        QByteArray out;
        QDeadlineTimer deadline(20000);
        // Reads until two headers, and so two refreshes, have come, or the 20 seconds run out, or
        // the process stops.
        while (out.count(header.toUtf8()) < 2 && !deadline.hasExpired() && process.state() == QProcess::Running) {
            process.waitForReadyRead(500);
            out += process.readAllStandardOutput();
        }
        EXPECT_EQ(out.count(header.toUtf8()), 2) << out.toStdString();
        ::kill(pid_t(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(10000));
        // A normal exit means the process ended by itself on the signal rather than being killed
        // by it.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        out += process.readAllStandardOutput();
        // The last list printed must be complete up to its final line break.
        EXPECT_TRUE(out.endsWith("\n")) << "a list is never cut off";
    }
}

// While watching, JSON gives one array per refresh and line, JSON lines one object per user and line;
// both carry the refresh's moment.
TEST_F(SessionCommandsFiles, WhosonWatchInJsonStampsEachRefresh) {
    TestInstallation inst(twinOffice());
    logIn(inst);
    for (const QString format : {"json", "jsonl"}) {
        SCOPED_TRACE(format.toStdString());
        QProcess process;
        process.start(KELSOMCTL_PATH, {"--program-dir", inst.root, "--format", format, "whoson", "--watch", "1"});
        ASSERT_TRUE(process.waitForStarted(10000));
        // JSON gives one line, an array of the three users, per refresh; JSON lines gives one line
        // per user.
        const int perRefresh = format == "json" ? 1 : 3;
        QByteArray out;
        QDeadlineTimer deadline(20000);
        // Waits for at least two refreshes' worth of lines.
        while (out.count('\n') < 2 * perRefresh && !deadline.hasExpired() && process.state() == QProcess::Running) {
            process.waitForReadyRead(500);
            out += process.readAllStandardOutput();
        }
        ::kill(pid_t(process.processId()), SIGTERM);
        ASSERT_TRUE(process.waitForFinished(10000));
        out += process.readAllStandardOutput();
        QSet<QString> moments;
        for (const QByteArray& line : out.split('\n')) {
            if (line.isEmpty())
                continue;
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(line, &error);
            // Each line must be a whole JSON document on its own.
            ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
            const QJsonArray records = format == "json" ? document.array() : QJsonArray{document.object()};
            ASSERT_EQ(records.size(), format == "json" ? 3 : 1) << line.toStdString();
            for (const QJsonValue& record : records) {
                const QString moment = record.toObject().value("refreshed").toString();
                EXPECT_TRUE(QDateTime::fromString(moment, Qt::ISODate).isValid()) << line.toStdString();
                moments.insert(moment);
            }
        }
        // At least two different stamps prove that each refresh stamped its own moment.
        EXPECT_GE(moments.size(), 2) << out.toStdString();
    }
}

}  // namespace

// Runs each `TEST_P` of `SessionCommands` on both backends.
INSTANTIATE_ON_BOTH_BACKENDS(SessionCommands);
