#pragma once
// The program's date-time values: days since 30 December 1899 00:00, the time of day as the fraction.
// Dates are whole days, times of day are fractions (stored by the engine as milliseconds since
// midnight), 0 stands for a missing date.

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace tables {

constexpr qint64 kEpochJulianDay = 2415019;  // QDate(1899, 12, 30).toJulianDay()

double DateToDays(const QDate& date);                 // whole days; an invalid date gives 0
QDate DaysToDate(double days);                        // the whole-day part (truncated toward zero)
double TimeToFraction(const QTime& time);             // fraction of a day, millisecond precision
QTime FractionToTime(double fraction);                // the fractional part of the value as a time of day
double DateTimeToDays(const QDateTime& dateTime);     // local date and time as days
QDateTime DaysToDateTime(double days);                // local date and time (millisecond precision)

}  // namespace tables
