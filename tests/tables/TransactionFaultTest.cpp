// Transactions that fail part-way: a real write failure (a file-size limit in a child process) inside a
// transaction over a table and the journal file attached to it stores nothing, refuses every further
// write and makes Commit raise; files are attached before a transaction, never inside one.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QFileInfo>

#include <sqlcipher/sqlite3.h>

#include "EngineFixture.h"
#include "tables/Connection.h"
#include "tables/EngineError.h"

using namespace tables;

namespace {

const QString kUserColumns = QStringLiteral("\"Who\" VARCHAR(3) PRIMARY KEY, \"FullName\" VARCHAR(20)");
const QString kMergeColumns = QStringLiteral(
    "\"recno\" VARCHAR(25), \"dateGMT\" DATE, \"time\" TIME, \"who\" VARCHAR(3), \"database\" SHORTINT, "
    "\"action\" SHORTINT, \"fieldname\" VARCHAR(40), \"to\" VARCHAR(255), \"memo\" TEXT, \"DB\" VARCHAR(8)");

struct TwoFiles {
    TwoFiles() {
        dir.makeTable("PERM.DB", kUserColumns, {{"ADM", "Admin"}}, "primaryx");
        dir.makeTable("merge.db", kMergeColumns, {}, "second");
        session = dir.session({"primaryx", "second"});
        perm = std::make_unique<Table>("QUILLDB", "PERM.DB", "", *session);
        perm->Open();
        journal = std::make_unique<Table>("QUILLDB", "merge", "", *session);
        journal->SetHost(perm.get());
        journal->Open();  // attached before any transaction begins
    }
    void change(const QString& name) {
        perm->Edit();
        perm->FieldByName("FullName").SetAsString(name);
        perm->Post();
    }
    void entry(const QString& to, const QString& memo = QString()) {
        journal->Append();
        journal->FieldByName("to").SetAsString(to);
        journal->FieldByName("memo").SetAsString(memo);
        journal->Post();
    }
    EngineDir dir;
    std::unique_ptr<Session> session;
    std::unique_ptr<Table> perm;
    std::unique_ptr<Table> journal;
};

QString errorOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const EngineError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

}  // namespace

TEST(TransactionFault, WriteFailureInsideATransactionStoresNothingAndCommitRaises) {
    TwoFiles files;
    // The child works under a file-size limit that the journal entry's 4 MB memo breaks once SQLite
    // spills it from its page cache into merge.db, half-way through the transaction.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int failures = 0;
        auto expect = [&](bool ok, int bit) {
            if (!ok)
                failures |= bit;
        };
        try {
            Transaction transaction(*files.perm);
            files.change("Changed");
            const QString failed = errorOf([&] { files.entry("Big", QString(4 << 20, QLatin1Char('x'))); });
            expect(failed.startsWith("Table merge.db cannot be written:"), 1);
            files.journal->Cancel();
            // Every further write of the group is refused: none may be stored on its own.
            const QString refused = errorOf([&] {
                files.perm->Append();
                files.perm->FieldByName("Who").SetAsString("NEW");
                files.perm->Post();
            });
            expect(refused.contains("earlier change") && refused.contains("PERM.DB"), 2);
            files.perm->Cancel();
            expect(errorOf([&] { files.entry("After"); }).contains("earlier change"), 4);
            files.journal->Cancel();
            expect(errorOf([&] { transaction.Commit(); }).contains("were not stored"), 8);
        } catch (...) {
            failures |= 16;
        }
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "bits: 1 failure not told, 2/4 later write not refused, 8 Commit stored";
    // Neither a lone change nor a lone journal entry.
    EXPECT_EQ(files.dir.column("PERM.DB", "Who", "primaryx"), QStringList({"ADM"}));
    EXPECT_EQ(files.dir.column("PERM.DB", "FullName", "primaryx"), QStringList({"Admin"}));
    EXPECT_TRUE(files.dir.column("merge.db", "to", "second").isEmpty());

    // This process's session goes on working on both files.
    Transaction transaction(*files.perm);
    files.change("Later");
    files.entry("Later");
    transaction.Commit();
    EXPECT_EQ(files.dir.column("PERM.DB", "FullName", "primaryx"), QStringList({"Later"}));
    EXPECT_EQ(files.dir.column("merge.db", "to", "second"), QStringList({"Later"}));
}

TEST(TransactionFault, BrokenRuleAbortsTheGroupUnlessItsNestedPartIsUndone) {
    TwoFiles files;
    {
        // A key violation in the outer transaction itself: nothing more is written, Commit raises.
        Transaction transaction(*files.perm);
        files.entry("First");
        files.perm->Append();
        files.perm->FieldByName("Who").SetAsString("ADM");
        EXPECT_TRUE(errorOf([&] { files.perm->Post(); }).contains("Key violation"));
        files.perm->Cancel();
        EXPECT_TRUE(errorOf([&] { files.entry("Second"); }).contains("earlier change"));
        files.journal->Cancel();
        EXPECT_TRUE(errorOf([&] { transaction.Commit(); }).contains("were not stored"));
    }
    EXPECT_TRUE(files.dir.column("merge.db", "to", "second").isEmpty());
    {
        // The same inside a nested transaction that is rolled back: the outer one stays whole.
        Transaction transaction(*files.perm);
        files.entry("Kept");
        {
            Transaction inner(*files.perm);
            files.perm->Append();
            files.perm->FieldByName("Who").SetAsString("ADM");
            EXPECT_THROW(files.perm->Post(), EngineError);
            files.perm->Cancel();
        }
        files.change("Kept");
        transaction.Commit();
    }
    EXPECT_EQ(files.dir.column("PERM.DB", "FullName", "primaryx"), QStringList({"Kept"}));
    EXPECT_EQ(files.dir.column("merge.db", "to", "second"), QStringList({"Kept"}));
}

TEST(TransactionFault, AttachingInsideATransactionIsRefused) {
    EngineDir dir;
    dir.makeTable("PERM.DB", kUserColumns, {{"ADM", "Admin"}}, "primaryx");
    dir.makeTable("merge.db", kMergeColumns, {}, "second");
    auto session = dir.session({"primaryx", "second"});
    Table perm("QUILLDB", "PERM.DB", "", *session);
    perm.Open();
    Transaction transaction(perm);
    perm.Edit();
    perm.FieldByName("FullName").SetAsString("Changed");
    perm.Post();
    Table late("QUILLDB", "merge", "", *session);
    late.SetHost(&perm);
    EXPECT_EQ(errorOf([&] { late.Open(); }),
              "Table merge.db cannot be opened with table PERM.DB while changes to it wait to be stored; open it "
              "before the changes begin.");
    EXPECT_FALSE(late.Active());
    transaction.Commit();  // the transaction itself is untouched
    EXPECT_EQ(dir.column("PERM.DB", "FullName", "primaryx"), QStringList({"Changed"}));
    late.Open();  // outside a transaction it attaches
    EXPECT_TRUE(late.Active());
}

TEST(TransactionFault, BusyJournalFileNeitherBlocksAPlainPostNorIsBlamedOnTheTable) {
    TwoFiles files;
    SqlFile other(files.dir.file("merge.db"), "second");  // another program writing to the journal
    other.Exec("BEGIN IMMEDIATE");
    // A plain Post begins deferred: it reserves only the file it writes.
    files.change("Plain");
    EXPECT_EQ(files.dir.column("PERM.DB", "FullName", "primaryx"), QStringList({"Plain"}));
    // A transaction reserves every attached file at once; the busy one is named.
    const QString busy = errorOf([&] { Transaction transaction(*files.perm); });
    EXPECT_EQ(busy, "Table merge.db is busy: another user is writing to it. Try again.");
    try {
        Transaction transaction(*files.perm);
    } catch (const EngineError& e) {
        EXPECT_TRUE(e.isBusy());
    }
    other.Exec("COMMIT");
    Transaction transaction(*files.perm);
    files.entry("Free again");
    transaction.Commit();
    EXPECT_EQ(files.dir.column("merge.db", "to", "second"), QStringList({"Free again"}));
}

TEST(EngineMessages, EveryFailureIsToldInWordsNamingTheTable) {
    for (int code = 1; code <= 28; ++code) {
        if (code == SQLITE_ROW - 100 || code == SQLITE_NOTICE || code == SQLITE_WARNING)
            continue;
        SCOPED_TRACE(sqlite3_errstr(code));
        try {
            raiseSqlError(code, nullptr, "USERPREF.DB");
            ADD_FAILURE() << "no error raised";
        } catch (const EngineError& e) {
            EXPECT_TRUE(e.message().contains("USERPREF.DB")) << e.message().toStdString();
            // SQLite's own short phrase ("SQL logic error", "unknown error") is no message for the administrator.
            EXPECT_FALSE(e.message().contains(QString::fromUtf8(sqlite3_errstr(code)), Qt::CaseInsensitive))
                << e.message().toStdString();
            EXPECT_EQ(e.isBusy(), code == SQLITE_BUSY || code == SQLITE_LOCKED);
        }
    }
}
