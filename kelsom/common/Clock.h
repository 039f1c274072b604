#pragma once
// The program's one reading of the clock. Record keys (NewTwinfoldKey), journal stamps (NowGMT) and
// relative dates against today all ask it, so that a test can fix the moment, and the time zone it
// is seen in, for everything at once.

#include <QDateTime>
#include <functional>

// The current date and time in the zone taken as local: the system clock in the system's zone
// unless a test set a clock. Its date() and time() are the local wall-clock reading.
QDateTime ClockNow();

// Replaces the clock; an empty function restores the system clock.
void SetClock(std::function<QDateTime()> clock);
// Fixes the clock at one moment (its own time zone, or the system's for a local QDateTime).
void SetFixedClock(const QDateTime& moment);
void ResetClock();

// Conversions of the program's date-time values (days since 30 December 1899 00:00, the time of day
// as the fraction) from a wall-clock reading.
double WallClockDays(const QDateTime& moment);
// ClockNow as such a value.
double NowDays();

// One reading of the clock for time stamps: the local date and time as days, and the seconds that
// the zone's standard time is ahead of UTC at that moment (whatever the season). On the system clock
// this is cheap enough to stamp every record of a bulk change; a test clock gives the same from its
// moment and zone.
struct ClockReading {
    double localDays = 0;
    int standardOffsetSeconds = 0;
};
ClockReading ReadClock();
