#include "session/WhosOn.h"

#include <QDate>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>
#include <cmath>

#include "common/TimeTexts.h"
#include "tables/BulkWrites.h"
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
    for (tables::Table* table : {&userPref, &userDb, &usersOn}) openIfNeeded(*table);

    // Each table is read with one statement, of the fields the list shows only, as its file holds it at
    // the refresh: other workstations' logins and logouts show. Walking USERDB.DB record by record
    // cost the list three and a half times the plain reading of the two tables.
    QList<WhosOnRow> rows;
    QHash<QString, Latest> latest;  // one entry per user ID logged in
    tables::ReadFields(usersOn, {QStringLiteral("Who")}, [&](const QVariantList& values) {
        WhosOnRow row;
        row.who = values.at(0).toString();
        latest.insert(row.who, Latest());
        rows.append(row);
    });
    if (rows.isEmpty())
        return rows;

    // Every user at once; within each user the records come in the table's order, so "equal or later"
    // lets the later of two equal logins win, as a walk per user would.
    tables::ReadFields(userDb,
                       {QStringLiteral("Who"), QStringLiteral("DB"), QStringLiteral("datelastlogin"),
                        QStringLiteral("timelastlogin"), QStringLiteral("ntimes")},
                       [&](const QVariantList& values) {
                           const auto found = latest.find(values.at(0).toString());
                           if (found == latest.end())
                               return;
                           const double date = values.at(2).toDouble();
                           const double time = values.at(3).toDouble();
                           if (date > found->date || (date == found->date && time >= found->time)) {
                               found->db = values.at(1).toString();
                               found->date = date;
                               found->time = time;
                               found->ntimes = values.at(4).toInt();
                           }
                       });

    // The full name and machine of each user logged in; a user ID without a USERPREF.DB record shows
    // without them. An empty ID is never a user's.
    QHash<QString, QPair<QString, QString>> known;
    tables::ReadFields(userPref,
                       {QStringLiteral("Who"), QStringLiteral("FullName"), QStringLiteral("LogInMachineName")},
                       [&](const QVariantList& values) {
                           const QString who = values.at(0).toString();
                           if (!who.isEmpty() && latest.contains(who))
                               known.insert(who, {values.at(1).toString(), values.at(2).toString()});
                       });

    for (WhosOnRow& row : rows) {
        const auto user = known.constFind(row.who);
        if (user != known.constEnd()) {
            row.known = true;
            row.fullName = user->first;
            row.machine = user->second;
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
