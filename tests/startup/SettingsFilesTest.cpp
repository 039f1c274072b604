// The installation's settings files read as administrators write them (names in any case, values
// literal, comments only at the start of a line, quotes dropped) and written back without losing the
// rest of the file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "NetDirIni.h"
#include "common/DataPaths.h"
#include "startup/Getnetdr.h"
#include "tables/IniFile.h"
#include "tables/PasswordSettings.h"
#include "tables/Session.h"

namespace {

// Truncates and writes the whole file. A failed open fails the test, but because ASSERT in a void
// helper returns only from the helper, the calling test goes on.
void writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Gives an empty array both for an empty file and for one that cannot be opened, so comparisons
// cannot tell the two apart.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Masking with 0777 keeps only the permission bits, so a result compares directly with a literal
// such as 0640; -1 when stat fails, which matches no mode.
int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

TEST(IniFile, ReadsProfileFilesAsWindowsDoes) {
    struct Case {
        const char* name;
        const char* text;
        const char* section;
        const char* key;
        const char* expected;  // nullptr: no such entry
    };
    // Each text is parsed on its own. For example, "  K  =   v w   " gives "v w": blanks at both
    // ends of name and value are trimmed, while the blank inside the value stays.
    const Case cases[] = {
        {"names in any case", "[options]\nnetdir=/srv/net\n", "Options", "NetDir", "/srv/net"},
        {"backslashes literal", "[Options]\nNetDir=C:\\net\\ctl\\\n", "Options", "NetDir", "C:\\net\\ctl\\"},
        {"escape-like text literal", "[A]\nK=a\\tb\\nc\\\\d\n", "A", "K", "a\\tb\\nc\\\\d"},
        {"semicolon inside a value", "[A]\nK=one;two ; three\n", "A", "K", "one;two ; three"},
        {"hash inside a value", "[A]\nK=x # y\n", "A", "K", "x # y"},
        {"colon before the equals sign", "[A]\nC:K=v\n", "A", "C:K", "v"},
        {"equals sign inside a value", "[A]\nK=a=b\n", "A", "K", "a=b"},
        {"blanks around name and value", "[A]\n  K  =   v w   \n", "A", "K", "v w"},
        {"double quotes dropped", "[A]\nK=\"  spaced  \"\n", "A", "K", "  spaced  "},
        {"single quotes dropped", "[A]\nK='x;y'\n", "A", "K", "x;y"},
        {"unmatched quote kept", "[A]\nK=\"x\n", "A", "K", "\"x"},
        {"inner quotes kept", "[A]\nK=a \"b\" c\n", "A", "K", "a \"b\" c"},
        {"empty value", "[A]\nK=\n", "A", "K", ""},
        {"comment lines", "[A]\n; K=no\n# K=no\n  ;K=no\nK=yes\n", "A", "K", "yes"},
        {"indented line is an entry of its own", "[A]\nK=v\n   L=w\n", "A", "L", "w"},
        {"indented line does not extend the value", "[A]\nK=v\n   L=w\n", "A", "K", "v"},
        {"blank lines and CRLF", "\r\n[A]\r\n\r\nK=v\r\n\r\n", "A", "K", "v"},
        {"first of two entries counts", "[A]\nK=1\nk=2\n", "A", "K", "1"},
        {"section name with blanks", "[ A b ]\nK=v\n", "a B", "K", "v"},
        {"other section", "[A]\nK=v\n[B]\nK=w\n", "B", "K", "w"},
        {"line without equals sign", "[A]\nK\n", "A", "K", nullptr},
        {"entry above every section", "K=v\n[A]\n", "A", "K", nullptr},
        {"byte-order mark", "\xEF\xBB\xBF[A]\nK=v\n", "A", "K", "v"},
        {"latin-1 text", "[A]\nK=Z\xFCrich\n", "A", "K", "Z\u00FCrich"},
        {"long value whole",
         "[A]\nK=/srv/0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567"
         "8901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567"
         "89;end\nL=after\n",
         "A", "K",
         "/srv/0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567"
         "8901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567"
         "89;end"},
    };
    // SCOPED_TRACE adds the case name to every failure inside the loop, so a failing row is
    // reported by name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tables::IniFile ini = tables::IniFile::parse(c.text);
        // A null expected value means no entry at all, as for "K" with no '=' or an entry placed
        // above every section.
        EXPECT_EQ(ini.contains(c.section, c.key), c.expected != nullptr);
        if (c.expected)
            EXPECT_EQ(ini.value(c.section, c.key, "fallback").toStdString(), QString(c.expected).toStdString());
        else
            EXPECT_EQ(ini.value(c.section, c.key, "fallback"), "fallback");
    }
}

// WriteNetDir finds [options] and netdir although both are written in lower case. It replaces the
// whole old value, including "; kept?", and leaves every other byte as it was: the comment line,
// the CRLF line ends and the blank line.
TEST(IniFile, WritesOneValueAndKeepsTheRestOfTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("NETDIR.INI");
    writeFile(path,
              "; written by hand\r\n[quillsim]\r\nSeed=7\r\n\r\n[options]\r\nnetdir=/old ; kept?\r\nOther=1\r\n"
              "[Third]\r\nX=y\r\n");
    // A mode that is not a usual default, so the check after saving shows the file kept its rights
    // rather than taking new ones.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    // The value holds ';' and is written unquoted; reading it back gives it whole, because values
    // are taken literally.
    ASSERT_TRUE(netdir::WriteNetDir(path, "/srv/new;net", nullptr));
    EXPECT_EQ(readFile(path),
              "; written by hand\r\n[quillsim]\r\nSeed=7\r\n\r\n[options]\r\nnetdir=/srv/new;net\r\nOther=1\r\n"
              "[Third]\r\nX=y\r\n");
    EXPECT_EQ(modeOf(path), 0640);  // the file keeps its rights
    EXPECT_EQ(netdir::ReadNetDir(path), "/srv/new;net");

    // New keys go to the end of their section, new sections to the end of the file; values that
    // reading would change are quoted.
    tables::IniFile ini = tables::IniFile::load(path);
    // "OPTIONS" matches the existing [options], so Extra goes at the end of that section, before
    // [Third]. Its leading and trailing blanks would be trimmed on reading, so it is written in
    // quotes.
    ASSERT_TRUE(ini.setValue("OPTIONS", "Extra", " padded "));
    // Quotes the value although it already starts and ends with quotes: it is stored as
    // ""quoted"", and reading drops only the outer pair, giving back "quoted" with its own quotes.
    ASSERT_TRUE(ini.setValue("Fourth", "Q", "\"quoted\""));
    // A line break cannot be stored in a one-line entry, so setValue refuses it and the saved file
    // has no Bad key.
    EXPECT_FALSE(ini.setValue("Fourth", "Bad", "two\nlines"));
    // The new section [Fourth] is appended after a blank line, and it uses CRLF line ends like the
    // rest of this file.
    ASSERT_TRUE(ini.save(path, nullptr));
    EXPECT_EQ(readFile(path),
              "; written by hand\r\n[quillsim]\r\nSeed=7\r\n\r\n[options]\r\nnetdir=/srv/new;net\r\nOther=1\r\n"
              "Extra=\" padded \"\r\n[Third]\r\nX=y\r\n\r\n[Fourth]\r\nQ=\"\"quoted\"\"\r\n");
    // Loads the saved file again and looks names up in other cases, showing that the quoting
    // written above reads back to exactly the values that were set.
    const tables::IniFile back = tables::IniFile::load(path);
    EXPECT_EQ(back.value("options", "extra"), " padded ");
    EXPECT_EQ(back.value("fourth", "q"), "\"quoted\"");
    EXPECT_EQ(back.value("Third", "X"), "y");
}

// A missing file is not an error and every lookup gives its default. A directory exists but cannot
// be read, so error is set. Saving into a directory that does not exist fails, and the error names
// the path.
TEST(IniFile, MissingAndUnreadableFiles) {
    QTemporaryDir dir;
    const tables::IniFile missing = tables::IniFile::load(dir.filePath("none.ini"));
    EXPECT_FALSE(missing.exists());
    EXPECT_TRUE(missing.error().isEmpty());
    EXPECT_EQ(missing.value("A", "K", "xx"), "xx");
    const tables::IniFile directory = tables::IniFile::load(dir.path());  // exists, cannot be read as a file
    EXPECT_TRUE(directory.exists());
    EXPECT_FALSE(directory.error().isEmpty());
    QString error;
    EXPECT_FALSE(tables::IniFile::parse("[A]\nK=v\n").save(dir.filePath("no/such/dir/x.ini"), &error));
    EXPECT_TRUE(error.contains("no/such/dir/x.ini")) << error.toStdString();
}

// Each of the three files, as an administrator might write it by hand, reaches the program whole.
TEST(SettingsFiles, EveryReaderTakesNamesInAnyCaseAndValuesLiterally) {
    QTemporaryDir programDir;
    const QString dataDir = programDir.filePath("quill;data");  // ";" is a legal character of a path
    ASSERT_TRUE(QDir().mkpath(dataDir));

    // Blanks around '=' are dropped and the quotes are removed; the blank, the ';' and both
    // backslashes inside the quotes reach netDir unchanged.
    writeFile(programDir.filePath("NETDIR.INI"), "[options]\nnetdir = \"/srv/quill net;ctl\\\\\"\n");
    QString netDir;
    // Here the prompt's question always answers false and its message does nothing, so CheckNetDir
    // has to succeed from the file alone.
    startup::NetDirPrompt prompt{[](const QString&) { return false; }, [](const QString&) {}};
    EXPECT_TRUE(startup::CheckNetDir(programDir.path(), netDir, prompt));
    EXPECT_EQ(netDir, "/srv/quill net;ctl\\\\");

    // The engine and the data-path look-up (journal, backup) read the same directory from "path=".
    writeFile(programDir.filePath("tables.ini"),
              "# aliases\n[quilldb]\npath=" + dataDir.toUtf8() + "\nlanguage=ascii ; not a comment\n");
    // The section is written [quilldb] and looked up as QUILLDB; "language" keeps " ; not a
    // comment" because only a ';' at the start of a line begins a comment.
    tables::Session session;
    session.SetConfigFile(programDir.filePath("tables.ini"));
    EXPECT_EQ(session.GetAliasParams("QUILLDB"), (QStringList{"path=" + dataDir, "language=ascii ; not a comment"}));
    EXPECT_EQ(AliasPath("QUILLDB", session), dataDir);

    const QString passwords = programDir.filePath(tables::kPasswordSettingsFile);
    // Lower-case "primary" and upper-case "SECONDARY" are both found, and the quotes around hijklm
    // are dropped.
    writeFile(passwords, "[passwords]\nprimary = abcdefg\nSECONDARY=\"hijklm\"\n");
    // Gives the file the same rights that WritePasswordSettings gives its file in the next test.
    ASSERT_EQ(::chmod(QFile::encodeName(passwords).constData(), 0600), 0);
    const tables::PasswordSettings read = tables::ReadPasswordSettings(passwords);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    EXPECT_EQ(read.primary, "abcdefg");
    EXPECT_EQ(read.secondary, "hijklm");
}

// Starts at 0644 to show that writing tightens the rights to 0600. [quillsim] stays as it was,
// Primary is replaced, and Secondary is added at the end of [Passwords].
TEST(SettingsFiles, PasswordWriterKeepsOtherSectionsAndOwnerOnlyRights) {
    QTemporaryDir programDir;
    const QString path = programDir.filePath(tables::kPasswordSettingsFile);
    writeFile(path, "[quillsim]\nNote=kept\n[Passwords]\nPrimary=old\n");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    ASSERT_TRUE(tables::WritePasswordSettings(path, "abcdefg", "hijklm"));
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(readFile(path), "[quillsim]\nNote=kept\n[Passwords]\nPrimary=abcdefg\nSecondary=hijklm\n");
    // No leftover of the replacement file.
    EXPECT_EQ(QDir(programDir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{tables::kPasswordSettingsFile});
}

}  // namespace
