// The quillsim executable: what it makes and how it refuses bad arguments.

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "Installation.h"
#include "TableFiles.h"
#include "TestInstallation.h"

// Runs the real executable with fixed counts, a seed and a fixed moment, then opens the table
// files directly with the primary password taken from the password file. The merge.db file exists
// because --journal was passed.
TEST(QuillsimCommand, CreateMakesAnInstallation) {
    QTemporaryDir dir;
    const QString root = dir.path() + "/office";
    const QStringList options{"--users",   "4",      "--databases", "1",     "--contacts",         "7", "--events", "9",
                              "--journal", "--seed", "99",          "--now", "2024-05-14T15:30:00"};
    // The command and target directory come first, followed by the shared options, so both runs
    // below get identical options.
    const QuillsimRun run = RunQuillsim(QStringList{"create", root} + options);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith("created ")) << run.out.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();

    const auto paths = quillsim::InstallationPaths::of(root);
    const auto passwords = tables::ReadPasswordSettings(paths.passwordFile);
    ASSERT_TRUE(passwords.ok());
    tables::SqlFile users(paths.tablePath("USERPREF.DB"), passwords.primary);
    EXPECT_EQ(rowsOf(users, "USERPREF").size(), 4);
    tables::SqlFile contacts(paths.tablePath("CONTACT.DB"), passwords.primary);
    EXPECT_EQ(rowsOf(contacts, "CONTACT").size(), 7);
    EXPECT_TRUE(QFile::exists(paths.tablePath("merge.db")));

    // The same seed and moment make the same records (seen through the engine).
    const QString again = dir.path() + "/again";
    ASSERT_EQ(RunQuillsim(QStringList{"create", again} + options).exitCode, 0);
    for (const char* table : {"CONTACT.DB", "EVENT.DB", "USERDB.DB", "USERSON.DB"}) {
        SCOPED_TRACE(table);
        const QuillsimRun first = RunQuillsim({"dump", root, table});
        EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
        EXPECT_EQ(first.out, RunQuillsim({"dump", again, table}).out);
    }
}

// Every refusal goes to stderr prefixed "quillsim: ". Usage errors exit with 2 and print the usage
// text, while refusals found only after looking at the target exit with 1.
TEST(QuillsimCommand, BadArgumentsGiveAMessageAndAnExitCode) {
    QTemporaryDir dir;
    const QString made = dir.path() + "/made";
    // A real installation, so "create" on it reaches the "already holds" check and "dump" on it
    // reaches the argument count check.
    ASSERT_EQ(RunQuillsim({"create", made, "--contacts", "2", "--events", "2"}).exitCode, 0);
    const QString fresh = dir.path() + "/fresh";
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {{}, 2, "No command"},
        {{"frobnicate", made}, 2, "Unknown command"},
        {{"create"}, 2, "takes 1 argument"},
        {{"create", fresh, "extra"}, 2, "takes 1 argument"},
        {{"create", fresh, "--users"}, 2, "--users needs a value"},
        {{"create", fresh, "--users", "many"}, 2, "--users needs a whole number"},
        {{"create", fresh, "--users", "-3"}, 2, "--users needs a whole number"},
        {{"create", fresh, "--contacts", "99999999999"}, 2, "--contacts needs a whole number"},
        {{"create", fresh, "--colour", "red"}, 2, "does not take the option --colour"},
        {{"create", ""}, 2, "empty argument"},
        {{"create", fresh, "--now", "tomorrow"}, 2, "--now needs a moment"},
        {{"create", made}, 1, "already holds"},
        {{"dump", made}, 2, "takes 2 arguments"},
        {{"dump", dir.path() + "/nowhere", "USERPREF.DB"}, 1, "is not an installation"},
        {{"hold", made, "CONTACT.DB", "--seconds", "soon"}, 2, "--seconds needs a whole number"},
        {{"login", made, "JS"}, 2, "takes 3 arguments"},
        {{"logout"}, 2, "takes 2 arguments"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const QuillsimRun run = RunQuillsim(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith("quillsim: ")) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        // Only usage errors (exit code 2) must print the usage line; the refusals with exit code 1
        // are not checked for it.
        if (c.exitCode == 2) {
            EXPECT_TRUE(run.err.contains("usage: quillsim create DIR"));
        }
    }
    // No refused command may leave the fresh directory behind, not even one refused after reading
    // its path.
    EXPECT_FALSE(QFile::exists(fresh));
}
