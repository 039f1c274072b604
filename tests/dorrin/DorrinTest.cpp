// Dorrin: what it hands to the desktop's "open" command or starts itself, and the real program run
// from a shell with a fake xdg-open on PATH: the first argument only, quoted or not, exit code 0, no
// output and an end after half a second, also when opening fails.

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "Launcher.h"

namespace {

struct Started {
    QString program;
    QStringList arguments;
};

// openItem gets a starter that records each call as the program followed by its arguments and then
// returns false. Even with that result, a program is expected to be started once and alone, with
// no later try through xdg-open.
TEST(DorrinOpenItem, ProgramsStartThemselvesEverythingElseGoesToXdgOpenAsOneArgument) {
    QTemporaryDir dir;
    const QString document = dir.filePath("notes with blanks.txt");
    const QString program = dir.filePath("tool");
    // The execute bit on every file, as a share mounted with mode 755 gives it: only a program by
    // its content, and not a document by its name, is started.
    const QString shellScript = dir.filePath("backup.sh");
    const QString executablePdf = dir.filePath("report.pdf");
    const QString executableText = dir.filePath("todo.txt");
    const QString executableData = dir.filePath("figures");
    const QString elf = dir.filePath("true copy");
    // Each of these files begins with a shebang line, the plain document included. In the cases
    // below, only the execute bit and the name tell the document, the scripts and the executable
    // documents apart.
    for (const QString& path : {document, program, shellScript, executablePdf, executableText}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
    }
    {
        QFile file(executableData);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("1;2;3\n");
    }
    // A real ELF binary with a blank in its name, expected to be started as a program because of
    // its content.
    ASSERT_TRUE(QFile::copy("/bin/true", elf));
    for (const QString& path : {program, shellScript, executablePdf, executableText, executableData, elf})
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);

    struct Case {
        const char* name;
        QString item;
        QList<QStringList> started;  // program, then arguments
    };
    // The file "--help" created below exists, so it reaches xdg-open as its absolute path and
    // cannot be read as an option. "--manual" is no file and passes unchanged. Shell characters
    // stay one argument, and an empty item starts nothing.
    const QList<Case> cases{
        {"document", document, {{"xdg-open", document}}},
        {"address", "https://example.org/a b?c=1;d", {{"xdg-open", "https://example.org/a b?c=1;d"}}},
        {"shell characters stay one argument", "$(touch x); rm -rf ~", {{"xdg-open", "$(touch x); rm -rf ~"}}},
        {"executable program", program, {{program}}},
        {"executable shell script", shellScript, {{shellScript}}},
        {"executable ELF program", elf, {{elf}}},
        {"document with the execute bit, a script inside", executablePdf, {{"xdg-open", executablePdf}}},
        {"text with the execute bit", executableText, {{"xdg-open", executableText}}},
        {"data with the execute bit, no program inside", executableData, {{"xdg-open", executableData}}},
        {"folder", dir.path(), {{"xdg-open", dir.path()}}},
        {"file named like an option", "--help", {{"xdg-open", dir.filePath("--help")}}},
        {"no such file named like an option", "--manual", {{"xdg-open", "--manual"}}},
        {"nothing", "", {}},
    };
    const QString previous = QDir::currentPath();
    // Relative items such as "--help" are resolved against the working directory, so it is set to
    // the test folder here and put back after the loop.
    QDir::setCurrent(dir.path());
    QFile option(dir.filePath("--help"));
    ASSERT_TRUE(option.open(QIODevice::WriteOnly));
    option.close();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QStringList> started;
        dorrin::openItem(c.item, [&](const QString& p, const QStringList& args) {
            started.append(QStringList{p} + args);
            return false;
        });
        EXPECT_EQ(started, c.started);
    }
    QDir::setCurrent(previous);
}

// Runs Dorrin from /bin/sh with the given command line (Dorrin is "$DORRIN"), in dir, with PATH
// holding only binDir and the system's folders when withSystemPath.
struct DorrinRun {
    int exitCode = -1;
    QByteArray output;
    qint64 elapsedMs = 0;
};
// DORRIN_PATH is given at build time, and DORRIN_TEST_LOG tells the fake xdg-open where to write.
// Merged channels make output hold both standard output and standard error. Closing the write
// channel gives Dorrin an empty standard input.
DorrinRun runDorrin(const QString& dir, const QString& binDir, const QString& commandLine, bool withSystemPath = true) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DORRIN", DORRIN_PATH);
    env.insert("PATH", withSystemPath ? binDir + ":/usr/bin:/bin" : binDir);
    env.insert("DORRIN_TEST_LOG", dir + "/opened.log");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    process.start("/bin/sh", {"-c", commandLine});
    process.closeWriteChannel();
    DorrinRun run;
    // After 20 s the run is given up, leaving exitCode at -1 and elapsedMs at 0, which fail the
    // callers' checks. A crash is reported as -2.
    if (!process.waitForFinished(20000))
        return run;
    run.elapsedMs = clock.elapsed();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.output = process.readAll();
    return run;
}

// Prepends the shebang line and sets the owner's execute bit after closing, so both a PATH lookup
// and a direct start find a runnable script.
void writeScript(const QString& path, const QByteArray& body) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    file.close();
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
}

QStringList openedItems(const QString& dir) {
    QFile log(dir + "/opened.log");
    // The opener is started detached: give it a moment to write.
    (void)QTest::qWaitFor([&] { return log.exists() && log.size() > 0; }, 5000);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // SkipEmptyParts drops the empty piece after the final newline. A missing log yields an empty
    // list.
    return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The fake opener writes each argument it receives on its own line, so the log shows exactly what
// Dorrin passed on: the first argument as the shell split it.
TEST(Dorrin, OpensTheFirstArgumentAsTheShellDeliversItAndEndsQuietly) {
    struct Case {
        const char* name;
        QString commandLine;
        QStringList opened;  // what the fake xdg-open was given, one argument a line
    };
    const QList<Case> cases{
        {"quoted path with blanks opens whole", R"("$DORRIN" "my report.txt")", {"my report.txt"}},
        {"unquoted, only the first word", R"("$DORRIN" my report.txt)", {"my"}},
        {"a second argument has no effect", R"("$DORRIN" "first.txt" "--second")", {"first.txt"}},
        {"an address", R"("$DORRIN" "https://example.org/?q=a&b")", {"https://example.org/?q=a&b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("bin"));
        writeScript(dir.filePath("bin/xdg-open"),
                    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$DORRIN_TEST_LOG\"\n");
        const DorrinRun run = runDorrin(dir.path(), dir.filePath("bin"), c.commandLine);
        // Dorrin takes at least 500 ms, ends with exit code 0 and prints nothing.
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, QByteArray());
        EXPECT_GE(run.elapsedMs, 500);
        EXPECT_EQ(openedItems(dir.path()), c.opened);
    }
}

TEST(Dorrin, StartsAProgramItselfAndEndsWithoutAnArgumentToo) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("bin"));
    writeScript(dir.filePath("bin/xdg-open"), "echo xdg-open > \"$DORRIN_TEST_LOG\"\n");
    writeScript(dir.filePath("my tool"), "echo \"tool $#\" > \"$DORRIN_TEST_LOG\"\n");
    // "extra" is given to Dorrin, yet the script reports "tool 0": the program is started with no
    // arguments.
    DorrinRun run = runDorrin(dir.path(), dir.filePath("bin"), R"("$DORRIN" "./my tool" extra)");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, QByteArray());
    EXPECT_EQ(openedItems(dir.path()), QStringList({"tool 0"}));

    // The old log is removed so the check below sees only what the run without an argument opens.
    // The 200 ms wait leaves time for a detached opener, which must not appear.
    QFile::remove(dir.filePath("opened.log"));
    run = runDorrin(dir.path(), dir.filePath("bin"), R"("$DORRIN")");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, QByteArray());
    EXPECT_GE(run.elapsedMs, 500);
    QTest::qWait(200);
    EXPECT_FALSE(QFile::exists(dir.filePath("opened.log"))) << "nothing opened";
}

// A document on a share that gives every file the execute bit, holding a script: it is opened, not run.
TEST(Dorrin, OpensAnExecutableDocumentInsteadOfRunningIt) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("bin"));
    writeScript(dir.filePath("bin/xdg-open"), "printf '%s\\n' \"$1\" > \"$DORRIN_TEST_LOG\"\n");
    // If it were run, the script would create "ran" next to itself. The log instead shows the name
    // as given, relative to the working directory.
    writeScript(dir.filePath("report.pdf"), "touch \"$(dirname \"$0\")/ran\"\n");
    const DorrinRun run = runDorrin(dir.path(), dir.filePath("bin"), R"("$DORRIN" "report.pdf")");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(openedItems(dir.path()), QStringList({"report.pdf"}));
    EXPECT_FALSE(QFile::exists(dir.filePath("ran"))) << "the document was run";
}

TEST(Dorrin, EndsWithExitCodeZeroAndNoOutputWhenOpeningFails) {
    struct Case {
        const char* name;
        QByteArray opener;  // the fake xdg-open's script; empty: there is none on PATH
    };
    // With withSystemPath false, PATH holds only the test's bin folder, so the empty case has no
    // xdg-open anywhere. The failing script still runs because its shebang is an absolute path and
    // echo is a shell builtin.
    const QList<Case> cases{
        {"no opener at all", ""},
        {"opener that fails loudly", "echo 'xdg-open: no method available' >&2; echo out; exit 3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("bin"));
        if (!c.opener.isEmpty())
            writeScript(dir.filePath("bin/xdg-open"), c.opener);
        const DorrinRun run = runDorrin(dir.path(), dir.filePath("bin"), R"("$DORRIN" "no such file.txt")", false);
        // Even when the opener writes to both channels and exits with 3, Dorrin's merged output
        // stays empty and its exit code stays 0. The upper bound shows that it ends well before
        // runDorrin's 20 s limit.
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, QByteArray());
        EXPECT_GE(run.elapsedMs, 500);
        EXPECT_LT(run.elapsedMs, 10000);
    }
}

}  // namespace
