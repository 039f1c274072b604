#pragma once
// The table work behind the who-is-on list: who is logged in (USERSON.DB), each one's full name and
// machine (USERPREF.DB) and latest login (USERDB.DB), and the texts of the list's cells. No widgets
// here; the list window and the command-line front end show what these functions return.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tables {
class Table;
}

namespace session {

inline const QString kFutureLogin = QStringLiteral("Future???");

// The start of the search for a user's latest login, which is also what a user without any USERDB.DB
// record shows: 1 January 1800 at 00:00:01.
double noLoginDate();
double noLoginTime();

// One row of the list: a USERSON.DB record with what the other two tables say about its user.
struct WhosOnRow {
    QString who;
    bool known = false;  // the user has a USERPREF.DB record
    QString fullName;
    QString machine;  // LogInMachineName
    QString db;       // database of the latest USERDB.DB record; empty when there is none
    double loginDate = 0;
    double loginTime = 0;
    std::optional<int> ntimes;  // login count of that record; none without a USERDB.DB record

    bool operator==(const WhosOnRow&) const = default;
};

// Reads every logged-in user in the order of USERSON.DB (opening the three tables when needed), the
// same user as often as it appears, from what the files hold now. Each user's latest USERDB.DB record
// is the one with the latest date and, on the same date, the time equal to or later than the latest so
// far: on a tie the record found later in the table wins. Each table is read once, for all users.
QList<WhosOnRow> readWhosOn(tables::Table& usersOn, tables::Table& userPref, tables::Table& userDb);

// How long ago a login was, seen at the reference moment: a relative date when the days differ
// ("Yesterday", "3 wks ago"), else the whole minutes between the two times of day (" 45 min").
QString showDuration(double referenceDate, double referenceTime, double loginDate, double loginTime, double now);
// The Duration cell: kFutureLogin when the login lies after now, else showDuration seen at now.
QString durationText(double loginDate, double loginTime, double now);
// The login date in the locale's short date form and the time of day in its long time form.
QString loginMomentText(double loginDate, double loginTime);
// A time of day in the locale's long time form, without a time zone.
QString longTimeText(double time);

// The seven cells of a row: Who, Fullname, Database, In Database Since, Duration, # times, Machine.
QStringList rowCells(const WhosOnRow& row, double now);
QStringList columnTitles();

}  // namespace session
