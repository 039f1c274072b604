#pragma once
// Short English wordings of elapsed times and of dates relative to a reference day, as the who-is-on
// list shows them ("1 hr 5 min", "Yesterday", "Last week", "3 mos ago"). The texts keep their blanks:
// a duration under an hour starts with one, a past date years away without "ago" ends with one.
// Date-time values are days since 30 December 1899, the time of day as the fraction; 0 is no date.

#include <QString>

// Whole minutes as "%d hrs"/"%d hr" and " %d min"; 0 gives "0 min", a negative count "".
QString DurationText(int minutes);

// "s" for a count above 1, else "".
QString PluralSuffix(int count);

// The distance between the times of day of first and second (whole minutes, dates ignored) as a
// DurationText; with withAgo, " ago" is added when the first time is the later one.
QString TimeDifferenceText(bool withAgo, double first, double second);

// date worded relative to reference ("Today", "Tomorrow", "3 wks ago", "14 days", "2 yrs 11 mos").
// The day-near words and "ago" are used only when reference is today: the three-argument form takes
// "now" from the caller, the two-argument form from ClockNow.
QString RelativeDateText(double reference, double date);
QString RelativeDateText(double reference, double date, double now);
