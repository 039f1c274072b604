#include "session/WhosOn.h"

#include <QDate>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>
#include <cmath>

#include "common/TimeTexts.h"
#include "tables/DateTime.h"
#include "tables/Table.h"

namespace session {

namespace {

void openIfNeeded(tables::Table& table) {
    if (!table.Active())
        table.Open();
}

// The latest login found so far for one user.
struct Latest {
    QString db;
    double date = noLoginDate();
    double time = noLoginTime();
    std::optional<int> ntimes;
};

}  // namespace

double noLoginDate() {
    return tables::DateToDays(QDate(1800, 1, 1));
}

double noLoginTime() {
    return tables::TimeToFraction(QTime(0, 0, 1));
}

QList<WhosOnRow> readWhosOn(tables::Table& usersOn, tables::Table& userPref, tables::Table& userDb) {
    for (tables::Table* table : {&userPref, &userDb, &usersOn}) {
        openIfNeeded(*table);
        table->Refresh();  // other workstations' logins and logouts
    }

    QList<WhosOnRow> rows;
    QHash<QString, Latest> latest;  // one entry per user ID logged in
    tables::Field& onWho = usersOn.FieldByName(QStringLiteral("Who"));
    for (usersOn.First(); !usersOn.Eof(); usersOn.Next()) {
        WhosOnRow row;
        row.who = onWho.AsString();
        latest.insert(row.who, Latest());
        rows.append(row);
    }
    if (rows.isEmpty())
        return rows;

    // One walk of USERDB.DB for every user at once; within each user the records come in the table's
    // order, so "equal or later" lets the later of two equal logins win, as a walk per user would.
    tables::Field& dbWho = userDb.FieldByName(QStringLiteral("Who"));
    tables::Field& dbCode = userDb.FieldByName(QStringLiteral("DB"));
    tables::Field& dbDate = userDb.FieldByName(QStringLiteral("datelastlogin"));
    tables::Field& dbTime = userDb.FieldByName(QStringLiteral("timelastlogin"));
    tables::Field& dbCount = userDb.FieldByName(QStringLiteral("ntimes"));
    for (userDb.First(); !userDb.Eof(); userDb.Next()) {
        const auto found = latest.find(dbWho.AsString());
        if (found == latest.end())
            continue;
        const double date = dbDate.AsDateTime();
        const double time = dbTime.AsDateTime();
        if (date > found->date || (date == found->date && time >= found->time)) {
            found->db = dbCode.AsString();
            found->date = date;
            found->time = time;
            found->ntimes = dbCount.AsInteger();
        }
    }

    tables::Field& fullName = userPref.FieldByName(QStringLiteral("FullName"));
    tables::Field& machine = userPref.FieldByName(QStringLiteral("LogInMachineName"));
    for (WhosOnRow& row : rows) {
        if (userPref.FindKey({row.who})) {
            row.known = true;
            row.fullName = fullName.AsString();
            row.machine = machine.AsString();
        }
        const Latest& login = latest[row.who];
        row.db = login.db;
        row.loginDate = login.date;
        row.loginTime = login.time;
        row.ntimes = login.ntimes;
    }
    return rows;
}

QString showDuration(double referenceDate, double referenceTime, double loginDate, double loginTime, double now) {
    if (std::trunc(referenceDate) != std::trunc(loginDate))
        return RelativeDateText(referenceDate, loginDate, now);
    return TimeDifferenceText(false, referenceTime, loginTime);
}

QString durationText(double loginDate, double loginTime, double now) {
    if (loginDate + loginTime > now)
        return kFutureLogin;
    return showDuration(now, now, loginDate, loginTime, now);
}

QString longTimeText(double time) {
    // The long form may carry a time zone ("t"), which a time of day on its own does not have.
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*")));
    return QLocale().toString(tables::FractionToTime(time), format.trimmed());
}

QString loginMomentText(double loginDate, double loginTime) {
    return QLocale().toString(tables::DaysToDate(loginDate), QLocale::ShortFormat) + QLatin1Char(' ') +
           longTimeText(loginTime);
}

QStringList columnTitles() {
    return {QStringLiteral("Who"),      QStringLiteral("Fullname"),
            QStringLiteral("Database"), QStringLiteral("In Database Since"),
            QStringLiteral("Duration"), QStringLiteral("# times"),
            QStringLiteral("Machine")};
}

QStringList rowCells(const WhosOnRow& row, double now) {
    return {row.who,
            row.fullName,
            row.db,
            loginMomentText(row.loginDate, row.loginTime),
            durationText(row.loginDate, row.loginTime, now),
            row.ntimes ? QString::number(*row.ntimes) : QString(),
            row.machine};
}

}  // namespace session
