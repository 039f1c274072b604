// Storing a user that fails for a reason outside the record itself: the administrator is told what
// failed (the change journal, the data directory, the user table) and why, and nothing is stored.
//
// File rights do not stop root, and the tests run as root here, so each case runs the store in a child
// process that has given up root for the unprivileged user "nobody", on an installation opened to that
// user except for the one file or directory the case takes away.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include "Installation.h"
#include "UsersTestSupport.h"
#include "common/Journal.h"
#include "tables/Session.h"
#include "tables/Table.h"
#include "users/UserRecords.h"

namespace {

using users::StoreResult;

// Everything of the installation open to every user, the password settings owned by the user (they
// are refused when others may read them).
void openToUser(const TestInstallation& inst, uid_t uid, gid_t gid) {
    ASSERT_EQ(::chmod(QFile::encodeName(inst.dir.path()).constData(), 0777), 0);
    QDirIterator it(inst.root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    ASSERT_EQ(::chmod(QFile::encodeName(inst.root).constData(), 0777), 0);
    while (it.hasNext()) {
        const QString path = it.next();
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), QFileInfo(path).isDir() ? 0777 : 0666), 0);
    }
    const QByteArray passwords = QFile::encodeName(inst.paths.passwordFile);
    ASSERT_EQ(::chown(passwords.constData(), uid, gid), 0);
    ASSERT_EQ(::chmod(passwords.constData(), 0600), 0);
}

// In the child, as the user: adds the user NB, then modifies JS, each as the user dialog does, and
// writes one line per attempt: the status, the dialog's text, the cause.
[[noreturn]] void storeAsUser(const QString& root, const QString& report, uid_t uid, gid_t gid) {
    QStringList lines;
    if (::setgid(gid) != 0 || ::setuid(uid) != 0)
        ::_exit(3);
    try {
        tables::Session session;
        quillsim::OpenSession(root, session);
        ResetJournalState();
        SetJournalWarningHandler([&](const QString& text) { lines << "warning: " + text; });
        DecideJournalActive(session);
        tables::Table users("QUILLDB", "USERPREF.DB", "", session);
        users.Open();
        for (bool adding : {true, false}) {
            if (adding) {
                users::prepareNewUser(users);
                users.FieldByName("Who").SetAsString("NB");
                users.FieldByName("Fullname").SetAsString("Nobody");
            } else {
                if (!users.FindKey({"JS"}))
                    ::_exit(4);
                users.Edit();
                users.FieldByName("Fullname").SetAsString("Renamed");
            }
            const StoreResult result = users::storeUser(users);
            lines << QStringLiteral("%1|%2|%3|%4")
                         .arg(adding ? "add" : "modify")
                         .arg(int(result.status))
                         .arg(users::storeProblemText(result, !adding), result.error)
                         .replace('\n', ' ');
            users.Cancel();
        }
    } catch (const std::exception& e) {
        lines << QStringLiteral("error: ") + QString::fromLocal8Bit(e.what());
    }
    QFile out(report);
    if (out.open(QIODevice::WriteOnly))
        out.write(lines.join('\n').toUtf8());
    out.close();
    ::_exit(0);
}

using StoreFailure = WindowTest;

TEST_F(StoreFailure, SaysWhatFailedAndWhy) {
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    struct Case {
        const char* name;
        const char* takeAway;  // relative to the data directory; "." is the directory itself
        mode_t mode;
        StoreResult::Status status;
        const char* addText;     // the start of the text shown when adding
        const char* modifyText;  // ... when modifying
        const char* cause;       // in the text or the detail of both
    };
    const Case cases[] = {
        {"read-only journal", "merge.db", 0444, StoreResult::JournalFailed,
         "The user was not stored, because the change could not be recorded in the change journal: ",
         "The user was not stored, because the change could not be recorded in the change journal: ",
         "merge.db cannot be written to (Permission denied)"},
        {"data directory where no file can be made", ".", 0555, StoreResult::DirectoryFailed,
         "The user was not stored: No file can be made in the data directory",
         "The user was not stored: No file can be made in the data directory", "(Permission denied)"},
        {"read-only user table", "USERPREF.DB", 0444, StoreResult::WriteFailed,
         "Try a different WHO value.  The user id is in use by somebody else.",
         "The user could not be stored: ", "USERPREF.DB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestInstallation inst(withJournal());
        const QString before = userRecord(inst.session, "JS").value("fullname").toString();
        openToUser(inst, nobody->pw_uid, nobody->pw_gid);
        const QString target = QDir(inst.dataDir).filePath(c.takeAway);
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), c.mode), 0);
        const QString report = inst.root + "/report.txt";

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            storeAsUser(inst.root, report, nobody->pw_uid, nobody->pw_gid);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the store ended the process";
        ASSERT_EQ(WEXITSTATUS(status), 0);
        ::chmod(QFile::encodeName(target).constData(), 0777);

        QFile in(report);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(in.readAll()).split('\n');
        ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
        for (int i = 0; i < 2; ++i) {
            const QStringList parts = lines[i].split('|');
            ASSERT_EQ(parts.size(), 4) << lines[i].toStdString();
            SCOPED_TRACE(parts[0].toStdString());
            EXPECT_EQ(parts[1].toInt(), int(c.status)) << lines[i].toStdString();
            EXPECT_TRUE(parts[2].startsWith(i == 0 ? c.addText : c.modifyText)) << lines[i].toStdString();
            EXPECT_TRUE((parts[2] + parts[3]).contains(c.cause)) << lines[i].toStdString();
        }
        // Nothing stored, nothing journaled.
        EXPECT_TRUE(userRecord(inst.session, "NB").isEmpty());
        EXPECT_EQ(userRecord(inst.session, "JS").value("fullname").toString(), before);
        EXPECT_TRUE(journalEntries(inst.session).isEmpty());
    }
}

// A damaged journal: the journal warns once that it cannot be opened and switches itself off for the
// run (the add-on's installation must repair it); the user is then stored without an entry, and no
// message blames the user ID.
TEST_F(StoreFailure, DamagedJournalIsNamedAndTheUserIsStored) {
    TestInstallation inst(withJournal());
    QFile journal(inst.tablePath("merge.db"));
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.write(QByteArray(4096, '\x5a'));
    journal.close();
    QStringList warnings;
    SetJournalWarningHandler([&](const QString& text) { warnings << text; });
    ASSERT_TRUE(DecideJournalActive(inst.session));
    tables::Table users("QUILLDB", "USERPREF.DB", "", inst.session);
    users.Open();
    users::prepareNewUser(users);
    users.FieldByName("Who").SetAsString("DJ");
    const StoreResult result = users::storeUser(users);
    SetJournalWarningHandler(nullptr);
    EXPECT_EQ(result.status, StoreResult::Stored) << result.error.toStdString();
    EXPECT_EQ(warnings, QStringList{"preparetable() unable to open the merge.db, Either merge.db requires repair or "
                                    "re-install of Twinfold"});
    EXPECT_FALSE(JournalActive());
    EXPECT_FALSE(userRecord(inst.session, "DJ").isEmpty());
}

}  // namespace
