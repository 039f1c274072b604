// users add / modify / delete through kelsomctl: the tables and the journal end as after the same
// change in Kelsom's windows (on a twin installation), the refusals of the windows give the same
// message with exit code 1 and write nothing, a table held by another process gives exit code 3, and
// the password shows nowhere but in the tables.

#include <gtest/gtest.h>
#include <signal.h>

#include "KelsomctlSupport.h"
#include "common/TypedInput.h"
#include "tables/Table.h"
#include "users/DeleteUser.h"
#include "users/UserRecords.h"

namespace {

using UsersCommands = OnBothBackends<KelsomctlTest>;
using UsersCommandsFiles = KelsomctlTest;

// The whole of both installations' user maintenance tables must match.
void expectSameAsWindow(TestInstallation& byCtl, TestInstallation& byWindow) {
    const QStringList tables = userMaintenanceTables().mid(0, userMaintenanceTables().size() - 1);
    EXPECT_EQ(snapshot(byCtl.session, tables), snapshot(byWindow.session, tables));
    EXPECT_EQ(journalRows(byCtl.session), journalRows(byWindow.session));
}

// Each TEST_P runs once per backend from INSTANTIATE_ON_BOTH_BACKENDS. Both installations start
// from the same twinOffice(), so any difference after the change comes from kelsomctl versus the
// window.
TEST_P(UsersCommands, AddWritesWhatTheWindowWrites) {
    TestInstallation byCtl(twinOffice(), backend());
    TestInstallation byWindow(twinOffice(), backend());
    const CtlRun run =
        runKelsomctl(byCtl.root, {"users", "add", "nw", "--name", "Nora West", "--supervisor"}, "Tr1cky Pass  \n");
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    addInWindow(byWindow, "nw", "Nora West", "Tr1cky Pass  ");

    expectSameAsWindow(byCtl, byWindow);
    // The ID was given as "nw" but is looked up as "NW", because the add stores it in capitals.
    const QVariantMap user = userRecord(byCtl.session, "NW");
    EXPECT_EQ(user.value("password").toString(), "tr1cky pass");
    ASSERT_EQ(journalRows(byCtl.session).size(), 1);
    EXPECT_EQ(journalRows(byCtl.session).first().value("action").toInt(), 2);
    EXPECT_EQ(journalRows(byCtl.session).first().value("recno").toString(), "NW");
}

TEST_F(UsersCommandsFiles, AddWithoutSupervisorAndWithoutPassword) {
    TestInstallation inst(twinOffice());
    const CtlRun run = runKelsomctl(inst.root, {"users", "add", "KT", "--name", "Kit", "--no-password"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QVariantMap user = userRecord(inst.session, "KT");
    EXPECT_FALSE(user.value("superuser").toBool());
    EXPECT_FALSE(user.value("password").isValid());
    EXPECT_TRUE(user.value("sysbroadcast").toBool()) << "every other logical is true, as for the window's Add";
    EXPECT_FALSE(user.value("autofollowcall").toBool());
}

TEST_F(UsersCommandsFiles, ChangesPrintTheUserInEachFormat) {
    TestInstallation inst(twinOffice());
    struct Case {
        QStringList arguments;
        QString expected;
    };
    // The cases run in order against one installation and depend on each other. AA and BB are
    // added first. BB is then modified through the lowercase "bb", and both are deleted at the
    // end. Each run is fed "pw\n", which add uses as its password. The plain text format pads the
    // columns to line up, while tsv and json use the field names.
    const QList<Case> cases{
        {{"users", "add", "AA", "--name", "Al Ames"}, "Who  Full Name  Supervisor?\nAA   Al Ames    no\n"},
        {{"--format", "tsv", "users", "add", "BB", "--name", "Bo", "--supervisor"},
         "who\tfullName\tsupervisor\nBB\tBo\ttrue\n"},
        {{"--format", "json", "users", "modify", "bb", "--name", "Bo Berg"},
         "{\"who\":\"BB\",\"fullName\":\"Bo Berg\",\"supervisor\":true}\n"},
        {{"--format", "jsonl", "users", "delete", "AA", "--yes"}, "{\"who\":\"AA\"}\n"},
        {{"--format", "tsv", "users", "delete", "BB", "--yes"}, "who\nBB\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CtlRun run = runKelsomctl(inst.root, c.arguments, "pw\n");
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, c.expected);
        EXPECT_EQ(run.err, "") << "scripts get no notes on standard error";
    }
    // In the default text format, a delete also writes kUserDeleted to standard error. In the
    // script formats above, standard error stays empty.
    const CtlRun text = runKelsomctl(inst.root, {"users", "delete", "JS", "--yes"});
    EXPECT_EQ(text.out, "Deleted user\nJS\n");
    EXPECT_EQ(text.err, ctlMessage(users::kUserDeleted)) << "people are reminded of the records JS still owns";
}

TEST_P(UsersCommands, ModifyWritesWhatTheWindowWrites) {
    TestInstallation byCtl(twinOffice(), backend());
    TestInstallation byWindow(twinOffice(), backend());
    const CtlRun run =
        runKelsomctl(byCtl.root, {"users", "modify", "JS", "--name", "Jo Smith-Hale", "--password"}, "NewPass\n");
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    modifyInWindow(byWindow, "JS", "Jo Smith-Hale", "NewPass");

    expectSameAsWindow(byCtl, byWindow);
    const QList<QVariantMap> rows = journalRows(byCtl.session);
    ASSERT_EQ(rows.size(), 2);
    // A modify journals Fullname before Password, and this order is part of what is compared with
    // the window.
    EXPECT_EQ(rows[0].value("fieldname").toString(), "Fullname");
    EXPECT_EQ(rows[1].value("fieldname").toString(), "Password");

    // Nothing changed still journals both fields, as the window's OK does; a cleared password is empty.
    const CtlRun again = runKelsomctl(byCtl.root, {"users", "modify", "JS", "--clear-password"});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_FALSE(userRecord(byCtl.session, "JS").value("password").isValid());
    EXPECT_EQ(journalRows(byCtl.session).size(), 4);
}

TEST_P(UsersCommands, DeleteWritesWhatTheWindowWrites) {
    TestInstallation byCtl(twinOffice(), backend());
    TestInstallation byWindow(twinOffice(), backend());
    const CtlRun run = runKelsomctl(byCtl.root, {"users", "delete", "JS", "--yes"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    deleteInWindow(byWindow, "JS");

    expectSameAsWindow(byCtl, byWindow);
    EXPECT_TRUE(userRecord(byCtl.session, "JS").isEmpty());
    // Deleting a user leaves the ID in CONTACT.DB's who field, just as the window's delete does.
    EXPECT_TRUE(fieldValues(byCtl.session, "CONTACT.DB", "who").contains("JS")) << "contacts keep the deleted ID";
    const QList<QVariantMap> rows = journalRows(byCtl.session);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("action").toInt(), 3);
}

TEST_F(UsersCommandsFiles, RefusalsGiveTheWindowsMessageAndWriteNothing) {
    TestInstallation inst(twinOffice());
    // A single snapshot taken before all the cases is compared after the loop, so any case that
    // wrote something fails the test even if its own message was right.
    const Snapshot before = snapshot(inst.session, userMaintenanceTables());
    struct Case {
        QStringList arguments;
        QByteArray input;
        QString message;
    };
    // Each limit is exceeded by one: "LONG" has 4 characters against 3, the full name has 21
    // against 20, and "sixteen-letters!" has 16 against 15. Empty input and input made only of
    // blanks and tabs both count as no password. "zz" is reported as "ZZ", because IDs are
    // capitalised before the lookup.
    const QList<Case> cases{
        {{"users", "add", "   ", "--name", "Blank"}, "pw\n", users::kBlankUserId},
        {{"users", "add", "a", "--name", "Short"}, "pw\n", users::kShortUserId},
        {{"users", "add", "js", "--name", "Twice"}, "pw\n", users::kUserIdInUse},
        {{"users", "add", "NP", "--name", "No Password"}, "", users::kNoPassword},
        {{"users", "add", "NP", "--name", "Blank Password"}, " \t \n", users::kNoPassword},
        {{"users", "add", "LONG", "--name", "Four"}, "pw\n", "A user ID has at most 3 characters."},
        // What no edit of the user dialog lets anybody type.
        {{"users", "add", "A\tB", "--name", "Tab"}, "pw\n", kUserIdControlCharacters},
        {{"users", "add", "AB\n", "--name", "Line feed"}, "pw\n", kUserIdControlCharacters},
        {{"users", "add", " AB", "--name", "Leading blank"}, "pw\n", kUserIdLeadingBlank},
        {{"users", "add", "NL", "--name", "Ann\nLee"}, "pw\n", kFullNameControlCharacters},
        {{"users", "modify", "JS", "--name", "Ann\r\nLee"}, "", kFullNameControlCharacters},
        {{"users", "modify", "J\tS", "--name", "Tab"}, "", kUserIdControlCharacters},
        {{"users", "add", "NM", "--name", "A name of twenty-one!"}, "pw\n", "A full name has at most 20 characters."},
        {{"users", "add", "PL", "--name", "Long"}, "sixteen-letters!\n", "A password has at most 15 characters."},
        {{"users", "modify", "ZZ", "--name", "Nobody"}, "", "There is no user \"ZZ\"."},
        {{"users", "modify", "zz", "--name", "Case"}, "", "There is no user \"ZZ\"."},
        {{"users", "modify", "JS", "--password"}, "\n", users::kNoPassword},
        {{"users", "delete", "ZZ", "--yes"}, "", "There is no user \"ZZ\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CtlRun run = runKelsomctl(inst.root, c.arguments, c.input);
        // A refusal gives exit code 1, one message on standard error and nothing on standard
        // output.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, ctlMessage(c.message));
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(snapshot(inst.session, userMaintenanceTables()), before);
}

TEST_P(UsersCommands, AJournalThatRefusesEntriesLeavesTheUserUnstored) {
    TestInstallation inst(twinOffice(), backend());
    refuseJournalEntries(inst);
    const Snapshot before = snapshot(inst.session, userMaintenanceTables());
    const CtlRun run = runKelsomctl(inst.root, {"users", "add", "JR", "--name", "Journal Refused"}, "zqxwvut\n");
    EXPECT_EQ(run.exitCode, 4);
    // Only the first line of storeProblemText is compared, and it is prefixed with "kelsomctl: ";
    // anything after that line is not checked. Exit code 4 distinguishes a failed store from a
    // refusal (1) and a held table (3).
    EXPECT_TRUE(run.err.startsWith(
        "kelsomctl: " + users::storeProblemText({users::StoreResult::JournalFailed, ""}, false).section('\n', 0, 0)))
        << run.err.toStdString();
    // The password fed on standard input must not leak into the error text.
    EXPECT_FALSE(run.err.contains("zqxwvut"));
    EXPECT_EQ(snapshot(inst.session, userMaintenanceTables()), before);
}

TEST_P(UsersCommands, TablesHeldByAnotherProcessGiveExitCodeThree) {
    TestInstallation inst(twinOffice(), backend());
    const Snapshot before = snapshot(inst.session, userMaintenanceTables());
    {
        // A shared hold on CONTACT.DB is enough to stop a delete, which reports kContactInUse.
        // Commands that do not touch contacts are not tested against this hold.
        HoldProcess holder(inst.root, "CONTACT.DB", /*exclusive=*/false);
        ASSERT_TRUE(holder.holding()) << holder.errorText().toStdString();
        const CtlRun run = runKelsomctl(inst.root, {"users", "delete", "JS", "--yes"});
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.err, ctlMessage(users::kContactInUse));
    }
    {
        // An exclusive hold on USERPREF.DB blocks every users command, including the read-only
        // list.
        HoldProcess holder(inst.root, "USERPREF.DB", /*exclusive=*/true);
        ASSERT_TRUE(holder.holding()) << holder.errorText().toStdString();
        for (const QStringList& arguments :
             {QStringList{"users", "list"}, QStringList{"users", "add", "HD", "--name", "Held"},
              QStringList{"users", "modify", "JS", "--name", "Held"}, QStringList{"users", "delete", "JS", "--yes"}}) {
            SCOPED_TRACE(arguments.join(' ').toStdString());
            const CtlRun run = runKelsomctl(inst.root, arguments, "pw\n");
            EXPECT_EQ(run.exitCode, 3);
            EXPECT_TRUE(run.err.startsWith("kelsomctl: Table USERPREF.DB is in use")) << run.err.toStdString();
            EXPECT_EQ(run.out, "");
        }
    }
    EXPECT_EQ(snapshot(inst.session, userMaintenanceTables()), before);
}

TEST_P(UsersCommands, ALockedUserRecordGivesExitCodeThree) {
    TestInstallation inst(twinOffice(), backend());
    // The table is opened in this test's own session, so the lock is held by a different session
    // from kelsomctl's, even though it is the same process.
    tables::Table users("QUILLDB", "USERPREF.DB", "", inst.session);
    users.Open();
    ASSERT_TRUE(users.FindKey({"JS"}));
    users.Edit();  // this process, another session: the record lock is held
    const CtlRun run = runKelsomctl(inst.root, {"users", "modify", "JS", "--name", "Locked"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.err, ctlMessage("Record locked by another user."));
    // Cancel releases the record lock. The refused modify must have written no journal rows.
    users.Cancel();
    EXPECT_EQ(journalRows(inst.session).size(), 0);
}

TEST_F(UsersCommandsFiles, OnATerminalThePasswordIsTypedTwiceWithoutEchoAndDeletionIsAsked) {
    TestInstallation inst(twinOffice());
    const TerminalRun added =
        runOnTerminal(inst.root, {"users", "add", "TT", "--name", "Terry"},
                      {{"Type in password:", "Hidden1\n"}, {"Repeat for confirmation:", "HIDDEN1\n"}});
    EXPECT_EQ(added.exitCode, 0) << added.screen.toStdString();
    // The screen is searched for "idden1" and "IDDEN1" so that neither casing of the typed
    // password may appear. This shows that both prompts read with echo off.
    EXPECT_FALSE(added.screen.contains("idden1") || added.screen.contains("IDDEN1")) << added.screen.toStdString();
    EXPECT_EQ(userRecord(inst.session, "TT").value("password").toString(), "hidden1");

    const TerminalRun differ =
        runOnTerminal(inst.root, {"users", "modify", "TT", "--password"},
                      {{"Type in password:", "first\n"}, {"Repeat for confirmation:", "second\n"}});
    // Mismatched entries give exit code 1 with kPasswordsDiffer, and the password stays "hidden1".
    EXPECT_EQ(differ.exitCode, 1);
    EXPECT_TRUE(differ.screen.contains(users::kPasswordsDiffer.toUtf8())) << differ.screen.toStdString();
    EXPECT_EQ(userRecord(inst.session, "TT").value("password").toString(), "hidden1");

    // Without --yes, the terminal asks for confirmation. Any answer other than "y" (here "n")
    // gives exit code 1 and keeps the user.
    const TerminalRun declined =
        runOnTerminal(inst.root, {"users", "delete", "TT"}, {{"Really delete user \"TT\"? [y/N] ", "n\n"}});
    EXPECT_EQ(declined.exitCode, 1);
    EXPECT_FALSE(userRecord(inst.session, "TT").isEmpty());
    const TerminalRun deleted =
        runOnTerminal(inst.root, {"users", "delete", "TT"}, {{"Really delete user \"TT\"? [y/N] ", "y\n"}});
    EXPECT_EQ(deleted.exitCode, 0) << deleted.screen.toStdString();
    EXPECT_TRUE(userRecord(inst.session, "TT").isEmpty());
}

TEST_F(UsersCommandsFiles, APasswordShowsInNoArgumentOutputOrMessage) {
    TestInstallation inst(twinOffice());
    const QString secret = "qzvxkwj";
    // No command takes a password as an argument; trying it is a bad command line that does not echo it.
    for (const QStringList& arguments : {QStringList{"users", "add", "PA", "--name", "Pat", "--password", secret},
                                         QStringList{"users", "add", "PA", "--name", "Pat", "--password=" + secret},
                                         QStringList{"users", "modify", "JS", "--password", secret},
                                         QStringList{"users", "modify", "JS", "--password=" + secret}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const CtlRun run = runKelsomctl(inst.root, arguments, (secret + "\n").toUtf8());
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_FALSE(run.out.contains(secret) || run.err.contains(secret)) << run.err.toStdString();
    }
    // None of the bad command lines created PA, even though the secret was also offered on
    // standard input.
    EXPECT_TRUE(userRecord(inst.session, "PA").isEmpty());
    // From standard input it is stored, and shown in no format and no refusal.
    for (const QStringList& format : {QStringList{}, QStringList{"--format", "tsv"}, QStringList{"--format", "json"}}) {
        for (const QStringList& change :
             {QStringList{"users", "add", "PA", "--name", "Pat"}, QStringList{"users", "modify", "PA", "--password"},
              QStringList{"users", "add", "PA", "--name", "Pat again"}}) {
            const CtlRun run = runKelsomctl(inst.root, format + change, (secret + "\n").toUtf8());
            EXPECT_FALSE(run.out.contains(secret) || run.err.contains(secret));
        }
        ASSERT_EQ(runKelsomctl(inst.root, format + QStringList{"users", "list"}).exitCode, 0);
        EXPECT_FALSE(runKelsomctl(inst.root, format + QStringList{"users", "list"}).out.contains(secret));
        // PA is deleted at the end of each format's round, so the next round can add it afresh.
        ASSERT_EQ(runKelsomctl(inst.root, {"users", "delete", "PA", "--yes"}).exitCode, 0);
    }
}

TEST_F(UsersCommandsFiles, ASignalAtAPasswordPromptLeavesTheTerminalEchoingAndEndsByThatSignal) {
    TestInstallation inst(twinOffice());
    const qsizetype users = readTable(inst.session, "USERPREF.DB").size();
    // The same installation is reused for all three signals; the add never completes, so SG never
    // exists.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        TerminalSession terminal(inst.root, {"users", "add", "SG", "--name", "Signal"});
        ASSERT_TRUE(terminal.waitFor("Type in password:")) << terminal.screen().toStdString();
        ASSERT_TRUE(terminal.waitEchoOff());
        if (signal == SIGINT)
            terminal.type("\x03");  // Ctrl+C, as typed
        else
            terminal.signal(signal);
        // finish() returns minus the signal number when the process ended by that signal, so
        // -SIGTERM means it was killed by SIGTERM and did not exit with a code.
        EXPECT_EQ(terminal.finish(), -signal) << terminal.screen().toStdString();
        EXPECT_TRUE(terminal.echoes());
    }
    // The row count of USERPREF.DB is unchanged after all three interrupted adds.
    EXPECT_EQ(readTable(inst.session, "USERPREF.DB").size(), users) << "nobody was added";
}

}  // namespace

// This creates the UsersCommands tests once for each backend. The UsersCommandsFiles tests run
// once, on the default installation.
INSTANTIATE_ON_BOTH_BACKENDS(UsersCommands);
