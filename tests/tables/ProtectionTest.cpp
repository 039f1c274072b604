// Protected table files: opening with the registered passwords, what other programs can read, and
// consistent copies; transactions that span a table and the table opened through it.

#include <gtest/gtest.h>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "EngineFixture.h"
#include "tables/EngineError.h"
#include "tables/SessionState.h"

using namespace tables;

namespace {

const QString kUserColumns = QStringLiteral("\"Who\" VARCHAR(3) PRIMARY KEY, \"FullName\" VARCHAR(20)");
// The journal's columns; the tests below fill only "to" and "action" and leave the rest empty.
const QString kMergeColumns = QStringLiteral(
    "\"recno\" VARCHAR(25), \"dateGMT\" DATE, \"time\" TIME, \"who\" VARCHAR(3), \"database\" SHORTINT, "
    "\"action\" SHORTINT, \"fieldname\" VARCHAR(40), \"to\" VARCHAR(255), \"memo\" TEXT, \"DB\" VARCHAR(8)");

// Runs a shell program on a file with SQL on its standard input; returns exit code and output.
QPair<int, QString> runShell(const QString& program, const QString& file, const QString& sql) {
    // Stdout and stderr are joined in the returned text, so callers can look for an error such as
    // "not a database" on whichever channel the shell uses.
    QProcess process;
    process.start(program, {file});
    process.write(sql.toUtf8());
    // Closing stdin ends the shell's input, so it exits after the last statement instead of
    // waiting for more.
    process.closeWriteChannel();
    process.waitForFinished(20000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

}  // namespace

// Each case makes a fresh session with its own password list, so nothing learned in one case
// carries into the next.
TEST(Protection, OpensOnlyWithARegisteredPassword) {
    EngineDir dir;
    dir.makeTable("USERPREF.DB", kUserColumns, {{"ADM", "Admin"}}, "primaryx");
    dir.makeTable("MARKS.DB", kUserColumns, {{"ADM", "Marks"}}, "second");
    dir.makeTable("PLAIN.DB", kUserColumns, {{"ADM", "Plain"}});

    struct Case {
        const char* name;
        QStringList passwords;
        bool opens;
    };
    // "the second of two" shows that a non-fitting password earlier in the list does not stop the
    // search.
    const QList<Case> cases = {{"none registered", {}, false},
                               {"wrong one", {"wrongpw"}, false},
                               {"the right one", {"primaryx"}, true},
                               {"the second of two", {"nothing", "primaryx"}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = dir.session(c.passwords);
        // A lower-case name reaches the file made as USERPREF.DB, and the error below names it in
        // upper case.
        Table table("QUILLDB", "userpref.db", "", *session);
        if (c.opens) {
            table.Open();
            EXPECT_EQ(table.FieldByName("FullName").AsString(), "Admin");
            continue;
        }
        try {
            table.Open();
            FAIL() << "opened";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.message(), "Table USERPREF.DB is protected and none of the installation's passwords opens it.");
        }
        // A refused open leaves the table inactive.
        EXPECT_FALSE(table.Active());
    }
    // One session, two passwords, files protected with either.
    auto session = dir.session({"primaryx", "second"});
    // Names without .DB still resolve; MARKS is opened twice so the session's second use of the
    // same file is checked as well.
    for (const char* name : {"USERPREF", "MARKS", "MARKS"}) {
        SCOPED_TRACE(name);
        Table table("QUILLDB", name, "", *session);
        table.Open();
        table.Edit();
        table.FieldByName("FullName").SetAsString(QString("Edited %1").arg(name));
        table.Post();
    }
    // Reading back with the second password shows the edit was written under MARKS's own key; both
    // MARKS rounds wrote the same text.
    EXPECT_EQ(dir.column("MARKS.DB", "FullName", "second"), QStringList({"Edited MARKS"}));
}

// A session that has passwords treats an unprotected file as foreign, whether opened directly or
// as a journal through a host.
TEST(Protection, PlainFileInPlaceOfATableIsRefused) {
    EngineDir dir;
    dir.makeTable("PERM.DB", kUserColumns, {{"ADM", "Admin"}}, "primaryx");
    dir.makeTable("USERPREF.DB", kUserColumns, {{"ADM", "Plain"}});  // put in place of the protected one
    dir.makeTable("merge.db",
                  "\"recno\" VARCHAR(25), \"to\" VARCHAR(255)");  // a plain journal beside a protected table
    auto session = dir.session({"primaryx"});
    const QString refused =
        "Table %1 is not protected with the installation's passwords, as every table of the "
        "installation is; it may have been replaced by another file. It is not opened.";
    Table users("QUILLDB", "USERPREF.DB", "", *session);
    EXPECT_THROW(users.Open(), EngineError);
    // The second Open is refused again, this time to check the message.
    try {
        users.Open();
    } catch (const EngineError& e) {
        EXPECT_EQ(e.message(), refused.arg("USERPREF.DB"));
    }
    Table perm("QUILLDB", "PERM.DB", "", *session);
    perm.Open();
    Table journal("QUILLDB", "merge", "", *session);
    // Through SetHost the journal is opened by way of perm, and the same protection rule applies
    // to it.
    journal.SetHost(&perm);
    try {
        journal.Open();
        FAIL() << "a plain journal was attached";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.message(), refused.arg("merge.db"));
    }
    // CopyTableFile refuses the plain file and leaves no copy behind.
    EXPECT_FALSE(session->CopyTableFile(dir.file("USERPREF.DB"), dir.path() + "/USERPREF.copy"));
    EXPECT_FALSE(QFile::exists(dir.path() + "/USERPREF.copy"));
    // A session without passwords (a tool working on plain files) still opens them.
    auto plain = dir.session();
    Table tool("QUILLDB", "USERPREF.DB", "", *plain);
    tool.Open();
    EXPECT_EQ(tool.FieldByName("FullName").AsString(), "Plain");
}

TEST(Protection, ColdOpenDerivesOnlyTheKeyThatFits) {
    EngineDir dir;
    dir.makeTable("MARKS.DB", kUserColumns, {{"ADM", "Marks"}}, "second");  // the second password's table
    // Each call builds a new session, so the counts read from its state belong to that session
    // alone.
    auto open = [&](int* derivations, int* trials) {
        auto session = dir.session({"primaryx", "second"});
        Table marks("QUILLDB", "MARKS.DB", "", *session);
        marks.Open();
        EXPECT_EQ(marks.FieldByName("FullName").AsString(), "Marks");
        *derivations = session->state().derivations;
        *trials = session->state().keyTrials;
    };
    int derivations = 0, trials = 0;
    open(&derivations, &trials);
    // Trace: with passwords primaryx and second, the first session derives both keys and tries
    // both before the second one fits, giving 2 and 2; the next session gets 1 and 1.
    EXPECT_EQ(derivations, 2);  // the first session learns which password fits
    EXPECT_EQ(trials, 2);
    // A later session (another run of the program) derives the fitting key only and tries it first.
    open(&derivations, &trials);
    EXPECT_EQ(derivations, 1);
    EXPECT_EQ(trials, 1);
}

TEST(Protection, OtherProgramsCannotReadAProtectedFile) {
    const QString sqlite = QStandardPaths::findExecutable("sqlite3");
    const QString sqlcipher = QStandardPaths::findExecutable("sqlcipher");
    if (sqlite.isEmpty() || sqlcipher.isEmpty())
        GTEST_SKIP() << "sqlite3 or sqlcipher shell not installed";
    EngineDir dir;
    dir.makeTable("USERPREF.DB", kUserColumns, {{"ADM", "Admin"}}, "primaryx");
    {
        auto session = dir.session({"primaryx"});
        Table table("QUILLDB", "USERPREF.DB", "", *session);
        table.Open();
        table.Append();
        table.FieldByName("Who").SetAsString("NEW");
        table.FieldByName("FullName").SetAsString("By the engine");
        table.Post();
    }
    // Plain sqlite3 cannot read the file at all, and no row text such as "Admin" appears in its
    // output.
    const auto plain = runShell(sqlite, dir.file("USERPREF.DB"), ".dump\nSELECT count(*) FROM data;\n");
    EXPECT_TRUE(plain.second.contains("not a database")) << plain.second.toStdString();
    EXPECT_FALSE(plain.second.contains("Admin"));

    const auto keyed = runShell(sqlcipher, dir.file("USERPREF.DB"),
                                "PRAGMA key='primaryx';\nSELECT FullName FROM data ORDER BY Who;\n");
    EXPECT_EQ(keyed.first, 0);
    EXPECT_TRUE(keyed.second.contains("Admin\nBy the engine")) << keyed.second.toStdString();
}

TEST(Protection, CopyTableFileKeepsTheKeyAndAConsistentState) {
    EngineDir dir;
    dir.makeTable("USERPREF.DB", kUserColumns, {{"ADM", "Admin"}, {"BOB", "Bob"}}, "primaryx");
    auto session = dir.session({"primaryx"});
    Table table("QUILLDB", "USERPREF.DB", "", *session);
    table.SetExclusive(true);  // held exclusively, and written: the copy still reads it
    table.Open();
    table.Edit();
    table.FieldByName("FullName").SetAsString("Changed");
    table.Post();
    QDir(dir.path()).mkpath("backup1");
    const QString copy = dir.path() + "/backup1/USERPREF.DB";
    // An empty file is made at the target first, so the copy must replace an existing file.
    QFile(copy).open(QIODevice::WriteOnly);  // an older copy is replaced
    // The copy is taken after the post, so it must hold "Changed" even though the table is open
    // exclusively.
    ASSERT_TRUE(session->CopyTableFile(table.FilePath(), copy));
    // The table stays usable while and after it is copied.
    table.Edit();
    table.FieldByName("FullName").SetAsString("After copy");
    table.Post();

    SqlFile copied(copy, "primaryx");  // the same password opens the copy
    SqlFile::Statement names(copied, "SELECT \"FullName\" FROM \"data\" ORDER BY \"Who\"");
    QStringList values;
    while (names.Step()) values << names.Column(0).toString();
    // The copy does not contain "After copy", so it holds the file as it stood when the copy was
    // taken.
    EXPECT_EQ(values, QStringList({"Changed", "Bob"}));
    // Opening the copy with an empty password fails, so the copy is still protected.
    EXPECT_THROW(SqlFile(copy, QString()), EngineError);

    // A missing source and a target directory that does not exist both return false instead of
    // throwing.
    EXPECT_FALSE(session->CopyTableFile(dir.file("MISSING.DB"), dir.path() + "/backup1/MISSING.DB"));
    EXPECT_FALSE(session->CopyTableFile(table.FilePath(), dir.path() + "/no/such/dir/USERPREF.DB"));
    EXPECT_FALSE(QFile::exists(dir.path() + "/backup1/MISSING.DB"));
}

// A Transaction on perm also covers the journal opened with perm as its host, across separate
// opens and closes of the journal.
TEST(Transaction, SpansATableAndTheTableOpenedThroughIt) {
    EngineDir dir;
    dir.makeTable("PERM.DB", kUserColumns, {{"ADM", "Admin"}}, "primaryx");
    dir.makeTable("merge.db", kMergeColumns, {}, "second");
    auto session = dir.session({"primaryx", "second"});
    Table perm("QUILLDB", "PERM.DB", "", *session);
    perm.Open();

    auto journal = [&](const QString& name) {
        Table entry("QUILLDB", "merge", "", *session);  // opened and closed for each entry
        entry.SetHost(&perm);
        entry.Open();
        entry.Append();
        entry.FieldByName("to").SetAsString(name);
        entry.FieldByName("action").SetAsInteger(6);
        entry.Post();
    };
    auto change = [&](const QString& name) {
        perm.Edit();
        perm.FieldByName("FullName").SetAsString(name);
        perm.Post();
        journal(name);
    };
    {
        Table attach("QUILLDB", "merge", "", *session);  // the journal's file is attached before it begins
        attach.SetHost(&perm);
        attach.Open();
    }
    {
        // The Transaction is left without Commit, so leaving the block undoes it.
        Transaction transaction(perm);
        journal("Rolled back");
        perm.Edit();
        perm.FieldByName("FullName").SetAsString("Rolled back");
        perm.Post();
    }  // no Commit: both writes are undone
    // dir.column reads the files directly with their passwords, so it shows what was actually
    // stored, not what the cursors hold.
    EXPECT_EQ(dir.column("PERM.DB", "FullName", "primaryx"), QStringList({"Admin"}));
    EXPECT_TRUE(dir.column("merge.db", "to", "second").isEmpty());
    // After Refresh the cursor shows the stored "Admin" instead of the value it last posted.
    perm.Refresh();
    EXPECT_EQ(perm.FieldByName("FullName").AsString(), "Admin");

    {
        // Trace: "Kept" is written, the first inner unit's "Inner undone" is rolled back in both
        // files, "Inner kept" is committed, and the outer Commit keeps both remaining changes.
        Transaction transaction(perm);
        change("Kept");
        {
            Transaction inner(perm);  // joins the outer one; its own rollback undoes only its part
            change("Inner undone");
        }
        {
            Transaction inner(perm);
            change("Inner kept");
            inner.Commit();
        }
        transaction.Commit();
    }
    EXPECT_EQ(dir.column("PERM.DB", "FullName", "primaryx"), QStringList({"Inner kept"}));
    // The journal has no "Inner undone" entry, so the inner rollback reached the journal as well
    // as perm.
    EXPECT_EQ(dir.column("merge.db", "to", "second"), QStringList({"Kept", "Inner kept"}));

    // Outside a transaction each post stands alone.
    change("Alone");
    // Without a transaction each change is stored at once, so its journal entry is already the
    // last one.
    EXPECT_EQ(dir.column("merge.db", "to", "second").last(), "Alone");
    Table orphan("QUILLDB", "merge", "", *session);
    // closedHost is never opened, so a journal opened through it must fail.
    Table closedHost("QUILLDB", "PERM", "", *session);
    orphan.SetHost(&closedHost);
    EXPECT_THROW(orphan.Open(), EngineError);
}
