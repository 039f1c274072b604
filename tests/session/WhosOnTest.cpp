// The who-is-on rows and their cell texts: the one walk of USERDB.DB gives what a walk per logged-in
// user gives (ties to the record found later), users without a USERPREF.DB or USERDB.DB record, the
// same user twice, and the Duration wording from minutes ago to the future.

#include <gtest/gtest.h>
#include <QDateTime>

#include "Commands.h"
#include "SessionTestSupport.h"
#include "common/Clock.h"
#include "session/WhosOn.h"
#include "tables/DateTime.h"
#include "tables/Table.h"

namespace session {

// For failure messages: a row on one line.
std::ostream& operator<<(std::ostream& out, const WhosOnRow& row) {
    // Lives in namespace session so gtest finds it by argument lookup; a missing ntimes prints as
    // -1.
    return out << row.who.toStdString() << "|" << row.known << "|" << row.fullName.toStdString() << "|"
               << row.machine.toStdString() << "|" << row.db.toStdString() << "|" << row.loginDate << "|"
               << row.loginTime << "|" << (row.ntimes ? *row.ntimes : -1);
}

}  // namespace session

namespace {

const QString kAlias = QStringLiteral("QUILLDB");

// The list as a walk of the whole of USERDB.DB for each logged-in user finds it.
QList<session::WhosOnRow> rowsWalkingPerUser(tables::Session& s) {
    tables::Table usersOn(kAlias, "USERSON.DB", "", s), userPref(kAlias, "USERPREF.DB", "", s),
        userDb(kAlias, "USERDB.DB", "", s);
    usersOn.Open();
    userPref.Open();
    userDb.Open();
    QList<session::WhosOnRow> rows;
    for (usersOn.First(); !usersOn.Eof(); usersOn.Next()) {
        session::WhosOnRow row;
        row.who = usersOn.FieldByName("Who").AsString();
        // A user without a USERPREF.DB record keeps known false and an empty name and machine.
        if (userPref.FindKey({row.who})) {
            row.known = true;
            row.fullName = userPref.FieldByName("FullName").AsString();
            row.machine = userPref.FieldByName("LogInMachineName").AsString();
        }
        // Starts from the no-login sentinel, so any USERDB.DB record of the user replaces it.
        row.loginDate = session::noLoginDate();
        row.loginTime = session::noLoginTime();
        // A full walk of USERDB.DB for each USERSON.DB record: the slow reference that
        // readWhosOn's single walk must match.
        for (userDb.First(); !userDb.Eof(); userDb.Next()) {
            if (userDb.FieldByName("Who").AsString() != row.who)
                continue;
            const double date = userDb.FieldByName("datelastlogin").AsDateTime();
            const double time = userDb.FieldByName("timelastlogin").AsDateTime();
            // At an equal date, >= on the time lets the later record in table order win. For
            // example, ADM's MAIN and SALES records at the same moment give SALES.
            if (date > row.loginDate || (date == row.loginDate && time >= row.loginTime)) {
                row.db = userDb.FieldByName("DB").AsString();
                row.loginDate = date;
                row.loginTime = time;
                // ntimes is set only when a record matched, so a user without USERDB.DB records
                // has none.
                row.ntimes = userDb.FieldByName("ntimes").AsInteger();
            }
        }
        rows.append(row);
    }
    return rows;
}

// Builds the three cursors and leaves the reading to session::readWhosOn, so the tests compare its
// result with rowsWalkingPerUser.
QList<session::WhosOnRow> readRows(tables::Session& s) {
    tables::Table usersOn(kAlias, "USERSON.DB", "", s), userPref(kAlias, "USERPREF.DB", "", s),
        userDb(kAlias, "USERDB.DB", "", s);
    return session::readWhosOn(usersOn, userPref, userDb);
}

using WhosOn = OnBothBackends<SessionTest>;
using WhosOnFiles = SessionTest;

TEST_P(WhosOn, OneWalkGivesTheRowsOfAWalkPerUserWithTiesToTheLaterRecord) {
    quillsim::CreateOptions options = TestInstallation::Tiny();
    options.users = 4;  // ADM, JS, MKT, KL
    TestInstallation inst(options, backend());
    // Emptying USERSON.DB leaves only the logins below on.
    deleteRecords(inst.session, "USERSON.DB");
    // Yesterday at 09:15:30: the later logins add 60 and 120 seconds.
    const QDateTime morning(QDate::currentDate().addDays(-1), QTime(9, 15, 30));
    // ADM logs in to both databases at the same moment: SALES comes later in USERDB.DB and wins.
    quillsim::LogIn(inst.session, "ADM", "MAIN", "PC-ADM", morning);
    quillsim::LogIn(inst.session, "ADM", "SALES", "PC-ADM", morning);
    // JS twice, from two machines: two rows alike (the machine is the user's last one).
    quillsim::LogIn(inst.session, "JS", "SALES", "PC-JS1", morning.addSecs(60));
    // JS's MAIN login is 60 seconds after the SALES one, so MAIN is expected and the machine is
    // PC-JS2.
    quillsim::LogIn(inst.session, "JS", "MAIN", "PC-JS2", morning.addSecs(120));
    // MKT on without any USERDB.DB record; RB (a former user) on without a USERPREF.DB record.
    deleteRecords(inst.session, "USERDB.DB", "Who", "MKT");
    insertRecord(inst.session, "USERSON.DB", {{"Who", "MKT"}});
    insertRecord(inst.session, "USERSON.DB", {{"Who", "RB"}});

    const QList<session::WhosOnRow> rows = readRows(inst.session);
    EXPECT_EQ(rows, rowsWalkingPerUser(inst.session));

    // One row per USERSON.DB record: two logins each for ADM and JS, plus MKT and RB.
    ASSERT_EQ(rows.size(), 6);
    QStringList who;
    for (const auto& row : rows) who.append(row.who);
    EXPECT_EQ(who, QStringList({"ADM", "ADM", "JS", "JS", "MKT", "RB"})) << "the order of USERSON.DB";
    EXPECT_EQ(rows[0].db, "SALES");
    EXPECT_EQ(rows[0].loginDate, tables::DateToDays(morning.date()));
    EXPECT_EQ(tables::FractionToTime(rows[0].loginTime), morning.time());
    // Both rows of a user come from the same best record, so they compare equal.
    EXPECT_EQ(rows[0], rows[1]);
    EXPECT_EQ(rows[2].db, "MAIN");
    EXPECT_EQ(rows[2].machine, "PC-JS2");
    EXPECT_EQ(rows[2], rows[3]);
    EXPECT_TRUE(rows[4].known);
    EXPECT_EQ(rows[4].db, "");
    EXPECT_FALSE(rows[4].ntimes.has_value());
    EXPECT_EQ(rows[4].loginDate, session::noLoginDate());
    EXPECT_FALSE(rows[5].known);
    EXPECT_EQ(rows[5].fullName, "");
    EXPECT_EQ(rows[5].machine, "");
    EXPECT_EQ(rows[5].db, "MAIN") << "the former user's orphan record";

    // With nobody on, the list is empty rather than holding a blank row.
    deleteRecords(inst.session, "USERSON.DB");
    EXPECT_TRUE(readRows(inst.session).isEmpty());
}

TEST_F(WhosOnFiles, CellsWordTheLoginAsTheListShowsIt) {
    const QDateTime nowMoment(QDate(2024, 3, 13), QTime(14, 30, 20));
    // Fixes now at 14:30:20 on the day, so every Duration below is measured from it.
    SetFixedClock(nowMoment);
    const double now = NowDays();
    const double today = tables::DateToDays(nowMoment.date());
    // Pairs a login as days and a fraction of a day, the two numbers a row holds.
    auto at = [](const QDate& date, const QTime& time) {
        return std::pair{tables::DateToDays(date), tables::TimeToFraction(time)};
    };
    struct Case {
        const char* name;
        std::pair<double, double> login;
        QString since;
        QString duration;
    };
    const QList<Case> cases{
        {"45 minutes ago", at(nowMoment.date(), QTime(13, 45, 59)), "13/03/2024 13:45:59", " 45 min"},
        {"61 minutes ago", at(nowMoment.date(), QTime(13, 29, 0)), "13/03/2024 13:29:00", "1 hr 1 min"},
        {"120 minutes ago", at(nowMoment.date(), QTime(12, 30, 40)), "13/03/2024 12:30:40", "2 hrs"},
        {"within the minute", at(nowMoment.date(), QTime(14, 30, 1)), "13/03/2024 14:30:01", "0 min"},
        {"yesterday late", at(QDate(2024, 3, 12), QTime(23, 59)), "12/03/2024 23:59:00", "Yesterday"},
        {"yesterday later in the day", at(QDate(2024, 3, 12), QTime(18, 0)), "12/03/2024 18:00:00", "Yesterday"},
        {"weeks ago", at(QDate(2024, 2, 20), QTime(8, 0)), "20/02/2024 08:00:00", "3 wks ago"},
        {"later today", at(nowMoment.date(), QTime(14, 31, 0)), "13/03/2024 14:31:00", "Future???"},
        {"tomorrow", at(QDate(2024, 3, 14), QTime(1, 0)), "14/03/2024 01:00:00", "Future???"},
        {"no login at all",
         {session::noLoginDate(), session::noLoginTime()},
         "01/01/1800 00:00:01",
         "224 yrs 2 mos ago"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session::WhosOnRow row;
        row.who = "JS";
        row.fullName = "Jane Sutton";
        row.machine = "PC-7";
        row.db = "MAIN";
        row.loginDate = c.login.first;
        row.loginTime = c.login.second;
        // The cells run who, name, database, since, duration, count, machine, so 12 is the sixth.
        row.ntimes = 12;
        EXPECT_EQ(session::rowCells(row, now),
                  QStringList({"JS", "Jane Sutton", "MAIN", c.since, c.duration, "12", "PC-7"}));
    }
    // A login at the very moment of now gives "0 min".
    EXPECT_EQ(session::showDuration(today, now, today, now, now), "0 min");
    session::WhosOnRow unknown;
    unknown.loginDate = session::noLoginDate();
    unknown.loginTime = session::noLoginTime();
    // Without ntimes, the count cell is empty rather than 0 or -1.
    EXPECT_EQ(session::rowCells(unknown, now).at(5), "") << "no login count without a USERDB.DB record";
    EXPECT_EQ(session::columnTitles(),
              QStringList({"Who", "Fullname", "Database", "In Database Since", "Duration", "# times", "Machine"}));
}

}  // namespace

// Runs the WhosOn TEST_P cases on each backend the macro provides.
INSTANTIATE_ON_BOTH_BACKENDS(WhosOn);
