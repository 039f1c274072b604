// The force-off flows on a sample installation: the checks before anything is written, the check of
// the requester's password, what Force Off and Allow On write, the last-request text and the warning
// minutes offered for what is stored.

#include <gtest/gtest.h>
#include <QDateTime>
#include <optional>

#include "SessionTestSupport.h"
#include "common/Clock.h"
#include "session/ForceOff.h"
#include "tables/DateTime.h"
#include "tables/Table.h"

namespace {

// The alias under which the tests open SETTINGS.DB and USERPREF.DB.
const QString kAlias = QStringLiteral("QUILLDB");

using ForceOff = OnBothBackends<SessionTest>;
using ForceOffFiles = SessionTest;

TEST_P(ForceOff, ChecksComeBeforeAnyWriteAndOnlyTheRightRequesterForcesUsersOff) {
    struct Case {
        const char* name;
        QString who;
        QString reason;
        bool confirm;
        QString storedPassword;                // given to the requester first ("" = none)
        std::optional<QString> typedPassword;  // nullopt: the prompt is cancelled
        session::ForceOffOutcome outcome;
        int passwordPrompts;
    };
    // The outcomes show the order of the checks. Blank who, blank reason, a reason longer than the
    // field, and control characters are all rejected with no prompt. "declined" has a password
    // stored but zero prompts, so confirmation comes before the password. "js" is unknown because
    // the requester ID must match its case. The password match ignores case and trailing blanks,
    // and an empty stored password skips the prompt.
    const QList<Case> cases{
        {"blank who", " \t", "Backup", true, "", QString(), session::ForceOffOutcome::BlankWho, 0},
        {"blank reason", "JS", "\r\n ", true, "", QString(), session::ForceOffOutcome::BlankReason, 0},
        {"reason longer than the field", "JS", QString(101, 'r'), true, "", QString(),
         session::ForceOffOutcome::LongReason, 0},
        {"reason with a line break", "JS", "Back\nsoon", true, "", QString(),
         session::ForceOffOutcome::ReasonControlCharacters, 0},
        {"declined", "JS", "Backup", false, "tulip", QString("tulip"), session::ForceOffOutcome::Declined, 0},
        {"not a user", "ZZ", "Backup", true, "", QString(), session::ForceOffOutcome::UnknownRequester, 0},
        {"other case of a user ID", "js", "Backup", true, "", QString(), session::ForceOffOutcome::UnknownRequester, 0},
        {"wrong password", "JS", "Backup", true, "tulip", QString("tulips"), session::ForceOffOutcome::WrongPassword,
         1},
        {"prompt cancelled", "JS", "Backup", true, "tulip", std::nullopt, session::ForceOffOutcome::PasswordCancelled,
         1},
        {"right password", "JS", "Backup", true, "tulip", QString("tulip"), session::ForceOffOutcome::Forced, 1},
        {"typed in capitals", "JS", "Backup", true, "tulip", QString("TULIP"), session::ForceOffOutcome::Forced, 1},
        // The stored form has no trailing blanks: typed ones do not make the password wrong.
        {"typed with trailing blanks", "JS", "Backup", true, "tulip", QString("tulip  "),
         session::ForceOffOutcome::Forced, 1},
        {"no password", "JS", "Backup", true, "", QString("anything"), session::ForceOffOutcome::Forced, 0},
    };
    TestInstallation inst(TestInstallation::Tiny(), backend());
    const QVariantMap before = settingsRecord(inst.session);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the settings before each case, because the forced cases write into the record.
        setSettings(inst.session, before);
        ASSERT_EQ(settingsRecord(inst.session), before);
        // Sets the password this case needs. An empty string means JS has none.
        setUser(inst.session, "JS", {{"password", c.storedPassword}});

        tables::Table settings(kAlias, "SETTINGS.DB", "", inst.session);
        tables::Table users(kAlias, "USERPREF.DB", "", inst.session);
        int prompts = 0;
        // These callbacks stand in for the confirmation and password dialogs, so each answer comes
        // from the case.
        session::ForceOffQuestions questions;
        questions.confirm = [&] { return c.confirm; };
        // Checks that the prompt is for the requester as typed, and counts how many times it is
        // asked.
        questions.password = [&](const QString& who) {
            EXPECT_EQ(who, c.who);
            ++prompts;
            return c.typedPassword;
        };
        const session::ForceOffOutcome outcome =
            session::forceUsersOff(settings, users, {c.who, c.reason, 5}, questions);
        // Compared as int so that a mismatch prints plain numbers.
        EXPECT_EQ(int(outcome), int(c.outcome));
        EXPECT_EQ(prompts, c.passwordPrompts);
        settings.Close();

        const QVariantMap after = settingsRecord(inst.session);
        if (c.outcome == session::ForceOffOutcome::Forced) {
            EXPECT_TRUE(after.value("forceoff").toBool());
            EXPECT_EQ(after.value("forcewho").toString(), c.who);
        } else {
            EXPECT_EQ(after, before) << "nothing written";
        }
    }
}

TEST_P(ForceOff, ForceOffWritesTheRequestAndAllowOnOnlyLetsUsersBackIn) {
    TestInstallation inst(TestInstallation::Tiny(), backend());
    SetFixedClock(QDateTime(QDate(2024, 3, 13), QTime(14, 25, 36)));
    // A null requester makes lastTimeText return kFirstTime. A warning of 40 shows the clamping on
    // write.
    setSettings(inst.session, {{"forceWho", QVariant()}, {"forceWarn", 40}});
    tables::Table settings(kAlias, "SETTINGS.DB", "", inst.session);
    EXPECT_EQ(session::lastTimeText(session::readForceStatus(settings)), session::kFirstTime);

    session::writeForceOff(settings, "MKT", "Disk change; back at 15:00", 40);
    const QVariantMap forced = settingsRecord(inst.session);
    EXPECT_TRUE(forced.value("forceoff").toBool());
    EXPECT_EQ(forced.value("forcewho").toString(), "MKT");
    // The date is stored as a day count and the time as a fraction of a day, so both are converted
    // before comparing.
    EXPECT_EQ(forced.value("forcedate").toDouble(), tables::DateToDays(QDate(2024, 3, 13)));
    EXPECT_EQ(tables::FractionToTime(forced.value("forcetime").toDouble()), QTime(14, 25, 36));
    EXPECT_EQ(forced.value("forcereason").toString(), "Disk change; back at 15:00");
    // 40 passes through clampedWarning and is stored as 15.
    EXPECT_EQ(forced.value("forcewarn").toInt(), 15) << "written back within 1..15";

    // Moving the clock shows that Allow On does not restamp the stored request.
    SetFixedClock(QDateTime(QDate(2024, 3, 14), QTime(9, 0)));
    int asked = 0;
    // The comma expression counts each question and then returns the answer. Declining keeps
    // ForceOff true.
    EXPECT_EQ(session::allowUsersOn(settings, [&] { return ++asked, false; }), session::AllowOnOutcome::Declined);
    EXPECT_TRUE(settingsRecord(inst.session).value("forceoff").toBool());
    EXPECT_EQ(session::allowUsersOn(settings, [&] { return ++asked, true; }), session::AllowOnOutcome::Allowed);
    EXPECT_EQ(asked, 2);
    QVariantMap allowed = settingsRecord(inst.session);
    EXPECT_FALSE(allowed.value("forceoff").toBool());
    // Putting ForceOff back to true and then comparing the whole record proves that no other field
    // changed.
    allowed.insert("forceoff", true);
    EXPECT_EQ(allowed, forced) << "Allow On changes ForceOff only";

    EXPECT_EQ(session::lastTimeText(session::readForceStatus(settings)),
              "The last time a forced logout was requested was by MKT on 2024-03-13 at 14:25:36 because "
              "\"Disk change; back at 15:00\"");
}

TEST_F(ForceOffFiles, WarningMinutesOfferedAndWrittenStayWithinOneToFifteen) {
    struct Case {
        int stored, shown, written;
    };
    // Values below 1 are shown as 3 but written as 1, values above 15 become 15 both ways, and
    // values inside the range are kept.
    for (const Case& c : {Case{0, 3, 1}, Case{-4, 3, 1}, Case{1, 1, 1}, Case{7, 7, 7}, Case{15, 15, 15},
                          Case{16, 15, 15}, Case{40, 15, 15}}) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(session::shownWarning(c.stored), c.shown);
        EXPECT_EQ(session::clampedWarning(c.stored), c.written);
    }
}

// The user IDs come back in key order. indexOfUser ignores case, and gives -1 for an ID not in the
// list and for an empty string.
TEST_P(ForceOff, UserIdsInKeyOrderAndTheStoredRequesterFoundWithoutRegardToCase) {
    TestInstallation inst(TestInstallation::Tiny(), backend());
    tables::Table users(kAlias, "USERPREF.DB", "", inst.session);
    const QStringList ids = session::userIds(users);
    EXPECT_EQ(ids, QStringList({"ADM", "JS", "MKT"}));
    EXPECT_EQ(session::indexOfUser(ids, "mkt"), 2);
    EXPECT_EQ(session::indexOfUser(ids, "RB"), -1);
    EXPECT_EQ(session::indexOfUser(ids, ""), -1);
}

// A fresh session pointed at the installation's engine configuration. An empty return from
// RegisterSettingsPassword means the password was registered, which lets SETTINGS.DB open.
TEST_F(ForceOffFiles, SettingsPasswordComesFromTheSettingsFileBesideTheEngineConfiguration) {
    TestInstallation inst;
    tables::Session fresh;
    fresh.SetConfigFile(inst.paths.configFile);
    fresh.SetNetFileDir(inst.netDir);
    EXPECT_EQ(session::RegisterSettingsPassword(fresh), QString());
    tables::Table settings(kAlias, "SETTINGS.DB", "", fresh);
    EXPECT_NO_THROW(settings.Open()) << "the second password opens SETTINGS.DB";

    // With no configuration file at the given path, RegisterSettingsPassword returns text
    // describing the problem instead of an empty string.
    tables::Session elsewhere;
    elsewhere.SetConfigFile(inst.root + "/missing/tables.ini");
    EXPECT_FALSE(session::RegisterSettingsPassword(elsewhere).isEmpty()) << "a missing file is said";
}

}  // namespace

// Runs every TEST_P of ForceOff once for each backend.
INSTANTIATE_ON_BOTH_BACKENDS(ForceOff);
