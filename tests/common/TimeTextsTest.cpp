// Elapsed-time and relative-date texts, blanks included, against a fixed "today".

#include <QDate>
#include <gtest/gtest.h>

#include "QStringPrinter.h"

#include "common/Clock.h"
#include "common/TimeTexts.h"

namespace {

// Gives a calendar date as the whole day count the text functions take, so consecutive dates
// differ by exactly 1, e.g. days(2024, 3, 14) - days(2024, 3, 13) is 1.
double days(int year, int month, int day) { return double(QDate(year, month, day).toJulianDay() - 2415019); }
// The time of day is added as a fraction of 86400 seconds, so 12:00 adds 0.5 and 18:00 adds 0.75.
double at(int year, int month, int day, int hour, int minute, int second = 0) {
    return days(year, month, day) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

}  // namespace

// Minutes on their own get a leading blank except 0, a zero minute part is left off after hours
// ("2 hrs"), hours keep counting past 24 instead of becoming days (1500 gives "25 hrs"), and a
// negative count gives an empty text.
TEST(DurationText, HoursAndMinutesWithTheirBlanks) {
    struct Case {
        int minutes;
        QString text;
    };
    const Case cases[] = {
        {0, "0 min"},       {1, " 1 min"},    {59, " 59 min"},           {60, "1 hr"},
        {61, "1 hr 1 min"}, {120, "2 hrs"},   {121, "2 hrs 1 min"},      {1439, "23 hrs 59 min"},
        {-1, ""},           {6000, "100 hrs"}, {1500, "25 hrs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutes);
        EXPECT_EQ(DurationText(c.minutes), c.text);
    }
}

// Zero and negative counts get no "s", the same as 1.
TEST(PluralSuffix, OnlyCountsAboveOneTakeAnS) {
    EXPECT_EQ(PluralSuffix(-3), "");
    EXPECT_EQ(PluralSuffix(0), "");
    EXPECT_EQ(PluralSuffix(1), "");
    EXPECT_EQ(PluralSuffix(2), "s");
}

// Only the times of day count and seconds are dropped before subtracting, so 10:05:59 against
// 10:05:00 is "0 min". The gap is shown without sign, and "ago" follows only when withAgo is set
// and first is later by at least a minute.
TEST(TimeDifferenceText, WholeMinutesOfTheTimesOfDay) {
    struct Case {
        bool withAgo;
        double first;
        double second;
        QString text;
    };
    const Case cases[] = {
        {true, at(2024, 3, 13, 10, 5, 59), at(2024, 3, 13, 10, 5, 0), "0 min"},  // seconds dropped
        {true, at(2024, 3, 13, 9, 0), at(2024, 3, 13, 10, 30), "1 hr 30 min"},  // first is not later
        {true, at(2024, 3, 13, 10, 30), at(2024, 3, 13, 9, 0), "1 hr 30 min ago"},
        {false, at(2024, 3, 13, 10, 30), at(2024, 3, 13, 9, 0), "1 hr 30 min"},
        {true, at(2020, 1, 1, 8, 0), at(2024, 3, 13, 8, 0), "0 min"},  // dates ignored
        {true, at(2024, 3, 13, 10, 5), at(2024, 3, 13, 10, 0), " 5 min ago"},
        {true, at(2024, 3, 13, 23, 59, 59), at(2024, 3, 13, 0, 0), "23 hrs 59 min ago"},
        {true, 0.0, 0.5, "12 hrs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(TimeDifferenceText(c.withAgo, c.first, c.second), c.text);
    }
}

namespace {

struct DateCase {
    QDate date;
    QString text;
};

// Each case's date becomes a whole day count at midnight and is compared with reference, while now
// supplies today.
void checkRelative(double reference, double now, const std::vector<DateCase>& cases) {
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.date.toString(Qt::ISODate).toStdString());
        const double date = days(c.date.year(), c.date.month(), c.date.day());
        EXPECT_EQ(RelativeDateText(reference, date, now), c.text);
        // A time of day on either value changes nothing.
        EXPECT_EQ(RelativeDateText(reference + 0.75, date + 0.25, now + 0.5), c.text);
    }
}

}  // namespace

// With reference equal to today, the Sunday-to-Saturday week around it reads "This week" and its
// neighbours "Last week" and "Next week". Further out come weeks, then months, then years with any
// leftover months, and past dates add "ago".
TEST(RelativeDateText, ReferenceIsTodayAWednesday) {
    const double today = days(2024, 3, 13);
    checkRelative(today, today,
                  {
                      {QDate(2024, 3, 13), "Today"},
                      {QDate(2024, 3, 12), "Yesterday"},
                      {QDate(2024, 3, 14), "Tomorrow"},
                      {QDate(2024, 3, 11), "This week"},
                      {QDate(2024, 3, 10), "This week"},
                      {QDate(2024, 3, 9), "Last week"},
                      {QDate(2024, 3, 3), "Last week"},
                      {QDate(2024, 3, 2), "2 wks ago"},
                      {QDate(2024, 2, 20), "3 wks ago"},
                      {QDate(2024, 1, 2), "10 wks ago"},
                      {QDate(2023, 12, 31), "3 mos ago"},
                      {QDate(2022, 1, 1), "26 mos ago"},
                      {QDate(2021, 3, 12), "3 yrs ago"},
                      {QDate(2020, 11, 5), "3 yrs 4 mos ago"},
                      {QDate(2024, 3, 15), "This week"},
                      {QDate(2024, 3, 16), "This week"},
                      {QDate(2024, 3, 17), "Next week"},
                      {QDate(2024, 3, 23), "Next week"},
                      {QDate(2024, 3, 24), "2 wks"},
                      {QDate(2024, 5, 30), "11 wks"},
                      {QDate(2024, 6, 1), "3 mos"},
                      {QDate(2026, 12, 31), "33 mos"},
                      {QDate(2027, 2, 1), "2 yrs 11 mos"},
                      {QDate(2027, 3, 1), "3 yrs"},
                      {QDate(2027, 6, 1), "3 yrs 3 mos"},
                  });
}

// With reference on another day there are no day or week names and no "ago", and direction does
// not matter. Up to 14 days the count stays in days, with "day" at 0 and 1, before weeks, months
// and years; the year texts here keep a trailing blank.
TEST(RelativeDateText, ReferenceOnAnotherDayCountsDaysAndDropsAgo) {
    const double reference = days(2024, 3, 1);
    const double today = days(2024, 3, 13);
    checkRelative(reference, today,
                  {
                      {QDate(2024, 3, 1), "0 day"},
                      {QDate(2024, 2, 29), "1 day"},
                      {QDate(2024, 2, 28), "2 days"},
                      {QDate(2024, 3, 2), "1 day"},
                      {QDate(2024, 2, 16), "14 days"},
                      {QDate(2024, 3, 15), "14 days"},
                      {QDate(2024, 2, 15), "2 wks"},
                      {QDate(2023, 12, 1), "3 mos"},
                      {QDate(2020, 1, 1), "4 yrs 2 mos "},
                      {QDate(2021, 3, 1), "3 yrs "},
                      {QDate(2024, 3, 20), "3 wks"},
                  });
}

// A date of 0 counts as no date, whatever the reference, including 0 and a negative one.
TEST(RelativeDateText, NoDateGivesEmptyText) {
    for (double reference : {0.0, days(2024, 3, 13), -700000.0}) {
        SCOPED_TRACE(reference);
        EXPECT_EQ(RelativeDateText(reference, 0.0, days(2024, 3, 13)), "");
    }
    // A date before the year 1.
    EXPECT_EQ(RelativeDateText(days(2024, 3, 13), -700000.0, days(2024, 3, 13)), "");
}

// Without a now argument, today comes from the clock and its time of day is ignored. Moving the
// clock to March 14 turns "Yesterday" into "1 day" because the reference is then no longer today.
TEST(RelativeDateText, TwoArgumentFormTakesTodayFromTheClock) {
    SetFixedClock(QDateTime(QDate(2024, 3, 13), QTime(16, 45)));
    EXPECT_EQ(RelativeDateText(days(2024, 3, 13), days(2024, 3, 12)), "Yesterday");
    EXPECT_EQ(RelativeDateText(days(2024, 3, 13), days(2023, 12, 31)), "3 mos ago");
    EXPECT_EQ(RelativeDateText(days(2024, 3, 14), days(2024, 3, 13)), "1 day");
    SetFixedClock(QDateTime(QDate(2024, 3, 14), QTime(0, 0)));
    EXPECT_EQ(RelativeDateText(days(2024, 3, 13), days(2024, 3, 12)), "1 day");
    ResetClock();
}
