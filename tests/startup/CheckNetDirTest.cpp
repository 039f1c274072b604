// The network control directory check: what NETDIR.INI holds decides whether start-up goes on, and
// when it does not, the administrator is asked whether to run netdir (started, never waited for).

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "startup/Getnetdr.h"

namespace {

// A fake NetDirPrompt: it answers every question with answer and records each question and each
// program it would start. The lambdas capture this, so a Prompt must outlive what make() returns.
struct Prompt {
    bool answer = false;
    QStringList questions;
    QStringList started;
    startup::NetDirPrompt make() {
        return {[this](const QString& q) {
                    questions << q;
                    return answer;
                },
                [this](const QString& program) { started << program; }};
    }
};

// The exact question expected, including the two spaces after the first sentence.
const char* const kQuestion =
    "The shared network control directory has not been initialized.  Do you wish to run the NETDIR command now?";

void writeIni(const QString& dir, const QByteArray& content) {
    QFile f(QDir(dir).filePath("NETDIR.INI"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// The directory out-parameter is checked even when the check fails. The default text "xx" counts
// as not set, but "XX" passes, so that comparison is case-sensitive. Section and key names match
// in any case. Only one trailing slash is dropped, while a trailing backslash stays, and quotes
// around blanks are removed.
TEST(CheckNetDir, DecidesFromTheRecordedDirectory) {
    struct Case {
        const char* name;
        const char* ini;  // nullptr: no NETDIR.INI at all
        bool expected;
        QString directory;
    };
    const Case cases[] = {
        {"missing file", nullptr, false, "xx"},
        {"missing section", "[Other]\nNetDir=/srv/net\n", false, "xx"},
        {"missing key", "[Options]\nOther=1\n", false, "xx"},
        {"empty value", "[Options]\nNetDir=\n", false, ""},
        {"blanks only", "[Options]\nNetDir=\"   \"\n", false, "   "},
        {"the default text", "[Options]\nNetDir=xx\n", false, "xx"},
        {"capitals are a name", "[Options]\nNetDir=XX\n", true, "XX"},
        {"trailing slash dropped", "[Options]\nNetDir=/srv/quill/net/\n", true, "/srv/quill/net"},
        {"only one slash dropped", "[Options]\nNetDir=/srv/net//\n", true, "/srv/net/"},
        {"trailing backslash kept", "[Options]\nNetDir=/srv/net\\\n", true, "/srv/net\\"},
        {"lower-case names, a drive path", "[options]\nnetdir=C:\\net\n", true, "C:\\net"},
        {"plain directory", "[Options]\nNetDir=/srv/quill net\n", true, "/srv/quill net"},
        {"comma in the path", "[Options]\nNetDir=/srv/a,b\n", true, "/srv/a,b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir programDir;
        if (c.ini)
            writeIni(programDir.path(), c.ini);
        Prompt prompt;
        QString directory;
        EXPECT_EQ(startup::CheckNetDir(programDir.path(), directory, prompt.make()), c.expected);
        EXPECT_EQ(directory, c.directory);
        // The question is asked exactly when the check fails.
        EXPECT_EQ(prompt.questions.size(), c.expected ? 0 : 1);
        EXPECT_TRUE(prompt.started.isEmpty());  // answered No
    }
}

// Answering Yes starts netdir from the program directory, yet the check still returns false;
// nothing waits for netdir.
TEST(CheckNetDir, AsksAndStartsNetdirBesideTheProgramOnYes) {
    QTemporaryDir programDir;
    Prompt prompt;
    prompt.answer = true;
    QString directory;
    EXPECT_FALSE(startup::CheckNetDir(programDir.path(), directory, prompt.make()));
    ASSERT_EQ(prompt.questions.size(), 1);
    EXPECT_EQ(prompt.questions.first(), QString::fromLatin1(kQuestion));
    EXPECT_EQ(prompt.started, QStringList{QDir(programDir.path()).filePath("netdir")});
}

}  // namespace

#include "NetDirIni.h"
#include "ScriptedMessageBoxes.h"

namespace {

// What netdir records is what start-up reads, whatever the path holds.
TEST(CheckNetDir, ReadsWhatNetdirRecorded) {
    // Paths with spaces, a comma and a non-ASCII letter must come back from the ini file
    // unchanged.
    for (const QString& recorded :
         {QString("/srv/quill/netctl"), QString("/srv/Quill Data/net,ctl"), QString("/srv/naïve/ctl")}) {
        SCOPED_TRACE(recorded.toStdString());
        QTemporaryDir programDir;
        QString error;
        ASSERT_TRUE(netdir::WriteNetDir(programDir.filePath("NETDIR.INI"), recorded, &error)) << error.toStdString();
        EXPECT_EQ(netdir::ReadNetDir(programDir.filePath("NETDIR.INI")), recorded);
        Prompt prompt;
        QString directory;
        EXPECT_TRUE(startup::CheckNetDir(programDir.path(), directory, prompt.make()));
        EXPECT_EQ(directory, recorded);
    }
}

// The real question is an information box with Yes and No and no sound.
TEST(CheckNetDir, DefaultPromptAsksWithAnInformationBox) {
    gui::ScriptedMessageBoxes boxes;
    // The scripted box expects an information box with no sound and answers No, so the default
    // prompt returns false.
    boxes.expectBox(ui::BoxKind::Information, ui::BoxSound::None, kQuestion, ui::BoxAnswer::No);
    EXPECT_FALSE(startup::DefaultNetDirPrompt().askYesNo(kQuestion));
}

}  // namespace
