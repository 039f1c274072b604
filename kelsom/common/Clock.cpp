#include "common/Clock.h"

#include <QTimeZone>
#include <ctime>
#include <limits>

namespace {

constexpr qint64 kDayZeroJulian = 2415019;  // 30 December 1899

std::function<QDateTime()>& clockFunction() {
    static std::function<QDateTime()> clock;
    return clock;
}

}  // namespace

QDateTime ClockNow() {
    const auto& clock = clockFunction();
    return clock ? clock() : QDateTime::currentDateTime();
}

void SetClock(std::function<QDateTime()> clock) { clockFunction() = std::move(clock); }

void SetFixedClock(const QDateTime& moment) {
    SetClock([moment] { return moment; });
}

void ResetClock() { clockFunction() = nullptr; }

double WallClockDays(const QDateTime& moment) {
    const double day = double(moment.date().toJulianDay() - kDayZeroJulian);
    return day + moment.time().msecsSinceStartOfDay() / 86400000.0;
}

double NowDays() { return WallClockDays(ClockNow()); }

namespace {

// The standard offset while daylight-saving time is in force, asked of the zone database at most once
// an hour: the zone's rules do not change from one stamp to the next, and the question is costly.
// The current offset is part of the key, so a change of the system's zone is seen at once.
int standardOffsetDuringDaylightTime(qint64 msecsSinceEpoch, long currentOffset) {
    static qint64 cachedHour = std::numeric_limits<qint64>::min();
    static long cachedCurrentOffset = 0;
    static int cachedOffset = 0;
    const qint64 hour = msecsSinceEpoch / 3600000;
    if (hour != cachedHour || currentOffset != cachedCurrentOffset) {
        const QDateTime moment = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::UTC);
        cachedOffset = QTimeZone::systemTimeZone().standardTimeOffset(moment);
        cachedHour = hour;
        cachedCurrentOffset = currentOffset;
    }
    return cachedOffset;
}

}  // namespace

ClockReading ReadClock() {
    ClockReading reading;
    if (clockFunction()) {
        const QDateTime now = ClockNow();
        reading.localDays = WallClockDays(now);
        reading.standardOffsetSeconds = now.timeZone().standardTimeOffset(now);
        return reading;
    }
    // The system clock through the C library, which keeps the zone loaded: a QDateTime in local time
    // costs microseconds per reading, too much for a stamp on each of many thousand changes.
    const qint64 msecs = QDateTime::currentMSecsSinceEpoch();
    const time_t seconds = time_t(msecs / 1000);
    struct tm local {};
    localtime_r(&seconds, &local);
    const qint64 day = QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday).toJulianDay() - kDayZeroJulian;
    const qint64 msecsOfDay =
        ((local.tm_hour * 60 + local.tm_min) * 60 + std::min(local.tm_sec, 59)) * qint64(1000) + msecs % 1000;
    reading.localDays = double(day) + double(msecsOfDay) / 86400000.0;
    // Outside daylight-saving time the current offset is the standard one.
    reading.standardOffsetSeconds =
        local.tm_isdst > 0 ? standardOffsetDuringDaylightTime(msecs, local.tm_gmtoff) : int(local.tm_gmtoff);
    return reading;
}
