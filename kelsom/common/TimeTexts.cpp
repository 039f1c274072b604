/*
 * Turns day-count date-time values into QDates and minute counts and words elapsed times and
 * relative dates. RelativeDateText widens its unit with distance: day words or day counts, then
 * weeks, months and years. Weeks count calendar-week boundaries crossed, with Sunday as the first
 * day, rather than seven-day spans. Months come from a year*12+month index, so partial months
 * count as whole.
 */
#include "common/TimeTexts.h"

#include <QDate>
#include <cmath>
#include <cstdlib>

#include "common/Clock.h"

namespace {

constexpr qint64 kDayZeroJulian = 2415019;  // 30 December 1899

// The whole-day part of a date-time value, truncated toward zero.
qint64 wholeDays(double value) { return qint64(std::trunc(value)); }

QDate dateOf(double value) { return QDate::fromJulianDay(wholeDays(value) + kDayZeroJulian); }

// Day of the week numbered 1 for Sunday to 7 for Saturday.
int sundayFirstDayOfWeek(const QDate& date) { return date.dayOfWeek() % 7 + 1; }

// The time of day in whole minutes; seconds and milliseconds are dropped. The fraction is first
// taken to the millisecond, so a time stored as 10:05:00 does not read as 10:04:59.999.
int minutesOfDay(double value) {
    // fabs keeps the fraction positive for values before day zero, where trunc rounds toward zero.
    // Example: 0.25 gives 21600000 ms, 360 minutes.
    double fraction = std::fabs(value - std::trunc(value));
    qint64 milliseconds = std::llround(fraction * 86400000.0);
    // Rounding a fraction just under 1 can reach a full day; it is held at 23:59.
    if (milliseconds >= 86400000) milliseconds = 86400000 - 1;
    return int(milliseconds / 60000);
}

// Years and months between two dates as one whole count of years and the months beyond it: the
// years less one, the months reduced by as many twelves, then whole years carried back.
void reduceYearsMonths(int& years, int& months) {
    // Example: reference December 2020, date January 2023 gives years 3, months 25; after
    // reduction, years 2, months 1, "2 yrs 1 mos". Months 47 with years 3 becomes years 2, months
    // 23, then carried to 3 and 11.
    years -= 1;
    months -= 12 * years;
    if (months >= 12) {
        years += months / 12;
        months %= 12;
    }
}

}  // namespace

QString DurationText(int minutes) {
    if (minutes < 0) return QString();
    const int hours = minutes / 60;
    const int rest = minutes % 60;
    if (hours == 0 && rest == 0) return QStringLiteral("0 min");
    QString text;
    // 65 gives "1 hr 5 min"; 5 gives " 5 min" with its leading blank; 120 gives "2 hrs".
    if (hours >= 2) {
        text = QStringLiteral("%1 hrs").arg(hours);
    } else if (hours == 1) {
        text = QStringLiteral("%1 hr").arg(hours);
    }
    if (rest > 0) text += QStringLiteral(" %1 min").arg(rest);
    return text;
}

// Zero and negative counts get no suffix.
QString PluralSuffix(int count) { return count > 1 ? QStringLiteral("s") : QString(); }

QString TimeDifferenceText(bool withAgo, double first, double second) {
    const int m1 = minutesOfDay(first);
    const int m2 = minutesOfDay(second);
    // Equal times give "0 min" and never " ago".
    const bool firstIsLater = m1 > m2;
    QString text = firstIsLater ? DurationText(m1 - m2) : DurationText(m2 - m1);
    if (withAgo && firstIsLater) text += QStringLiteral(" ago");
    return text;
}

QString RelativeDateText(double reference, double date) { return RelativeDateText(reference, date, NowDays()); }

QString RelativeDateText(double reference, double date, double now) {
    if (date == 0) return QString();
    const QDate dateDay = dateOf(date);
    if (!dateDay.isValid() || dateDay.year() <= 0) return QString();  // before year 1
    const QDate referenceDay = dateOf(reference);
    if (!referenceDay.isValid()) return QString();

    const qint64 referenceWhole = wholeDays(reference);
    const qint64 dateWhole = wholeDays(date);
    const bool future = referenceWhole < dateWhole;
    const qint64 days = std::llabs(referenceWhole - dateWhole);
    // Only the whole-day parts are compared, so any time on today's date counts as today.
    const bool referenceIsToday = referenceWhole == wholeDays(now);

    if (referenceIsToday) {
        if (days == 0) return QStringLiteral("Today");
        if (days == 1) return future ? QStringLiteral("Tomorrow") : QStringLiteral("Yesterday");
    } else if (days < 15) {
        return QStringLiteral("%1 day%2").arg(days).arg(PluralSuffix(int(days)));
    }

    const int referenceMonths = referenceDay.year() * 12 + referenceDay.month();
    const int dateMonths = dateDay.year() * 12 + dateDay.month();

    if (future) {
        const int referenceWeekday = sundayFirstDayOfWeek(referenceDay);
        // Days plus the reference's offset into its week, so each crossed Sunday adds one.
        // Example: reference Wednesday (4), date 5 days later: (5+3)/7 = 1, "Next week"; 3 days
        // later, 7-4 >= 3 gives "This week".
        const qint64 weeks = (days + referenceWeekday - 1) / 7;
        int months = dateMonths - referenceMonths;
        int years = dateDay.year() - referenceDay.year();
        if (7 - referenceWeekday >= days) return QStringLiteral("This week");
        if (weeks < 2) return QStringLiteral("Next week");
        if (months < 3) return QStringLiteral("%1 wks").arg(weeks);
        if (years <= 2) return QStringLiteral("%1 mos").arg(months);
        reduceYearsMonths(years, months);
        QString text = QStringLiteral("%1 yrs").arg(QString::number(years));
        if (months > 0) text += QStringLiteral(" %1 mos").arg(months);
        return text;
    }

    // Past dates measure from the date's own week start. Example: date Friday (6), reference the
    // Monday 3 days after: (3+5)/7 = 1, "Last week".
    const qint64 weeks = (days + sundayFirstDayOfWeek(dateDay) - 1) / 7;
    int months = referenceMonths - dateMonths;
    int years = referenceDay.year() - dateDay.year();
    if (weeks == 0) return QStringLiteral("This week");
    if (weeks == 1) return QStringLiteral("Last week");
    if (months < 3) return referenceIsToday ? QStringLiteral("%1 wks ago").arg(weeks) : QStringLiteral("%1 wks").arg(weeks);
    if (years <= 2) return referenceIsToday ? QStringLiteral("%1 mos ago").arg(months) : QStringLiteral("%1 mos").arg(months);
    reduceYearsMonths(years, months);
    // Each part keeps a trailing blank so "ago" follows directly, and the blank remains when "ago"
    // is left off.
    QString text = QStringLiteral("%1 yrs ").arg(years);
    if (months > 0) text += QStringLiteral("%1 mos ").arg(months);
    if (referenceIsToday) text += QStringLiteral("ago");
    return text;
}
