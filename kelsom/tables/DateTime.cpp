#include "DateTime.h"

#include <cmath>

namespace tables {

namespace {
constexpr double kMsecsPerDay = 86400000.0;
}

double DateToDays(const QDate& date) {
    if (!date.isValid())
        return 0;
    return double(date.toJulianDay() - kEpochJulianDay);
}

QDate DaysToDate(double days) {
    return QDate::fromJulianDay(kEpochJulianDay + qint64(std::trunc(days)));
}

double TimeToFraction(const QTime& time) {
    if (!time.isValid())
        return 0;
    return time.msecsSinceStartOfDay() / kMsecsPerDay;
}

QTime FractionToTime(double fraction) {
    // Only the time of day counts; for negative values (dates before the epoch) the fraction is
    // still the time of day, as the host's date-time arithmetic treats it.
    double part = std::fabs(fraction - std::trunc(fraction));
    qint64 msecs = qint64(std::llround(part * kMsecsPerDay));
    if (msecs >= qint64(kMsecsPerDay))
        msecs = qint64(kMsecsPerDay) - 1;
    return QTime::fromMSecsSinceStartOfDay(int(msecs));
}

double DateTimeToDays(const QDateTime& dateTime) {
    if (!dateTime.isValid())
        return 0;
    const double days = DateToDays(dateTime.date());
    const double fraction = TimeToFraction(dateTime.time());
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime DaysToDateTime(double days) {
    // Round to whole milliseconds first so that 0.9999999999 of a day does not fall short of midnight.
    const double whole = std::trunc(days);
    qint64 msecs = std::llround(std::fabs(days - whole) * kMsecsPerDay);
    qint64 dayNumber = qint64(whole);
    if (msecs >= qint64(kMsecsPerDay)) {
        msecs -= qint64(kMsecsPerDay);
        dayNumber += days >= 0 ? 1 : -1;
    }
    return QDateTime(QDate::fromJulianDay(kEpochJulianDay + dayNumber), QTime::fromMSecsSinceStartOfDay(int(msecs)));
}

}  // namespace tables
