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
    // The zone's reading of a second is the same for every millisecond of it: it is worked out once per
    // second, since a bulk pass stamps thousands of records a second and the conversion to local time
    // costs more than the rest of a stamp. The C library's zone (as tzset last loaded it) is part of
    // the key, so a change of zone is seen at once.
    struct SecondReading {
        bool valid = false;
        time_t second = 0;
        long zoneOffset = 0;
        const char* zoneNames[2] = {nullptr, nullptr};
        qint64 day = 0;
        qint64 msecsOfDay = 0;  // at the start of the second
        int standardOffsetSeconds = 0;
    };
    thread_local SecondReading last;
    if (!last.valid || last.second != seconds || last.zoneOffset != timezone || last.zoneNames[0] != tzname[0] ||
        last.zoneNames[1] != tzname[1]) {
        struct tm local {};
        localtime_r(&seconds, &local);
        last.day = QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday).toJulianDay() - kDayZeroJulian;
        last.msecsOfDay = ((local.tm_hour * 60 + local.tm_min) * 60 + std::min(local.tm_sec, 59)) * qint64(1000);
        // Outside daylight-saving time the current offset is the standard one.
        last.standardOffsetSeconds =
            local.tm_isdst > 0 ? standardOffsetDuringDaylightTime(msecs, local.tm_gmtoff) : int(local.tm_gmtoff);
        last.second = seconds;
        // Read after localtime_r, which loads the zone the first time.
        last.zoneOffset = timezone;
        last.zoneNames[0] = tzname[0];
        last.zoneNames[1] = tzname[1];
        last.valid = true;
    }
    const qint64 msecsOfDay = last.msecsOfDay + msecs % 1000;
    reading.localDays = double(last.day) + double(msecsOfDay) / 86400000.0;
    reading.standardOffsetSeconds = last.standardOffsetSeconds;
    return reading;
}
