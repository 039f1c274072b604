// `quillsim create --postgres`: the same sample installation in a schema of a PostgreSQL server, read
// through the engine exactly as its shared-directory twin, and the host commands working on it.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "Schema.h"
#include "TestInstallation.h"
#include "TestServer.h"

using namespace quillsim;

namespace {

// A small installation with a fixed seed and a fixed --now, so two runs of create with these
// arguments are expected to give the same records. The dump comparison below relies on that.
QStringList createArguments(const QString& dir) {
    return {"create", dir, "--users", "5", "--databases", "3", "--contacts", "40", "--events", "60",
            "--journal", "--seed", "7", "--now", "2024-05-14T15:30:00"};
}

}  // namespace

TEST(ServerInstallation, HoldsTheSameTablesAsItsSharedDirectoryTwinAndTheHostCommandsWorkOnIt) {
    TestSchema schema;
    ASSERT_TRUE(schema.ready()) << schema.error().toStdString();
    // quillsim makes the schema itself: the one of the fixture is dropped first.
    ASSERT_TRUE(schema.exec(QStringLiteral("DROP SCHEMA %1").arg(schema.name())));
    QTemporaryDir dir;
    const QString onServer = dir.path() + "/server", onShare = dir.path() + "/share";

    QuillsimRun made = RunQuillsim(createArguments(onServer) +
                                   QStringList{"--postgres", schema.connInfo(), "--schema", schema.name()});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    ASSERT_EQ(RunQuillsim(createArguments(onShare)).exitCode, 0);
    // The server installation's directory holds nothing but tables.ini, and the tables themselves
    // live in the schema.
    EXPECT_EQ(QDir(onServer).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList({"tables.ini"}));
    QFile ini(onServer + "/tables.ini");
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QString config = QString::fromUtf8(ini.readAll());
    EXPECT_TRUE(config.contains("DRIVER=POSTGRES")) << config.toStdString();
    EXPECT_TRUE(config.contains("SCHEMA=" + schema.name())) << config.toStdString();

    for (const TableDef& def : TableDefs()) {
        SCOPED_TRACE(def.fileName.toStdString());
        const QuillsimRun server = RunQuillsim({"dump", onServer, def.fileName});
        const QuillsimRun share = RunQuillsim({"dump", onShare, def.fileName});
        ASSERT_EQ(server.exitCode, 0) << server.err.toStdString();
        // Equal dump text means the same records in the same order, read through the engine from
        // both backends.
        EXPECT_EQ(server.out, share.out);
    }

    // The host side: a login and a logout on the server.
    ASSERT_EQ(RunQuillsim({"login", onServer, "JS", "MAIN", "--machine", "WS-07"}).exitCode, 0);
    // The login's machine name serves as the marker: it appears in USERSON.DB's dump after the
    // login and is gone after the logout.
    EXPECT_TRUE(RunQuillsim({"dump", onServer, "USERSON.DB"}).out.contains("WS-07"));
    ASSERT_EQ(RunQuillsim({"logout", onServer, "JS"}).exitCode, 0);
    EXPECT_FALSE(RunQuillsim({"dump", onServer, "USERSON.DB"}).out.contains("WS-07"));

    // A schema that holds tables already is never filled again; a password in the string is refused.
    const QuillsimRun again =
        RunQuillsim({"create", dir.path() + "/again", "--postgres", schema.connInfo(), "--schema", schema.name()});
    EXPECT_NE(again.exitCode, 0);
    EXPECT_TRUE(again.err.contains("already holds tables")) << again.err.toStdString();
    // The refusal comes before any file is written, so the new directory has no tables.ini.
    EXPECT_FALSE(QFile::exists(dir.path() + "/again/tables.ini"));
    const QuillsimRun secret = RunQuillsim(
        {"create", dir.path() + "/secret", "--postgres", schema.connInfo() + " password=Hidden42", "--schema", "other"});
    EXPECT_NE(secret.exitCode, 0);
    EXPECT_TRUE(secret.err.contains("password")) << secret.err.toStdString();
    // The error must name the problem without echoing the password given in the connection string.
    EXPECT_FALSE(secret.err.contains("Hidden42"));
}

namespace {

// exitCode stays -1 unless set, and -2 stands for any exit that was not normal.
struct CtlResult {
    int exitCode = -1;
    QString out, err;
};

// Runs kelsomctl on an installation and waits at most 120000 ms, killing it on a timeout. The
// output is read only after the wait, and the exit code becomes -2 when the exit status is not
// normal.
CtlResult kelsomctl(const QString& dir, const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(KELSOMCTL_PATH), QStringList{"--program-dir", dir} + arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000))
        process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

}  // namespace

TEST(ServerInstallation, KelsomctlWorksOnItWithoutNetworkControlDirectoryOrPasswords) {
    TestSchema schema;
    ASSERT_TRUE(schema.ready()) << schema.error().toStdString();
    ASSERT_TRUE(schema.exec(QStringLiteral("DROP SCHEMA %1").arg(schema.name())));
    QTemporaryDir dir;
    const QString root = dir.path() + "/server";
    const QuillsimRun made =
        RunQuillsim(createArguments(root) + QStringList{"--postgres", schema.connInfo(), "--schema", schema.name()});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    const QString s = schema.name();

    // Listing users needs only the program directory, and the sample's administrator must appear
    // by name.
    CtlResult users = kelsomctl(root, {"users", "list"});
    ASSERT_EQ(users.exitCode, 0) << users.err.toStdString();
    EXPECT_TRUE(users.out.contains("Office Administrator"));

    // The sweep adds the missing records, each with its journal entry, in the server's transactions.
    const CtlResult sweep = kelsomctl(root, {"sweep"});
    ASSERT_EQ(sweep.exitCode, 0) << sweep.err.toStdString();
    // count(*) comes back as text, so a merge table that is no longer empty after the sweep shows
    // as anything but "0".
    EXPECT_NE(schema.column(QStringLiteral("SELECT count(*) FROM %1.merge").arg(s)), QStringList({"0"}));
    // No PERM row may name a user that USERPREF lacks. The mixed-case column names are quoted
    // because PostgreSQL folds unquoted names to lower case.
    EXPECT_EQ(schema.column(QStringLiteral("SELECT count(*) FROM %1.perm p WHERE NOT EXISTS (SELECT 1 FROM "
                                           "%1.userpref u WHERE u.\"Who\" = p.\"Who\")")
                                .arg(s)),
              QStringList({"0"}));  // no orphans left

    // The backup copies the user tables into backup1 or backup2 of the same database.
    const CtlResult backup = kelsomctl(root, {"backup"});
    ASSERT_EQ(backup.exitCode, 0) << backup.err.toStdString() << backup.out.toStdString();
    const QStringList copies = schema.column(
        QStringLiteral("SELECT n.nspname || '.' || c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = "
                       "c.relnamespace WHERE n.nspname IN ('backup1', 'backup2') AND c.relkind = 'r' ORDER BY 1"));
    // The three user tables must sit in exactly one of the two backup schemas. ORDER BY 1 sorts by
    // schema name first.
    ASSERT_EQ(copies.size(), 3) << copies.join(", ").toStdString();
    // section('.', 0, 0) keeps the part before the first dot, so backup1.userdb gives backup1.
    const QString folder = copies.first().section('.', 0, 0);
    EXPECT_EQ(schema.column(QStringLiteral("SELECT count(*) FROM %1.userdb").arg(folder)),
              schema.column(QStringLiteral("SELECT count(*) FROM %1.userdb").arg(s)));
    // The backup schemas lie outside the test's own schema, so they are dropped here by hand, and
    // IF EXISTS covers whichever of the two was never made.
    schema.exec(QStringLiteral("DROP SCHEMA IF EXISTS backup1 CASCADE; DROP SCHEMA IF EXISTS backup2 CASCADE"));
}
