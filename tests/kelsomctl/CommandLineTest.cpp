// kelsomctl's command line: the program's and each command's --help, bad command lines (exit code
// 2, nothing written), the output formats on the user list, a missing network control directory, and
// the configuration of a program installed among others (in a bin directory that holds none).

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "KelsomctlSupport.h"

namespace {

using CommandLine = OnBothBackends<KelsomctlTest>;
using CommandLineFiles = KelsomctlTest;

const QStringList kCommands{"users list", "users add", "users modify", "users delete", "sweep", "backup"};

// Runs with an empty program directory, so the help must come out before any installation is
// looked for. Each command in kCommands must appear padded by two spaces before and one after, as
// an entry of the command list rather than inside another word.
TEST_F(CommandLineFiles, HelpForTheProgramAndEveryCommand) {
    const CtlRun program = runKelsomctl(QString(), {"--help"});
    EXPECT_EQ(program.exitCode, 0) << program.err.toStdString();
    for (const QString& command : kCommands)
        EXPECT_TRUE(program.out.contains("  " + command + " ")) << command.toStdString();
    // The program help must also carry the section that explains the exit codes the other tests
    // check (0, 2, 3, 4, 5).
    EXPECT_TRUE(program.out.contains("Exit codes:"));

    struct Case {
        QString command;
        QString usage;
        QStringList options;
    };
    // For each command the usage line must begin the output exactly, while the options only need
    // to appear somewhere in it, so their order and the layout of their descriptions may change
    // freely.
    const QList<Case> cases{
        {"users list", "Usage: kelsomctl users list [options]\n", {"--format"}},
        {"users add", "Usage: kelsomctl users add [options] ID\n", {"--name <NAME>", "--supervisor", "--no-password"}},
        {"users modify",
         "Usage: kelsomctl users modify [options] ID\n",
         {"--name <NAME>", "--password", "--clear-password"}},
        {"users delete", "Usage: kelsomctl users delete [options] ID\n", {"--yes"}},
        {"sweep", "Usage: kelsomctl sweep [options]\n", {"--program-dir <DIR>"}},
        {"backup", "Usage: kelsomctl backup [options]\n", {"--program-dir <DIR>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        // No installation is needed for help: the program directory is not even looked at.
        const CtlRun help = runKelsomctl(QString(), c.command.split(' ') + QStringList{"--help"});
        EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
        EXPECT_TRUE(help.out.startsWith(c.usage)) << help.out.toStdString();
        for (const QString& option : c.options) EXPECT_TRUE(help.out.contains(option)) << option.toStdString();
    }
    // A group name alone with --help lists its commands and exits 0. The bare "users" without
    // --help is a bad command line with exit 2, as the next test checks.
    const CtlRun group = runKelsomctl(QString(), {"users", "--help"});
    EXPECT_EQ(group.exitCode, 0);
    EXPECT_TRUE(group.out.contains("users delete"));
}

// KELSOM_VERSION is a string macro pasted into the literal when the test is compiled, so the
// expected text always matches the version the build was given. Standard error must stay empty.
TEST_F(CommandLineFiles, VersionIsTheProjectVersion) {
    // Before or after a command, no installation needed.
    for (const QStringList& arguments : {QStringList{"--version"}, QStringList{"users", "list", "--version"}}) {
        const CtlRun run = runKelsomctl(QString(), arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, QStringLiteral("kelsomctl " KELSOM_VERSION "\n"));
        EXPECT_EQ(run.err, "");
    }
}

// A snapshot of the user maintenance tables is taken once and compared after all cases. Every
// refusal must leave them unchanged, as well as exiting with 2, prefixing its message with the
// program name and writing nothing to standard output.
TEST_F(CommandLineFiles, BadCommandLinesExitWithTwoAndWriteNothing) {
    TestInstallation inst(twinOffice());
    const Snapshot before = snapshot(inst.session, userMaintenanceTables());
    struct Case {
        QStringList arguments;
        QString errorPart;
    };
    // The two perm set cases show that a setting named twice counts as one name even when the
    // spellings differ: "Access" and "access" differ only in case, and "SuperUser" is matched with
    // its long label.
    const QList<Case> cases{
        {{}, "kelsomctl: no command given\n"},
        {{"frobnicate"}, "kelsomctl: unknown command 'frobnicate'\n"},
        {{"users"}, "kelsomctl: 'users' needs one of its commands\n"},
        {{"users", "lst"}, "kelsomctl: unknown command 'lst' for 'users'\n"},
        {{"users", "rename", "JS"}, "kelsomctl: unknown command 'rename' for 'users'\n"},
        {{"users", "list", "--bogus"}, "Unknown option 'bogus'"},
        {{"users", "list", "JS"}, "users list takes no arguments"},
        {{"users", "add", "--name", "Ann"}, "users add takes the arguments ID"},
        {{"users", "add", "AB"}, "users add needs the full name: --name NAME."},
        {{"users", "add", "AB", "--name"}, "Missing value after '--name'"},
        {{"--format", "xml", "users", "list"}, "Unknown output format \"xml\""},
        {{"users", "modify", "JS", "--password", "--clear-password"}, "not both"},
        {{"users", "delete", "JS"}, "needs --yes when standard input is not a terminal"},
        {{"sweep", "--program-dir", "/nonexistent/kelsom"}, "does not exist"},
        {{"--format", "json", "--format", "tsv", "users", "list"}, "--format is given more than once"},
        {{"users", "modify", "JS", "--name", "A", "--name", "B"}, "--name is given more than once"},
        {{"perm", "set", "JS", "--db", "MAIN", "Access=true", "access=false"}, "is named more than once"},
        {{"perm", "set", "JS", "--system", "SuperUser=true", "Yes, supervisor overrides all permission settings=true"},
         "is named more than once"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CtlRun run = runKelsomctl(inst.root, c.arguments);
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith("kelsomctl: ")) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.errorPart)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
    EXPECT_EQ(snapshot(inst.session, userMaintenanceTables()), before);
}

// The expected output is built from the table itself, so the test holds whatever users twinOffice
// creates. The rows come back with lowercase keys. A missing SuperUser gives an invalid QVariant:
// an empty cell in text and TSV, and null in JSON.
TEST_P(CommandLine, UserListInAllThreeFormats) {
    TestInstallation inst(twinOffice(), backend());
    // A user without a SuperUser value (an empty cell, an empty field, null) whose name holds a tab
    // and quotes (a space in the aligned text, escaped in TSV and JSON).
    insertRecord(inst.session, "USERPREF.DB", {{"Who", "ZX"}, {"FullName", "Tab\there \"q\""}});
    QList<QStringList> cells{{"Who", "Full Name", "Supervisor?"}};
    QStringList tsv{"who\tfullName\tsupervisor"};
    QStringList json;
    for (const QVariantMap& user : readTable(inst.session, "USERPREF.DB")) {
        const QString who = user.value("who").toString();
        const QString name = user.value("fullname").toString();
        const QVariant super = user.value("superuser");
        const QString logical = super.isValid() ? (super.toBool() ? "true" : "false") : QString();
        cells.append(
            {who, QString(name).replace('\t', ' '), super.isValid() ? (super.toBool() ? "yes" : "no") : QString()});
        // In TSV a tab inside a value becomes the two characters backslash and t, while quotes
        // stay as they are. JSON escapes both. The aligned text turns the tab into a space so the
        // columns stay straight.
        tsv << who + "\t" + QString(name).replace("\t", "\\t") + "\t" + logical;
        json << QString("{\"who\":\"%1\",\"fullName\":\"%2\",\"supervisor\":%3}")
                    .arg(who, QString(name).replace("\t", "\\t").replace("\"", "\\\""),
                         logical.isEmpty() ? "null" : logical);
    }
    // Each column is as wide as its longest cell, header included. For example, "Full Name" is 9
    // characters but "Tab here "q"" is 12, so that column is 12 wide plus a two-space gap. The
    // last column is not padded, so lines carry no trailing spaces.
    int whoWidth = 0, nameWidth = 0;
    for (const QStringList& row : cells) {
        whoWidth = std::max(whoWidth, int(row[0].size()));
        nameWidth = std::max(nameWidth, int(row[1].size()));
    }
    QStringList text;
    for (const QStringList& row : cells)
        text << row[0].leftJustified(whoWidth) + "  " + row[1].leftJustified(nameWidth) + "  " + row[2];
    // The twin office has three users, and ZX makes four. A different count means the fixture
    // changed and the expected lines would test something else.
    ASSERT_EQ(json.size(), 4);

    struct Case {
        QStringList format;
        QStringList expected;
    };
    // No --format at all must give the same output as --format text. "json" is a single line
    // holding the array, and "jsonl" puts one object on each line.
    const QList<Case> cases{{{}, text},
                            {{"--format", "text"}, text},
                            {{"--format", "tsv"}, tsv},
                            {{"--format", "json"}, {"[" + json.join(',') + "]"}},
                            {{"--format", "jsonl"}, json}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.join(' ').toStdString());
        const CtlRun run = runKelsomctl(inst.root, c.format + QStringList{"users", "list"});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.err, "");
        QStringList lines = run.out.split('\n');
        // Splitting text that ends in a line feed leaves an empty last element. Taking it off both
        // checks the final line feed and lets the remaining lines be compared directly.
        ASSERT_EQ(lines.takeLast(), "") << "every line ends with a line feed";
        EXPECT_EQ(lines, c.expected);
    }
}

// Exit code 4 is given when the installation cannot be used, as opposed to 2 for a bad command
// line.
TEST_F(CommandLineFiles, WithoutARecordedNetworkControlDirectoryNothingIsOpened) {
    TestInstallation inst(twinOffice());
    QFile::remove(inst.root + "/NETDIR.INI");
    const CtlRun run = runKelsomctl(inst.root, {"users", "list"});
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_TRUE(run.err.startsWith("kelsomctl: The shared network control directory has not been initialized."))
        << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
}

TEST_F(CommandLineFiles, TheProgramDirectoryComesFromTheOptionOrTheEnvironment) {
    TestInstallation inst(twinOffice());
    // Named by the environment variable alone.
    const CtlRun byEnvironment =
        runKelsomctlWithEnvironment({"--format", "tsv", "users", "list"}, "KELSOM_PROGRAM_DIR", inst.root);
    EXPECT_EQ(byEnvironment.exitCode, 0) << byEnvironment.err.toStdString();
    EXPECT_TRUE(byEnvironment.out.startsWith("who\tfullName\tsupervisor\nADM\t")) << byEnvironment.out.toStdString();
    // The option wins over the variable.
    const CtlRun byOption = runKelsomctlWithEnvironment(
        {"--program-dir", inst.root, "--format", "tsv", "users", "list"}, "KELSOM_PROGRAM_DIR", "/nonexistent/kelsom");
    EXPECT_EQ(byOption.exitCode, 0) << byOption.err.toStdString();
    EXPECT_EQ(byOption.out, byEnvironment.out);
    // A nonexistent directory named only by the variable counts as a bad command line, exit 2. The
    // message names the variable so the user can see where the path came from.
    const CtlRun missing =
        runKelsomctlWithEnvironment({"users", "list"}, "KELSOM_PROGRAM_DIR", "/nonexistent/kelsom");
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.contains("/nonexistent/kelsom (from KELSOM_PROGRAM_DIR) does not exist"))
        << missing.err.toStdString();

    // Neither: kelsomctl's own directory, which holds no installation; the message says how to name one.
    const CtlRun own = runKelsomctlWithEnvironment({"users", "list"}, "KELSOM_PROGRAM_DIR", QString());
    // With no directory named, the failure is a missing installation, exit 4, not a bad argument.
    // The message must mention both ways of naming one.
    EXPECT_EQ(own.exitCode, 4);
    EXPECT_TRUE(own.err.contains("--program-dir DIR")) << own.err.toStdString();
    EXPECT_TRUE(own.err.contains("KELSOM_PROGRAM_DIR")) << own.err.toStdString();
    // trimmed drops the final line feed, so the split yields no empty last line. That lets every
    // line be held to the prefix.
    for (const QString& line : own.err.trimmed().split('\n')) EXPECT_TRUE(line.startsWith("kelsomctl: "));
}

// Every command's JSON is one document, an array of objects or one object, whose field names follow
// the documented rule (lowerCamelCase); JSON lines are one object per line with the same objects.
TEST_F(CommandLineFiles, JsonIsOneDocumentAndFieldNamesFollowOneRule) {
    TestInstallation inst(twinOffice());
    struct Case {
        QStringList arguments;
        bool one;  // one object rather than an array
    };
    const QList<Case> cases{
        {{"users", "list"}, false},
        {{"perm", "show", "JS", "--db", "MAIN"}, false},
        {{"force-status"}, true},
        {{"whoson"}, false},
        {{"replace", "--from", "JS", "--to", "MKT", "--contacts", "--done", "--dry-run"}, false},
        {{"copy-settings", "--from", "ADM", "--to", "JS", "--groups", "all", "--dry-run"}, false},
        {{"sweep"}, false},
        {{"backup"}, true},
        {{"perm", "copy", "JS", "--db", "MAIN", "--to-all-databases"}, true},
        {{"users", "modify", "JS", "--name", "Jo Smith"}, true},
    };
    // Keys must begin with a lowercase letter and hold letters only, so underscores, digits and
    // dashes all fail.
    const QRegularExpression rule("^[a-z][a-zA-Z]*$");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CtlRun json = runKelsomctl(inst.root, QStringList{"--format", "json"} + c.arguments);
        ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(json.out.toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << json.out.toStdString();
        EXPECT_EQ(document.isObject(), c.one);
        EXPECT_EQ(document.isArray(), !c.one);
        // A single object is wrapped in an array, so that one key check serves both shapes. The
        // count also feeds the comparison with the JSON lines run.
        QJsonArray objects = c.one ? QJsonArray{document.object()} : document.array();
        for (const QJsonValue& object : objects)
            for (const QString& key : object.toObject().keys())
                EXPECT_TRUE(rule.match(key).hasMatch()) << key.toStdString();

        const CtlRun lines = runKelsomctl(inst.root, QStringList{"--format", "jsonl"} + c.arguments);
        ASSERT_EQ(lines.exitCode, 0) << lines.err.toStdString();
        QJsonArray fromLines;
        // SkipEmptyParts drops the empty piece after the final line feed. Otherwise fromJson would
        // be asked to parse an empty line.
        for (const QString& line : lines.out.split('\n', Qt::SkipEmptyParts)) {
            const QJsonDocument one = QJsonDocument::fromJson(line.toUtf8(), &error);
            ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
            fromLines.append(one.object());
        }
        // The commands that change something have done so in the first run: compare shapes only.
        EXPECT_EQ(fromLines.size(), objects.size());
    }
}

// Installed as a package: kelsomctl in a bin directory without any configuration, the administrator's
// tables.ini, NETDIR.INI and passwords in ~/.config/kelsom. It works from there and writes nothing
// beside itself: its private directory goes into ~/.cache/kelsom.
TEST_F(CommandLineFiles, AnInstalledProgramReadsTheAdministratorsConfigurationAndWritesNothingBesideItself) {
    TestInstallation inst(twinOffice());
    QTemporaryDir place;
    const QString bin = place.filePath("usr/bin");
    const QString config = place.filePath("home/config/kelsom");
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QDir().mkpath(config));
    // The binary is copied away from the build tree, so its own directory holds no NETDIR.INI,
    // tables.ini or passwords. Everything it needs must then come from the configuration
    // directory.
    ASSERT_TRUE(QFile::copy(KELSOMCTL_PATH, bin + "/kelsomctl"));
    ASSERT_TRUE(QFile::copy(inst.root + "/NETDIR.INI", config + "/NETDIR.INI"));
    ASSERT_TRUE(QFile::copy(inst.root + "/kelsom-passwords.ini", config + "/kelsom-passwords.ini"));
    QFile tablesIni(config + "/tables.ini");
    ASSERT_TRUE(tablesIni.open(QIODevice::WriteOnly));
    tablesIni.write(("[QUILLDB]\nPATH=" + inst.dataDir + "\n").toUtf8());
    tablesIni.close();

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both XDG variables point into the temporary directory, so the configuration is read from
    // there and the cache is written there, leaving the real home untouched.
    environment.insert("XDG_CONFIG_HOME", place.filePath("home/config"));
    environment.insert("XDG_CACHE_HOME", place.filePath("home/cache"));
    process.setProcessEnvironment(environment);
    process.start(bin + "/kelsomctl", {"users", "list"});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_TRUE(process.readAllStandardOutput().contains("ADM"));
    // Hidden entries are listed too, so even a dotfile written beside the binary fails the test.
    EXPECT_EQ(QDir(bin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"kelsomctl"});
    // The private directory is created under the cache home, which shows where the program went
    // instead of its own directory.
    EXPECT_TRUE(QFileInfo(place.filePath("home/cache/kelsom/priv/PRkelsom")).isDir());
}

}  // namespace

// Gives the TEST_P cases of CommandLine their parameters. Value-parameterized tests that are never
// instantiated do not run.
INSTANTIATE_ON_BOTH_BACKENDS(CommandLine);
