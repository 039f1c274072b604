// The change journal on real table files: entries as the merge add-on reads them, repeats, the
// to/memo split, the switch, warnings, the open-after-error mode, retries and re-entry, and the units
// that store a change together with its entry.

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QTimer>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <chrono>
#include <ctime>
#include <thread>
#include <gtest/gtest.h>

#include "JournalTestSupport.h"
#include "QStringPrinter.h"
#include "common/Clock.h"
#include "common/Journal.h"
#include "common/JournaledChange.h"
#include "tables/EngineError.h"
#include "tables/PasswordSettings.h"
#include "tables/SqlFile.h"
#include "tables/Table.h"

using tables::DataSetState;
using tables::Table;

namespace {

// Day numbers count as in NowGMT below, the Julian day minus 2415019: 13 March 2024 is Julian day
// 2460383, and 2460383 - 2415019 = 45364.
constexpr double kMarch13 = 45364;  // 13 March 2024 as a day number

// Fixture for the journal tests on one backend. Every test starts and ends with a reset journal
// state, a fixed clock and a handler that collects warnings, so a switched-off or still-open
// journal left by one test cannot affect the next.
class JournalTest : public BackendTest {
protected:
    // Resetting first clears whatever an earlier test left in the journal state, such as the
    // active switch or an open journal. The fixed clock makes every entry's dateGMT and time equal
    // the values that expectEntry compares.
    void SetUp() override {
        ResetJournalState();
        // The handler captures this fixture, so warnings land in the list below and tests can
        // require exactly one warning or none.
        SetJournalWarningHandler([this](const QString& text) { warnings << text; });
        // 10:30 in a zone without offsets: the GMT stamp is the local reading.
        SetFixedClock(QDateTime(QDate(2024, 3, 13), QTime(10, 30), QTimeZone::utc()));
    }
    // Undoes everything SetUp installed. Clearing the handler matters because its lambda points
    // into this fixture, which is destroyed after the test; resetting the clock gives later tests
    // the system clock again.
    void TearDown() override {
        ResetJournalState();
        SetJournalWarningHandler(nullptr);
        ResetClock();
    }

    // A cursor of the installation's session, opened.
    std::unique_ptr<Table> open(TestInstallation& installation, const QString& name, bool exclusive = false) {
        // Each cursor uses the installation's own session under the QUILLDB alias, so journaled
        // changes and the journal work through the same session.
        auto table = std::make_unique<Table>(QStringLiteral("QUILLDB"), name, QString(), installation.session);
        // Exclusive opens are needed only by JournaledRun, which groups commits on a table opened
        // that way.
        table->SetExclusive(exclusive);
        table->Open();
        return table;
    }

    // Warning texts in the order the journal reported them, filled by the handler set in SetUp.
    QStringList warnings;
};
using Journal = OnBothBackends<JournalTest>;

// Compares the stored fields one by one. The fifth value of each expected entry is the TableKind
// number (12 userpref, 10 Perm, 0 CONTACT, 13 USERDB) and the sixth the action. who is always
// empty, and the stamp is the fixed clock: 10:30 is 10.5 / 24 = 0.4375 of a day.
void expectEntry(const JournalEntry& e, const JournalEntry& expected) {
    EXPECT_EQ(e.recno, expected.recno);
    EXPECT_EQ(e.database, expected.database);
    EXPECT_EQ(e.action, expected.action);
    EXPECT_EQ(e.fieldname, expected.fieldname);
    EXPECT_EQ(e.to, expected.to);
    EXPECT_EQ(e.memo, expected.memo);
    EXPECT_EQ(e.DB, expected.DB);
    EXPECT_EQ(e.who, "");
    EXPECT_EQ(e.dateGMT, kMarch13);
    EXPECT_NEAR(e.time, 10.5 / 24, 1e-8);
}

// The exact text handed to the warning handler when merge.db cannot be opened; it is compared
// verbatim, so any change to the wording shows up here.
const char* const kOpenWarning =
    "preparetable() unable to open the merge.db, Either merge.db requires repair or re-install of Twinfold";

// Journals one change of users' current record: the field set to value, posted and journaled, or
// with no field, an entry for the whole record.
void journalStep(Table& users, const char* field, const QString& value, int action) {
    // With a field, the value is posted before JournalFieldChange runs, so the entry carries the
    // stored value.
    if (field) {
        users.Edit();
        users.FieldByName(field).SetAsString(value);
        users.Post();
        JournalFieldChange(users, field, action);
    } else {
        // Without a field, the record is left unchanged and only a whole-record entry with the
        // given action is journaled.
        JournalRecordChange(users, action);
    }
}

}  // namespace

// Names match regardless of case and with or without ".DB", and map to 0 to 14. Anything else gets
// 15: merge.db, a doubled extension, a trailing dot, an empty name, "Not Set" or an unlisted
// table.
TEST(TableKind, NamesTablesWhateverTheirCaseWithOrWithoutExtension) {
    struct Case {
        QString name;
        int number;
    };
    const Case cases[] = {
        {"CONTACT.DB", 0}, {"contact.db", 0},   {"Contact", 0},     {"event.DB", 1},     {"Database.DB", 2},
        {"actions.DB", 3}, {"Steps.DB", 4},     {"plan", 5},        {"holiday.DB", 6},   {"MESSAGES.db", 7},
        {"phonemsg", 8},   {"POPUP.DB", 9},     {"Perm.DB", 10},    {"PERM.DB", 10},     {"perm", 10},
        {"filesdb.db", 11}, {"userpref.DB", 12}, {"USERDB.DB", 13}, {"relate.db", 14},   {"USERSON.DB", 15},
        {"merge.db", 15},  {"PERM.DB.DB", 15},  {"PERM.", 15},      {"", 15},            {"Not Set", 15},
        {"SETTINGS.DB", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(TableKind(c.name), c.number);
    }
}

// NowGMT adds only the zone's standard offset to the local reading and ignores daylight saving. At
// New York in July, 10:00 EDT minus the standard -5 h gives a stamp of 15:00, although real UTC is
// 14:00. At Berlin in July, 12:00 minus +1 h gives 11:00.
TEST(NowGMT, AddsOnlyTheStandardBiasToTheLocalTime) {
    struct Case {
        const char* zone;
        QDate date;
        QTime local;
        // Together with dayShift this covers stamps that land on the previous or next day. For
        // example, Kolkata at 03:00 minus 5.5 h is 21:30 of the day before, so dayShift is -1.
        double expectedHours;  // GMT stamp's time of day in hours
        int dayShift;
    };
    const Case cases[] = {
        {"UTC", QDate(2024, 7, 1), QTime(12, 0), 12, 0},
        {"America/New_York", QDate(2024, 1, 15), QTime(10, 0), 15, 0},  // standard time: true UTC
        {"America/New_York", QDate(2024, 7, 15), QTime(10, 0), 15, 0},  // daylight time: UTC is 14:00
        {"Europe/Berlin", QDate(2024, 7, 15), QTime(12, 0), 11, 0},      // UTC is 10:00
        {"Europe/Berlin", QDate(2024, 1, 15), QTime(0, 30), 23.5, -1},
        {"Asia/Kolkata", QDate(2024, 1, 15), QTime(3, 0), 21.5, -1},
        {"America/New_York", QDate(2024, 12, 31), QTime(21, 0), 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 %2").arg(c.zone, c.date.toString(Qt::ISODate)).toStdString());
        const QTimeZone zone(c.zone);
        ASSERT_TRUE(zone.isValid());
        SetFixedClock(QDateTime(c.date, c.local, zone));
        // Worked value for Berlin on 15 January at 00:30: Julian day 2460325 - 2415019 = 45306,
        // minus 1, plus 23.5 / 24, gives 45305.979.
        const double expected = double(c.date.toJulianDay() - 2415019 + c.dayShift) + c.expectedHours / 24;
        EXPECT_NEAR(NowGMT(), expected, 1e-9);
    }
    // A plain TEST has no fixture TearDown, so the clock is reset here.
    ResetClock();
}

// Runs the real clock rather than a fixed one. TZ is switched and tzset called so that the C
// library's local time follows each zone in turn.
TEST(NowGMT, SystemClockFollowsTheSameRuleInEveryZone) {
    // Between them these zones are in daylight-saving time on any date, so both kinds of reading are
    // taken whenever the test runs.
    const QByteArray saved = qgetenv("TZ");
    for (const char* zoneId : {"UTC", "America/New_York", "Australia/Sydney", "Europe/Berlin"}) {
        SCOPED_TRACE(zoneId);
        qputenv("TZ", zoneId);
        tzset();
        const QDateTime before = QDateTime::currentDateTime();
        const double stamp = NowGMT();
        const QTimeZone zone(zoneId);
        // standardTimeOffset is in seconds east of UTC, so dividing by 86400 gives days. For
        // Berlin, 3600 / 86400 takes 1/24 off the wall-clock day number. The two-second tolerance
        // covers the time between reading before and calling NowGMT.
        const double expected = WallClockDays(before) - zone.standardTimeOffset(before) / 86400.0;
        EXPECT_NEAR(stamp, expected, 2.0 / 86400);
    }
    // TZ is restored as found, unset again if it was absent, and tzset is run once more so later
    // tests see the original zone.
    if (saved.isNull()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", saved);
    }
    tzset();
}

// One installation carries entries of four kinds: two field entries from a field list, a record
// entry from BeforePost, a field entry on CONTACT with its DB value, and a delete entry.
TEST_P(Journal, EntriesNameTableRecordDatabaseFieldValueActionAndGmtStamp) {
    TestInstallation installation(JournalOptions(true), backend());
    // DecideJournalActive is true here because JournalOptions(true) creates merge.db.
    ASSERT_TRUE(DecideJournalActive(installation.session));

    auto users = open(installation, "userpref.DB");
    ASSERT_TRUE(users->FindKey({"ADM"}));
    users->Edit();
    users->FieldByName("Fullname").SetAsString("Ada Admin");
    users->FieldByName("Password").SetAsString("secret");
    // Two listed fields give two entries, in the order of the list.
    PostJournaled(*users, QStringList{"Fullname", "Password"});

    auto perm = open(installation, "Perm.DB");
    // The entry is written from inside the Post, and only for edits; inserts on this cursor would
    // not be journaled.
    perm->BeforePost = [](Table& t) {
        if (t.State() == DataSetState::Edit) JournalRecordChange(t, kJournalRecordChanged);
    };
    ASSERT_TRUE(perm->FindKey({"MAIN", "ADM"}));
    const QString permKey = perm->FieldByName("twinfoldno").AsString();
    // twinfoldno keys are 24 letters, the length NewTwinfoldKey produces.
    ASSERT_EQ(permKey.size(), 24);
    perm->Edit();
    perm->FieldByName("Access").SetAsBoolean(false);
    // With no field list, PostJournaled relies on the BeforePost hook to produce the entry.
    PostJournaled(*perm);

    auto contacts = open(installation, "CONTACT.DB");
    contacts->First();
    const QString contactKey = contacts->FieldByName("recno").AsString();
    const QString contactDb = contacts->FieldByName("DB").AsString();
    contacts->Edit();
    contacts->FieldByName("who").SetAsString("JS");
    PostJournaled(*contacts, QStringList{"who"});

    auto userdb = open(installation, "USERDB.DB");
    ASSERT_TRUE(userdb->FindKey({"SALES", "ADM"}));
    const QString userdbKey = userdb->FieldByName("twinfoldno").AsString();
    // The delete is journaled with action 3 using the record's key and DB value, and the record is
    // then gone, as the FindKey below confirms.
    DeleteJournaled(*userdb);

    const auto entries = JournalEntries(installation);
    ASSERT_EQ(entries.size(), 5);
    expectEntry(entries[0], {"ADM", 0, 0, "", 12, 0, "Fullname", "Ada Admin", "", ""});
    expectEntry(entries[1], {"ADM", 0, 0, "", 12, 0, "Password", "secret", "", ""});
    expectEntry(entries[2], {permKey, 0, 0, "", 10, 6, "", "", "", "MAIN"});
    expectEntry(entries[3], {contactKey, 0, 0, "", 0, 0, "who", "JS", "", contactDb});
    expectEntry(entries[4], {userdbKey, 0, 0, "", 13, 3, "", "", "", "SALES"});
    EXPECT_FALSE(userdb->FindKey({"SALES", "ADM"}));
    EXPECT_TRUE(warnings.isEmpty());
    // The journal is closed after each call, so another program can use merge.db between changes.
    EXPECT_FALSE(CurrentJournalStatus().isOpen);  // closed again after every call
}

// A change identical to the last stored one is skipped, but it counts again once a different entry
// came between. Trace: Ada stored, Ada skipped, pw stored, Ada stored, record 6 stored, 6 skipped,
// 2 stored, 6 stored, Bea stored, for 7 entries in all.
TEST_P(Journal, RepeatedChangeIsStoredOnceAndCountsAgainAfterAnother) {
    TestInstallation installation(JournalOptions(true), backend());
    // Switches journaling on directly without DecideJournalActive; merge.db exists because of
    // JournalOptions(true).
    SetJournalActive(true);
    auto users = open(installation, "USERPREF.DB");
    ASSERT_TRUE(users->FindKey({"ADM"}));

    struct Step {
        const char* field;  // nullptr: a record entry
        const char* value;
        int action;
        bool stored;
    };
    const Step steps[] = {
        {"FullName", "Ada", 0, true},   {"FullName", "Ada", 0, false}, {"Password", "pw", 0, true},
        {"FullName", "Ada", 0, true},   {nullptr, "", 6, true},        {nullptr, "", 6, false},
        {nullptr, "", 2, true},         {nullptr, "", 6, true},        {"FullName", "Bea", 0, true},
    };
    int expected = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(QString("%1 %2 %3").arg(s.field ? s.field : "record", s.value).arg(s.action).toStdString());
        // Each step is its own committed unit, so the repeat rule is checked across units.
        JournaledChange change(*users);
        journalStep(*users, s.field, s.value, s.action);
        change.Commit();
        if (s.stored) ++expected;
        EXPECT_EQ(JournalEntries(installation).size(), expected);
    }
}

// Values up to 255 characters stay in to, and longer ones move to memo with to left empty. The
// letter follows the length (255 gives 'v', 256 and 4000 give 'w'), and the lengths differ, so no
// value repeats the one before.
TEST_P(Journal, ValuesLongerThan255CharactersGoToTheMemo) {
    TestInstallation installation(JournalOptions(true), backend());
    SetJournalActive(true);
    auto users = open(installation, "USERPREF.DB");
    ASSERT_TRUE(users->FindKey({"ADM"}));
    for (int length : {255, 256, 4000}) {
        users->Edit();
        users->FieldByName("ReturnAddress").SetAsString(QString(length, QChar('a' + length % 26)));
        PostJournaled(*users, QStringList{"ReturnAddress"});
    }
    const auto entries = JournalEntries(installation);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].to, QString(255, QChar('a' + 255 % 26)));
    EXPECT_EQ(entries[0].memo, "");
    EXPECT_EQ(entries[1].to, "");
    EXPECT_EQ(entries[1].memo, QString(256, QChar('a' + 256 % 26)));
    EXPECT_EQ(entries[2].memo, QString(4000, QChar('a' + 4000 % 26)));
}

// Within one unit the journal's insert keeps what it set for the entry before: every entry must still
// carry its own field, value, action and place (to or memo).
TEST_P(Journal, EntriesOfOneUnitEachCarryTheirOwnValues) {
    TestInstallation installation(JournalOptions(true), backend());
    SetJournalActive(true);
    auto users = open(installation, "USERPREF.DB");
    ASSERT_TRUE(users->FindKey({"ADM"}));
    // At 300 characters this goes to the memo, and the short ReturnAddress value after it must not
    // inherit it.
    const QString longText(300, QChar('r'));
    struct Step {
        const char* field;  // nullptr: a record entry
        QString value;
        int action;
    };
    const Step steps[] = {
        {"FullName", "Ada", 0}, {nullptr, "", 6},      {"ReturnAddress", longText, 0},
        {"FullName", "Ada", 1}, {"FullName", "", 1},   {nullptr, "", 2},
        {"ReturnAddress", "Short", 1},
    };
    {
        // All seven entries go into one unit and are stored only at Commit.
        JournaledChange unit(*users);
        for (const Step& s : steps) journalStep(*users, s.field, s.value, s.action);
        unit.Commit();
    }
    const auto entries = JournalEntries(installation);
    ASSERT_EQ(entries.size(), 7);
    expectEntry(entries[0], {"ADM", 0, 0, "", 12, 0, "FullName", "Ada", "", ""});
    expectEntry(entries[1], {"ADM", 0, 0, "", 12, 6, "", "", "", ""});
    expectEntry(entries[2], {"ADM", 0, 0, "", 12, 0, "ReturnAddress", "", longText, ""});
    expectEntry(entries[3], {"ADM", 0, 0, "", 12, 1, "FullName", "Ada", "", ""});
    // An empty value is stored as an empty to, not skipped.
    expectEntry(entries[4], {"ADM", 0, 0, "", 12, 1, "FullName", "", "", ""});
    expectEntry(entries[5], {"ADM", 0, 0, "", 12, 2, "", "", "", ""});
    // A short value after a memo entry: to is filled and memo is empty again.
    expectEntry(entries[6], {"ADM", 0, 0, "", 12, 1, "ReturnAddress", "Short", "", ""});
}

// With twinfoldno cleared the entry is still written, with an empty recno and the record's DB.
TEST_P(Journal, RecordWithoutKeyStillGetsAnEntry) {
    TestInstallation installation(JournalOptions(true), backend());
    SetJournalActive(true);
    auto perm = open(installation, "perm");
    ASSERT_TRUE(perm->FindKey({"MAIN", "JS"}));
    perm->Edit();
    perm->FieldByName("twinfoldno").Clear();
    // This overload journals the whole record with the given action as part of the post.
    PostJournaled(*perm, kJournalRecordChanged);
    const auto entries = JournalEntries(installation);
    ASSERT_EQ(entries.size(), 1);
    expectEntry(entries[0], {"", 0, 0, "", 10, 6, "", "", "", "MAIN"});
}

// SETTINGS.DB has TableKind 15, so the change is posted but produces no entry and no warning.
TEST_P(Journal, TableOutsideTheListIsNotJournaled) {
    TestInstallation installation(JournalOptions(true), backend());
    SetJournalActive(true);
    auto settings = open(installation, "SETTINGS.DB");
    settings->Edit();
    settings->FieldByName("forceReason").SetAsString("maintenance");
    PostJournaled(*settings, QStringList{"forceReason"});
    EXPECT_TRUE(JournalEntries(installation).isEmpty());
    EXPECT_TRUE(warnings.isEmpty());
}

// Integers print as decimals, and a cleared integer prints as "0". Cleared dates, times, booleans
// and strings print as empty. Dates are day numbers, and times are day fractions with up to 15
// significant digits: 10:05 is 36300 / 86400 = 0.420138888888889. Booleans print as True or False.
TEST_P(Journal, FieldValueTextFollowsTheFieldType) {
    // No journal is needed, because only the text of field values is checked.
    TestInstallation installation(JournalOptions(false), backend());
    auto userdb = open(installation, "USERDB.DB");
    auto contacts = open(installation, "CONTACT.DB");
    userdb->First();
    userdb->Edit();
    // Both cursors are put in edit mode so values can be set, then cancelled at the end, so
    // nothing is stored.
    contacts->Edit();
    struct Case {
        Table* table;
        const char* field;
        QVariant value;  // invalid: cleared
        QString text;
    };
    const Case cases[] = {
        {userdb.get(), "ntimes", 42, "42"},
        {userdb.get(), "ntimes", -7, "-7"},
        {userdb.get(), "ntimes", QVariant(), "0"},
        {userdb.get(), "LastTab", QVariant(), "0"},
        {userdb.get(), "LastTab", 3, "3"},
        {userdb.get(), "datelastlogin", 36526.0, "36526"},
        {userdb.get(), "datelastlogin", QVariant(), ""},
        {userdb.get(), "timelastlogin", 0.5, "0.5"},
        {userdb.get(), "timelastlogin", 0.25, "0.25"},
        {userdb.get(), "timelastlogin", (10 * 3600 + 5 * 60) / 86400.0, "0.420138888888889"},
        {userdb.get(), "timelastlogin", QVariant(), ""},
        {userdb.get(), "ShowToolbar", true, "True"},
        {userdb.get(), "ShowToolbar", false, "False"},
        {userdb.get(), "ShowToolbar", QVariant(), ""},
        {userdb.get(), "FontDataName", "Arial", "Arial"},
        {userdb.get(), "FontDataName", QVariant(), ""},
        {userdb.get(), "LastFilter", "who = 'JS'\nand more", "who = 'JS'\nand more"},
        {contacts.get(), "NoMail", true, "True"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 %2").arg(c.field, c.value.toString()).toStdString());
        // An invalid QVariant clears the field.
        c.table->FieldByName(c.field).SetAsVariant(c.value);
        EXPECT_EQ(FieldValueText(c.table->FieldByName(c.field)), c.text);
    }
    // Types without a rule of their own give the table layer's edit text.
    for (const char* field : {"Balance", "LastChanged", "Company"}) {
        SCOPED_TRACE(field);
        EXPECT_EQ(FieldValueText(contacts->FieldByName(field)), contacts->FieldByName(field).Text());
    }
    userdb->Cancel();
    contacts->Cancel();
}

// Once DecideJournalActive finds no merge.db, journaling stays off for the whole run, even if the
// file appears later. The byte comparison proves the copied file was neither opened for writing
// nor changed.
TEST_F(JournalTest, MissingJournalAtCreationKeepsJournalingOffForTheRun) {
    TestInstallation installation(JournalOptions(false));
    EXPECT_FALSE(DecideJournalActive(installation.session));
    // merge.db appears later in the run (copied from another installation): it is never opened.
    TestInstallation other(JournalOptions(true));
    ASSERT_TRUE(QFile::copy(other.tablePath("merge.db"), installation.tablePath("merge.db")));
    QFile copied(installation.tablePath("merge.db"));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    // A snapshot of the copied journal, compared after the changes.
    const QByteArray before = copied.readAll();
    copied.close();

    auto users = open(installation, "USERPREF.DB");
    ASSERT_TRUE(users->FindKey({"ADM"}));
    users->Edit();
    users->FieldByName("FullName").SetAsString("Changed");
    PostJournaled(*users, QStringList{"FullName"});
    // A record entry outside PostJournaled is ignored as well.
    JournalRecordChange(*users, kJournalRecordChanged);

    EXPECT_FALSE(JournalActive());
    EXPECT_TRUE(warnings.isEmpty());
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), before);
    // The change itself is stored even though journaling is off.
    EXPECT_EQ(users->FieldByName("FullName").AsString(), "Changed");
}

// Each of four ways merge.db can fail to open gives exactly one warning over two changes, switches
// journaling off, and leaves both changes stored.
TEST_F(JournalTest, UnopenableJournalWarnsOnceSwitchesOffAndTheChangeStands) {
    enum class Fault { Removed, Damaged, Emptied, HeldExclusively };
    for (Fault fault : {Fault::Removed, Fault::Damaged, Fault::Emptied, Fault::HeldExclusively}) {
        SCOPED_TRACE(int(fault));
        // Without this reset, the journal switched off by the previous fault would hide the
        // warning expected for this one.
        ResetJournalState();
        warnings.clear();
        TestInstallation installation(JournalOptions(true));
        ASSERT_TRUE(DecideJournalActive(installation.session));
        tables::Session otherSession;
        std::unique_ptr<Table> holder;
        switch (fault) {
            case Fault::Removed:
                ASSERT_TRUE(QFile::remove(installation.tablePath("merge.db")));
                break;
            case Fault::Damaged: {
                QFile file(installation.tablePath("merge.db"));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                // 8192 bytes of 'x' do not form a readable database file.
                file.write(QByteArray(8192, 'x'));
                break;
            }
            case Fault::Emptied: {  // : > merge.db
                QFile file(installation.tablePath("merge.db"));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                break;
            }
            case Fault::HeldExclusively:
                // Another session holds merge exclusively, so this process cannot open it.
                quillsim::OpenSession(installation.root, otherSession);
                holder = std::make_unique<Table>("QUILLDB", "merge", QString(), otherSession);
                holder->SetExclusive(true);
                holder->Open();
                break;
        }
        auto users = open(installation, "USERPREF.DB");
        ASSERT_TRUE(users->FindKey({"ADM"}));
        for (const char* name : {"First", "Second"}) {
            users->Edit();
            users->FieldByName("FullName").SetAsString(name);
            PostJournaled(*users, QStringList{"FullName"});
        }
        // Only one warning, although two changes were made: after the first failure journaling is
        // off.
        EXPECT_EQ(warnings, QStringList{kOpenWarning});
        EXPECT_FALSE(JournalActive());
        tables::Session reader;
        quillsim::OpenSession(installation.root, reader);
        Table check("QUILLDB", "USERPREF.DB", QString(), reader);
        check.Open();
        ASSERT_TRUE(check.FindKey({"ADM"}));
        // A fresh session reads what is stored, so the second change counts, not merely the
        // cursor's buffer.
        EXPECT_EQ(check.FieldByName("FullName").AsString(), "Second");
        if (fault == Fault::Emptied) {
            // Damaged, and left as found: no table header, protected or plain, was written into it.
            EXPECT_EQ(QFileInfo(installation.tablePath("merge.db")).size(), 0);
        }
        // After the holder releases merge, it still holds no entries, so nothing was journaled
        // while it was held.
        if (holder) {
            holder->Close();
            EXPECT_TRUE(JournalEntries(installation).isEmpty());
        }
    }
}

// An entry written in BeforePost is dropped when the Post fails, the cursor stays in insert state,
// and the corrected record's identical entry is then written.
TEST_P(Journal, FailedPostAfterItsEntryLeavesNoEntry) {
    TestInstallation installation(JournalOptions(true), backend());
    SetJournalActive(true);
    auto perm = open(installation, "PERM.DB");
    perm->BeforePost = [](Table& t) {
        if (t.State() == DataSetState::Insert) JournalRecordChange(t, kJournalRecordAdded);
    };
    perm->Insert();
    perm->FieldByName("DB").SetAsString("MAIN");
    // DB MAIN with Who ADM already exists, so the Post fails on the duplicate key after BeforePost
    // has journaled.
    perm->FieldByName("Who").SetAsString("ADM");  // exists already: the Post fails
    perm->FieldByName("twinfoldno").SetAsString("AOAQBBBBCCCCDDDDEEEEFFFF");
    EXPECT_THROW(PostJournaled(*perm), tables::EngineError);
    EXPECT_EQ(perm->State(), DataSetState::Insert);
    EXPECT_TRUE(JournalEntries(installation).isEmpty());

    // The same entry for the corrected record is written: the dropped one is not remembered as stored.
    perm->FieldByName("Who").SetAsString("NEW");
    PostJournaled(*perm);
    const auto entries = JournalEntries(installation);
    ASSERT_EQ(entries.size(), 1);
    expectEntry(entries[0], {"AOAQBBBBCCCCDDDDEEEEFFFF", 0, 0, "", 10, 2, "", "", "", "MAIN"});
}

// An error while the journal is open leaves it open, with closeAfterEntry set. The next journaled
// change clears that flag, and entries continue as one unit per change.
TEST_F(JournalTest, ErrorWhileOpenKeepsTheJournalOpenForTheRestOfTheRun) {
    TestInstallation installation(JournalOptions(true));
    SetJournalActive(true);
    auto users = open(installation, "USERPREF.DB");
    ASSERT_TRUE(users->FindKey({"ADM"}));
    {
        JournaledChange change(*users);
        // The unknown field throws inside an uncommitted unit, which is destroyed without Commit.
        EXPECT_THROW(JournalFieldChange(*users, "NoSuchField", 0), tables::EngineError);
    }
    EXPECT_TRUE(CurrentJournalStatus().isOpen);
    EXPECT_TRUE(CurrentJournalStatus().closeAfterEntry);

    users->Edit();
    users->FieldByName("FullName").SetAsString("Kept Open");
    PostJournaled(*users, QStringList{"FullName"});
    EXPECT_TRUE(CurrentJournalStatus().isOpen);
    EXPECT_FALSE(CurrentJournalStatus().closeAfterEntry);

    // Still one unit with each changed table's own data.
    auto perm = open(installation, "PERM.DB");
    ASSERT_TRUE(perm->FindKey({"MAIN", "JS"}));
    perm->Edit();
    perm->FieldByName("Access").SetAsBoolean(false);
    // The key is changed to an existing one so the Post fails after BeforePost has written its
    // entry; the count of two below shows that entry was dropped.
    perm->FieldByName("Who").SetAsString("ADM");  // duplicate key: the Post fails, no entry
    perm->BeforePost = [](Table& t) { JournalRecordChange(t, kJournalRecordChanged); };
    EXPECT_THROW(PostJournaled(*perm), tables::EngineError);
    perm->Cancel();
    users->Edit();
    users->FieldByName("FullName").SetAsString("Again");
    PostJournaled(*users, QStringList{"FullName"});

    const auto entries = JournalEntries(installation);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].to, "Kept Open");
    EXPECT_EQ(entries[1].to, "Again");
    EXPECT_TRUE(warnings.isEmpty());
    ResetJournalState();  // closes the journal while its session exists
}

namespace {

// Opens merge.db directly, as another program of the installation would.
std::unique_ptr<tables::SqlFile> openJournalFile(TestInstallation& installation) {
    // Tries the secondary password first, then the primary. The read from sqlite_master confirms
    // the password actually opens the file. On failure it reports through ADD_FAILURE and returns
    // null, which callers check with ASSERT_TRUE.
    const auto passwords = tables::ReadPasswordSettings(installation.paths.passwordFile);
    for (const QString& password : {passwords.secondary, passwords.primary}) {
        try {
            auto file = std::make_unique<tables::SqlFile>(installation.tablePath("merge.db"), password);
            file->Exec("SELECT count(*) FROM sqlite_master");
            return file;
        } catch (const tables::EngineError&) {
        }
    }
    ADD_FAILURE() << "merge.db cannot be opened";
    return nullptr;
}

}  // namespace

// BEGIN IMMEDIATE lets others read but not write, so the entry waits until the commit after 300
// ms. 250 ms leaves slack for timer precision.
TEST_F(JournalTest, BrieflyLockedJournalIsWaitedFor) {
    TestInstallation installation(JournalOptions(true));
    SetJournalActive(true);
    auto users = open(installation, "USERPREF.DB");
    ASSERT_TRUE(users->FindKey({"ADM"}));
    // Another program stores into the journal for a moment.
    auto other = openJournalFile(installation);
    ASSERT_TRUE(other);
    other->Exec("BEGIN IMMEDIATE");
    std::thread holder([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other->Exec("COMMIT");
    });
    QElapsedTimer elapsed;
    elapsed.start();
    users->Edit();
    users->FieldByName("FullName").SetAsString("Waited");
    PostJournaled(*users, QStringList{"FullName"});
    holder.join();
    EXPECT_GE(elapsed.elapsed(), 250);
    const auto entries = JournalEntries(installation);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].to, "Waited");
}

// The journal is held for 600 ms after a first entry. The single-shot timer fires only if the wait
// processes events, and the nested change it starts on holiday.DB must be refused with an
// EngineError rather than written during the pause.
TEST_F(JournalTest, BusyJournalIsWaitedForAndChangesDuringThePauseAreRefused) {
    TestInstallation installation(JournalOptions(true));
    SetJournalActive(true);
    auto users = open(installation, "USERPREF.DB");
    auto holidays = open(installation, "holiday.DB");
    ASSERT_TRUE(users->FindKey({"ADM"}));
    // A first entry takes the journal's one-time set-up (its key, its attach) out of the way.
    users->Edit();
    users->FieldByName("Password").SetAsString("first");
    PostJournaled(*users, QStringList{"Password"});
    auto other = openJournalFile(installation);
    ASSERT_TRUE(other);
    other->Exec("BEGIN IMMEDIATE");
    std::thread holder([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        other->Exec("COMMIT");
    });
    bool nestedRefused = false;
    QTimer::singleShot(20, [&] {
        try {
            JournaledChange nested(*holidays);
            JournalRecordChange(*holidays, kJournalRecordChanged);
            nested.Commit();
        } catch (const tables::EngineError&) {
            nestedRefused = true;
        }
    });
    QElapsedTimer elapsed;
    elapsed.start();
    users->Edit();
    users->FieldByName("FullName").SetAsString("Retried");
    PostJournaled(*users, QStringList{"FullName"});
    holder.join();
    EXPECT_GE(elapsed.elapsed(), 550);
    EXPECT_TRUE(nestedRefused);  // the pause processed events, and the change they started was refused
    const auto entries = JournalEntries(installation);
    ASSERT_EQ(entries.size(), 2);  // the refused nested change wrote nothing
    EXPECT_EQ(entries[1].to, "Retried");
    // entriesGivenUp stays 0, so the waited-for entry was stored, not abandoned.
    EXPECT_EQ(CurrentJournalStatus().entriesGivenUp, 0);
}

// Another program stores into merge.db and holds it so that not even reading it is possible for a
// while (its commit, or a large change that spilled to the file): the journal is busy, not damaged.
// Opening it is tried again until the other program is done; journaling stays on and the change is
// stored with its entry.
TEST_F(JournalTest, JournalTooBusyToOpenIsWaitedForAndStaysOn) {
    // BEGIN EXCLUSIVE blocks even reading, so opening merge.db fails as busy. Retrying is expected
    // here; treating the failure as damage would warn and switch journaling off, as in the
    // unopenable case.
    TestInstallation installation(JournalOptions(true));
    ASSERT_TRUE(DecideJournalActive(installation.session));
    auto users = open(installation, "USERPREF.DB");
    ASSERT_TRUE(users->FindKey({"ADM"}));
    auto other = openJournalFile(installation);
    ASSERT_TRUE(other);
    other->Exec("BEGIN EXCLUSIVE");
    std::thread holder([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        other->Exec("COMMIT");
    });
    users->Edit();
    users->FieldByName("FullName").SetAsString("After The Wait");
    EXPECT_NO_THROW(PostJournaled(*users, QStringList{"FullName"}));
    holder.join();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    EXPECT_TRUE(JournalActive());
    const auto entries = JournalEntries(installation);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].to, "After The Wait");
}

// An INSERT refused on merge.db is an error, not busy: it is not retried, the entry counts as
// given up, journaling stays on, and the change is not stored either.
TEST_P(Journal, RefusedEntryIsNotRetriedAndStoresNeitherEntryNorChange) {
    TestInstallation installation(JournalOptions(true), backend());
    SetJournalActive(true);
    // Only writes of this kind on merge.db are refused.
    installation.refuseWrites("merge.db", "INSERT");
    auto users = open(installation, "USERPREF.DB");
    ASSERT_TRUE(users->FindKey({"ADM"}));
    const QString before = users->FieldByName("FullName").AsString();
    QElapsedTimer elapsed;
    elapsed.start();
    users->Edit();
    users->FieldByName("FullName").SetAsString("Never Stored");
    EXPECT_THROW(PostJournaled(*users, QStringList{"FullName"}), tables::EngineError);
    // Not "busy": trying again would only fail again (1000 attempts took ten seconds).
    EXPECT_LT(elapsed.elapsed(), 5000);
    EXPECT_EQ(CurrentJournalStatus().entriesGivenUp, 1);
    EXPECT_TRUE(JournalActive());  // a lost entry does not switch journaling off
    EXPECT_TRUE(JournalEntries(installation).isEmpty());
    tables::Session reader;
    quillsim::OpenSession(installation.root, reader);
    Table check("QUILLDB", "USERPREF.DB", QString(), reader);
    check.Open();
    ASSERT_TRUE(check.FindKey({"ADM"}));
    EXPECT_EQ(check.FieldByName("FullName").AsString(), before);
}

namespace {

// Exit code by which the forked child reports that no private mount namespace is available; the
// parent then skips the test.
constexpr int kNoPrivateMounts = 77;

// In a child process: the installation copied onto a small file system of its own (a tmpfs in a
// private mount namespace), one journaled change made while there is room, then the file system
// filled but for freeKiB, and the same change again. Writes the second change's error, what
// USERPREF.DB then holds and the number of journal entries to report, one per line.
[[noreturn]] void changeOnAFullDisk(const QString& root, const QString& report, int freeKiB) {
    // The 8 MiB tmpfs is mounted in a new mount namespace whose root is made recursively private,
    // so the mount stays inside the child. If any of the three steps fails, the child exits with
    // kNoPrivateMounts.
    const QString small = root + "/small";
    QDir().mkpath(small);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=8m") != 0)
        ::_exit(kNoPrivateMounts);
    QStringList lines;
    try {
        const QString copy = small + "/inst";
        // Works on a copy placed on the small file system, so only it fills up.
        quillsim::CopyInstallation(root, copy);
        tables::Session session;
        quillsim::OpenSession(copy, session);
        // The forked child starts from the parent's journal state, so it resets and decides afresh
        // for the copy's session.
        ResetJournalState();
        DecideJournalActive(session);
        Table users("QUILLDB", "USERPREF.DB", QString(), session);
        users.Open();
        users.FindKey({"ADM"});
        users.Edit();
        users.FieldByName("FullName").SetAsString("While There Was Room");
        PostJournaled(users, QStringList{"FullName"});  // keys, attaches and the hint file made meanwhile

        // Fill the file system, then give back freeKiB.
        const QByteArray filler = QFile::encodeName(small + "/filler");
        // Writes 4096-byte blocks until a write comes up short, that is, until the disk is full.
        // It then shortens the file by freeKiB * 1024 bytes; for 4 this frees one block.
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const QByteArray block(4096, 'f');
        qint64 size = 0;
        while (::write(fd, block.constData(), size_t(block.size())) == block.size()) size += block.size();
        [[maybe_unused]] const int truncated = ::ftruncate(fd, size - qint64(freeKiB) * 1024);
        ::close(fd);

        users.Edit();
        users.FieldByName("FullName").SetAsString("On A Full Disk");
        try {
            PostJournaled(users, QStringList{"FullName"});
            lines << "stored without an error";
        } catch (const tables::EngineError& e) {
            // The message is flattened to one line because the report is read back line by line.
            // Cancel leaves the edit state.
            lines << QString(e.message()).replace('\n', ' ');
            users.Cancel();
        }
        ::unlink(filler.constData());
        tables::Session reader;
        quillsim::OpenSession(copy, reader);
        Table check("QUILLDB", "USERPREF.DB", QString(), reader);
        check.Open();
        check.FindKey({"ADM"});
        lines << check.FieldByName("FullName").AsString();
        Table merge("QUILLDB", "merge", QString(), reader);
        merge.Open();
        // The number of journal entries, expected to be 1, from the first change only.
        lines << QString::number(merge.RecordCount());
        ResetJournalState();
    } catch (const std::exception& e) {
        // Any other failure becomes a single line, so the parent's three-line check fails and
        // shows it.
        lines << QString("failed: %1").arg(e.what());
    }
    // _exit below ends the child without the parent's destructors or gtest's exit handling running
    // a second time.
    QFile out(report);
    if (out.open(QIODevice::WriteOnly))
        out.write(lines.join('\n').toUtf8());
    out.close();
    ::_exit(0);
}

}  // namespace

// The disk fills up while a change and its journal entry are stored: the change is not stored, and the
// administrator is told the cause as the engine words it (a full disk, on merge.db), not that the
// journal may be in use. 4 KiB are left: room for the changed table's rollback journal to begin, not
// for the change journal's.
TEST_F(JournalTest, FullDiskDuringAnEntryIsToldAsSuch) {
    TestInstallation installation(JournalOptions(true));
    const QString report = installation.root + "/full-disk.txt";
    // Runs in a child so the namespace and mount never affect this process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        changeOnAFullDisk(installation.root, report, 4);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // If the machine cannot make a private mount, the test is skipped rather than failed.
    if (WEXITSTATUS(status) == kNoPrivateMounts)
        GTEST_SKIP() << "no private mount namespace for a small file system here";
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("The change could not be recorded in the change journal (merge.db), so it was "
                                    "not stored: Table merge.db cannot be written: the disk is full."))
        << lines[0].toStdString();
    EXPECT_FALSE(lines[0].contains("in use")) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "While There Was Room");  // the change was not stored ...
    EXPECT_EQ(lines[2], "1");                     // ... nor its entry
}

// JournaledRun commits the changes with their entries in groups. Only changes marked done are
// committed, and a group still open when the run ends leaves neither changes nor entries.
TEST_P(Journal, RunCommitsWholeGroupsAndAnUnfinishedGroupLeavesNoTrace) {
    TestInstallation installation(JournalOptions(true, 20), backend());
    SetJournalActive(true);
    QStringList keys;
    int committed = 0;
    {
        // A run works on an exclusive open, and the scope ends it before the data is read back.
        auto contacts = open(installation, "CONTACT.DB", true);
        JournaledRun run(*contacts, 5);
        contacts->First();
        for (int i = 0; i < 13; ++i, contacts->Next()) {
            keys << contacts->FieldByName("recno").AsString();
            contacts->Edit();
            contacts->FieldByName("Company").SetAsString(QString("Run %1").arg(i));
            contacts->Post();
            JournalFieldChange(*contacts, "Company", 0);
            // The thirteenth change is posted and journaled but never marked done, so it stays in
            // the open group.
            if (i < 12)
                run.ChangeDone();
        }
        // Groups hold five changes, fewer when a group's time runs out first (a loaded machine), so
        // at least the first ten are committed. The run ends with an error: the open group (from the
        // last commit to the thirteenth change, which was never done) is dropped.
        committed = run.ChangesCommitted();
    }
    // At least the two full groups of five are committed, but never the thirteenth change.
    ASSERT_GE(committed, 10);
    ASSERT_LT(committed, 13);
    const auto entries = JournalEntries(installation);
    ASSERT_EQ(int(entries.size()), committed);
    tables::Session reader;
    quillsim::OpenSession(installation.root, reader);
    Table check("QUILLDB", "CONTACT.DB", QString(), reader);
    check.Open();
    // Records up to the committed count hold their value and the matching entry; later ones do not
    // hold their run value.
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(check.FindKey({keys[i]}));
        const QString value = QString("Run %1").arg(i);
        if (i < committed) {
            EXPECT_EQ(check.FieldByName("Company").AsString(), value);
            EXPECT_EQ(entries[i].recno, keys[i]);
            EXPECT_EQ(entries[i].to, value);
        } else {
            EXPECT_NE(check.FieldByName("Company").AsString(), value);
        }
    }
}

// Each call decides afresh from its own session and sets JournalActive to the result, so the
// second call switches journaling off again.
TEST_P(Journal, DecideLooksForMergeDbInTheAliasDirectory) {
    TestInstallation with(JournalOptions(true), backend());
    TestInstallation without(JournalOptions(false), backend());
    EXPECT_TRUE(DecideJournalActive(with.session));
    EXPECT_TRUE(JournalActive());
    EXPECT_FALSE(DecideJournalActive(without.session));
    EXPECT_FALSE(JournalActive());
}

INSTANTIATE_ON_BOTH_BACKENDS(Journal);
