#include "common/Clock.h"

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
