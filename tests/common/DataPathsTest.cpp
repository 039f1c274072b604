// Joining paths, base-25 letters and the twinfoldno record keys.

#include <QDate>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "QStringPrinter.h"

#include "common/Clock.h"
#include "common/DataPaths.h"
#include "tables/EngineError.h"
#include "tables/Session.h"

TEST(JoinPath, AddsOneSeparatorUnlessTheDirectoryIsBlankOrEndsInOne) {
    struct Case {
        QString directory;
        QString fileName;
        QString expected;
    };
    const Case cases[] = {
        {"", "merge.db", "merge.db"},
        {"  \t", "merge.db", "merge.db"},
        {"/data", "merge.db", "/data/merge.db"},
        {"/data/", "merge.db", "/data/merge.db"},
        {"/data", "/merge.db", "/data//merge.db"},  // the file name is not examined
        {"data", "", "data/"},
        {"/data\\", "x", "/data\\/x"},             // only '/' counts as a separator here
        {"\f", "x", "\f/x"},                        // a form feed is not blank
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.directory + " | " + c.fileName).toStdString());
        EXPECT_EQ(JoinPath(c.directory, c.fileName), c.expected);
    }
}

TEST(EncodeBase25, WritesFixedWidthLettersFromAToY) {
    struct Case {
        qint32 number;
        int width;
        QString expected;
    };
    const Case cases[] = {
        {0, 4, "AAAA"},      {390624, 4, "YYYY"}, {-26, 2, "BB"},   {26, 2, "BB"},       {24, 1, "Y"},
        {25, 2, "BA"},       {8766, 4, "AOAQ"},   {99998, 4, "GJYX"}, {5, 0, ""},        {5, -3, ""},
        {1, 8, "AAAAAAAB"},  {0, 20, QString(20, 'A')},
        {std::numeric_limits<qint32>::max(), 7, "ITWNXUW"},
        {std::numeric_limits<qint32>::min(), 7, "ITWNXUX"},  // the magnitude, one beyond max
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 width %2").arg(c.number).arg(c.width).toStdString());
        EXPECT_EQ(EncodeBase25(c.number, c.width), c.expected);
    }
}

class NewTwinfoldKeyTest : public ::testing::Test {
protected:
    void TearDown() override { ResetClock(); }
};

TEST_F(NewTwinfoldKeyTest, DayGroupCountsDaysSinceTheFirstOf2000) {
    struct Case {
        QDate day;
        QString letters;
    };
    const Case cases[] = {
        {QDate(2000, 1, 1), "AAAA"},
        {QDate(2000, 1, 2), "AAAB"},
        {QDate(2000, 1, 26), "AABA"},
        {QDate(2024, 1, 1), "AOAQ"},
        {QDate(3069, 6, 29), "YYYY"},
        {QDate(1999, 12, 31), "AAAB"},  // before 2000: the distance, so no longer ordered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day.toString(Qt::ISODate).toStdString());
        SetFixedClock(QDateTime(c.day, QTime(23, 59, 59)));
        EXPECT_EQ(NewTwinfoldKey().left(4), c.letters);
    }
}

TEST_F(NewTwinfoldKeyTest, KeysAreTwentyFourLettersWithUniformRandomGroups) {
    SetFixedClock(QDateTime(QDate(2024, 3, 13), QTime(10, 0)));
    QSet<QString> keys;
    int firstLetterCounts[25] = {};
    const int kKeys = 4000;
    for (int i = 0; i < kKeys; ++i) {
        const QString key = NewTwinfoldKey();
        ASSERT_EQ(key.size(), 24);
        for (QChar c : key) ASSERT_TRUE(c >= QChar('A') && c <= QChar('Y')) << key.toStdString();
        for (int group = 1; group < 6; ++group) {
            const QChar lead = key.at(group * 4);
            ASSERT_LE(lead, QChar('G')) << key.toStdString();  // 99998 is GJYX
            ++firstLetterCounts[lead.unicode() - 'A'];
        }
        keys.insert(key);
    }
    EXPECT_EQ(keys.size(), kKeys);
    // Leading letters A to F each cover 15625 of the 99999 values (G the remaining 6249): with 20000
    // draws each of A..F is expected about 3125 times. A generator stuck on a few values, or one
    // reseeded per call from the clock, falls far outside these bounds.
    for (int letter = 0; letter < 6; ++letter) {
        SCOPED_TRACE(letter);
        EXPECT_GT(firstLetterCounts[letter], 2800);
        EXPECT_LT(firstLetterCounts[letter], 3450);
    }
    EXPECT_GT(firstLetterCounts[6], 1050);
    EXPECT_LT(firstLetterCounts[6], 1450);
}

TEST(AliasPath, TakesThePathLineOfTheAlias) {
    QTemporaryDir dir;
    const QString config = dir.filePath("tables.ini");
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[QUILLDB]\nTYPE=STANDARD\nPATH=/srv/quill/data/\nLANGDRIVER=ascii\n"
               "[PLAIN]\nPATH=/srv/plain\n"
               "[NOPATH]\nTYPE=STANDARD\n");
    file.close();
    tables::Session session;
    session.SetConfigFile(config);
    EXPECT_EQ(AliasPath("QUILLDB", session), "/srv/quill/data/");  // as stored, separator included
    EXPECT_EQ(AliasPath("PLAIN", session), "/srv/plain");
    EXPECT_EQ(AliasPath("NOPATH", session), "");
    EXPECT_THROW(AliasPath("UNDEFINED", session), tables::EngineError);
}
