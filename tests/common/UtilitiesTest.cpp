// The text and file utilities: trimming, the blank tests, the block copy and the event-pumping pause.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <ctime>

#include "QStringPrinter.h"

#include "common/Utilities.h"

namespace {

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
// void. If the file cannot be opened, the failure is recorded and the caller still compares
// whatever readAll gives back.
QByteArray readAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Truncate cuts off any earlier, longer content, which the copy tests rely on when they rewrite a
// file in each round. A failing ASSERT here returns from this helper only, and the calling test
// runs on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Builds the same bytes every time, so the source and the expected copy match. For example, i=1
// gives 7 and i=37 gives 259 & 0xff = 3. At i=251 the added term makes 1758 & 0xff = 222, where
// 7*i alone gives 221, so the bytes do not simply repeat every 256.
QByteArray pattern(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

}  // namespace

TEST(TrimTrailing, RemovesTrailingControlCharactersAndKeepsLeadingOnes) {
    struct Case {
        QString text;
        QString expected;
    };
    // The cases show the rule. Trailing characters up to the space go: NUL, tab, CR, LF, form feed
    // and code 31. Leading and inner ones stay, and code 160 is kept. An all-blank string becomes
    // empty.
    const Case cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"abc   ", "abc"},
        {"  abc  ", "  abc"},
        {QString("abc\f"), "abc"},
        {QString("abc") + QChar(0), "abc"},
        {QString("a b\t\r\n") + QChar(0) + QChar(31) + " ", "a b"},
        {QString("abc") + QChar(0xA0), QString("abc") + QChar(0xA0)},  // code 160 stays
        {"   ", ""},
        {QString("x\fy"), "x\fy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(TrimTrailing(c.text), c.expected);
    }
}

TEST(IsBlank, OnlySpaceCarriageReturnLineFeedBackspaceAndTabAreBlank) {
    // Every code from 0 to 255 is checked, so exactly these five count as blank. Form feed and NUL
    // are not blank, even though TrimTrailing removes them at the end.
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        const bool blank = code == 32 || code == 13 || code == 10 || code == 8 || code == 9;
        EXPECT_EQ(IsBlankChar(QChar(code)), blank);
    }
    struct Case {
        QString text;
        bool blank;
    };
    // The empty string counts as blank. One non-blank character anywhere, even a form feed, makes
    // the whole text not blank.
    const Case cases[] = {
        {"", true},
        {" ", true},
        {" \r\n\b\t ", true},
        {" \f ", false},
        {QString(" ") + QChar(0), false},
        {QString(" ") + QChar(0xA0), false},
        {"  x ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(IsBlank(c.text), c.blank);
    }
}

TEST(CopyDataFile, CopiesEveryByteAcrossBlockBoundaries) {
    QTemporaryDir dir;
    // The sizes sit on both sides of 2048 and 4096, plus 0 and one large size. The same two files
    // are reused in every round.
    for (int size : {0, 1, 2047, 2048, 2049, 4096, 100000}) {
        SCOPED_TRACE(size);
        const QString source = dir.filePath("source.bin");
        const QString destination = dir.filePath("copy.bin");
        // The destination first holds over 5000 bytes, more than every size but 100000. A copy
        // that left old bytes past the new end would therefore fail the comparison below.
        writeFile(destination, "an older, longer destination that must be replaced entirely" + pattern(5000));
        writeFile(source, pattern(size));
        EXPECT_TRUE(CopyDataFile(source, destination));
        EXPECT_EQ(readAll(destination), pattern(size));
    }
}

TEST(CopyDataFile, MissingSourceLeavesAnExistingDestinationUntouched) {
    QTemporaryDir dir;
    const QString destination = dir.filePath("copy.bin");
    writeFile(destination, "keep me");
    // Passes only if the destination is neither truncated nor rewritten when the source cannot be
    // opened.
    EXPECT_FALSE(CopyDataFile(dir.filePath("missing.bin"), destination));
    EXPECT_EQ(readAll(destination), QByteArray("keep me"));
}

TEST(CopyDataFile, UncreatableDestinationGivesFalse) {
    QTemporaryDir dir;
    const QString source = dir.filePath("source.bin");
    writeFile(source, pattern(100));
    // The folder does not exist, so the destination file cannot be created.
    EXPECT_FALSE(CopyDataFile(source, dir.filePath("no-such-folder/copy.bin")));
}

TEST(CopyDataFile, ShortWriteGivesFalse) {
    // /dev/full accepts the open and refuses every write (no space left on the device).
    if (!QFile::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    QTemporaryDir dir;
    const QString source = dir.filePath("source.bin");
    writeFile(source, pattern(5000));
    EXPECT_FALSE(CopyDataFile(source, "/dev/full"));
}

TEST(CopyDataFile, ReadErrorGivesFalseAndWritesNothingUnread) {
    // Reading a process's own memory file from offset 0 opens but fails with an input/output error.
    QFile probe("/proc/self/mem");
    if (!probe.open(QIODevice::ReadOnly)) GTEST_SKIP() << "no /proc/self/mem";
    char byte;
    if (probe.read(&byte, 1) >= 0) GTEST_SKIP() << "/proc/self/mem is readable at offset 0 here";
    // The probe showed that read returns -1 here, so the copy below meets the same error on its
    // first read.
    probe.close();
    QTemporaryDir dir;
    const QString destination = dir.filePath("copy.bin");
    EXPECT_FALSE(CopyDataFile("/proc/self/mem", destination));
    // The destination must exist and be empty: the copy created it, then stopped at the failing
    // read without writing anything.
    EXPECT_EQ(readAll(destination), QByteArray());
}

TEST(Delay, ZeroOrNegativeReturnsWithoutProcessingEvents) {
    for (int milliseconds : {0, -5}) {
        SCOPED_TRACE(milliseconds);
        bool ran = false;
        // A zero-time single shot runs at the next event processing. If it is still pending after
        // Delay, Delay returned without processing events. The processEvents call then fires it,
        // so it cannot spill into the next round.
        QTimer::singleShot(0, [&ran] { ran = true; });
        Delay(milliseconds);
        EXPECT_FALSE(ran);
        QCoreApplication::processEvents();
        EXPECT_TRUE(ran);
    }
}

TEST(Delay, WaitsAtLeastTheTimeWhileProcessingEvents) {
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    // A 5 ms timer over a 60 ms pause could fire about twelve times. Only two ticks are required,
    // which leaves room for a slow machine.
    timer.start(5);
    QElapsedTimer elapsed;
    elapsed.start();
    Delay(60);
    EXPECT_GE(elapsed.elapsed(), 60);
    EXPECT_GE(ticks, 2);  // the timer kept firing during the pause
}

TEST(Delay, SleepsBetweenEventsInsteadOfSpinning) {
    timespec before{}, after{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    Delay(300);
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    // Converts the process CPU time to milliseconds; for example, 0 s and 40,000,000 ns apart give
    // 40.0. The clock counts every thread of the process.
    const double cpuMs = (after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6;
    EXPECT_LT(cpuMs, 100.0);  // a busy wait spends the whole 300 ms on the CPU
}
