// The installation seen through the engine, and what the host commands (dump, hold, login, logout)
// do to it, in this process and as the quillsim executable.

#include <gtest/gtest.h>
#include <QRegularExpression>
#include <QTextStream>
#include <mutex>
#include <thread>
#include <vector>

#include "Commands.h"
#include "Schema.h"
#include "TestInstallation.h"
#include "tables/DateTime.h"
#include "tables/EngineError.h"
#include "tables/Table.h"

using namespace quillsim;

namespace {

const QDateTime kLoginMoment(QDate(2024, 5, 14), QTime(9, 41, 30));

// Opens the named table under the QUILLDB alias on the installation's own session. The exclusive
// mode is set before Open is called, and the caller owns the returned table.
std::unique_ptr<tables::Table> open(TestInstallation& inst, const QString& name, bool exclusive = false) {
    auto table = std::make_unique<tables::Table>("QUILLDB", name, QString(), inst.session);
    table->SetExclusive(exclusive);
    table->Open();
    return table;
}

// Opens the table anew on each call, so it reads what LogIn, LogOut or a quillsim process wrote
// before it. The values come back in the table's order, as strings, and an empty table gives an
// empty list, which the LogOut test relies on.
QStringList values(TestInstallation& inst, const QString& tableName, const QString& field) {
    auto table = open(inst, tableName);
    QStringList result;
    for (table->First(); !table->Eof(); table->Next()) result << table->FieldByName(field).AsString();
    return result;
}

// Maps a declared schema type to the engine's field type. Any VARCHAR(n) is Alpha whatever its
// length, and every other name must match exactly. For example, "VARCHAR(40)" gives Alpha,
// "TIMESTAMP" gives DateTime, and a name not listed gives Unknown, which then fails the comparison
// with the opened field.
tables::FieldType typeOf(const QString& declared) {
    if (declared.startsWith("VARCHAR"))
        return tables::FieldType::Alpha;
    // Built once, on the first call that is not a VARCHAR.
    static const QHash<QString, tables::FieldType> types{
        {"LOGICAL", tables::FieldType::Logical}, {"SHORTINT", tables::FieldType::ShortInt},
        {"INTEGER", tables::FieldType::Integer}, {"DOUBLE", tables::FieldType::Number},
        {"MONEY", tables::FieldType::Money},     {"DATE", tables::FieldType::Date},
        {"TIME", tables::FieldType::Time},       {"TIMESTAMP", tables::FieldType::DateTime},
        {"TEXT", tables::FieldType::Memo}};
    return types.value(declared, tables::FieldType::Unknown);
}

// Captures DumpTable's text for one table in a string, so that two dumps can be compared whole:
// before and after a call, or in process and from the quillsim executable.
QString dumpOf(TestInstallation& inst, const QString& table) {
    QString text;
    QTextStream out(&text);
    DumpTable(inst.session, table, out);
    return text;
}

}  // namespace

// Checks every table of the schema against its definition: the field names, the key, each field's
// type, and the exact declared length of each VARCHAR field.
TEST(SampleInstallation, EveryTableOpensThroughTheEngine) {
    quillsim::CreateOptions options = TestInstallation::Tiny();
    options.journal = true;
    TestInstallation inst(options);
    for (const TableDef& def : TableDefs()) {
        SCOPED_TRACE(def.fileName.toStdString());
        auto table = open(inst, def.fileName);
        EXPECT_EQ(table->FieldNames(), def.fieldNames());
        EXPECT_EQ(table->KeyFieldNames(), def.key);
        for (int i = 0; i < table->FieldCount(); ++i) {
            EXPECT_EQ(table->Fields(i).DataType(), typeOf(def.fields[i].type)) << def.fields[i].name.toStdString();
            if (def.fields[i].type.startsWith("VARCHAR")) {
                // The engine reports an Alpha field's size, and rebuilding it as VARCHAR(size)
                // must give back the declared text. For example, size 40 must come from
                // VARCHAR(40).
                EXPECT_EQ("VARCHAR(" + QString::number(table->Fields(i).Size()) + ")", def.fields[i].type);
            }
        }
        // The comparison is case-sensitive, so merge.db is let off the non-empty check only while
        // the definition spells its name this way.
        if (def.fileName != "merge.db") {
            EXPECT_GT(table->RecordCount(), 0);
        }
    }

    // The runs' ends as the program names them, by a case-blind lookup.
    auto perm = open(inst, "Perm.DB");
    // Only the distance between the two indexes is checked, so a field added or dropped anywhere
    // between them changes it.
    EXPECT_EQ(perm->FieldByName("actSetupScreen").Index() - perm->FieldByName("actBrowse").Index(), 26);
    // Table names are given in mixed, lower or upper case across these tests, and each is expected
    // to open.
    auto users = open(inst, "userpref.db");
    EXPECT_EQ(users->FieldByName("sysSetupWP").Index() - users->FieldByName("sysBroadcast").Index(), 48);

    // Without the installation's passwords nothing opens.
    tables::Session stranger;
    // Points at the same config file and network directory as the installation, so the refusal
    // expected below is not a failure to find the table.
    stranger.SetConfigFile(inst.paths.configFile);
    stranger.SetNetFileDir(inst.netDir);
    tables::Table locked("QUILLDB", "USERPREF.DB", QString(), stranger);
    EXPECT_THROW(locked.Open(), tables::EngineError);
}

TEST(DumpTable, PrintsTheFieldNamesThenEveryRecord) {
    TestInstallation inst;
    const QStringList lines = dumpOf(inst, "USERPREF.DB").split('\n');
    const TableDef& def = *FindTableDef("USERPREF.DB");
    ASSERT_EQ(lines.size(), 3 + 2);  // header, 3 users, the empty rest after the last line feed
    EXPECT_EQ(lines[0], def.fieldNames().join('\t'));
    EXPECT_TRUE(lines[4].isEmpty());
    // Each record line must hold exactly one tab fewer than there are fields, so no value may
    // carry a raw tab into the line.
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(lines[i].count('\t'), def.fields.size() - 1) << lines[i].toStdString();
    const QStringList adm = lines[1].split('\t');
    EXPECT_EQ(adm[def.indexOf("Who")], "ADM");
    EXPECT_EQ(adm[def.indexOf("SuperUser")], "True");
    // A memo's line breaks are escaped, so each record stays on one line.
    EXPECT_TRUE(adm[def.indexOf("ReturnAddress")].startsWith("Harbor Light Trading\\r\\nAttn: Office Administrator"));
    // A worked example of the escaping: a backslash is doubled, a tab becomes \t, and CR and LF
    // become \r and \n. The printed text of a\b, tab, c, CR, LF, d is therefore a\\b\tc\r\nd.
    EXPECT_EQ(DumpValue("a\\b\tc\r\nd"), "a\\\\b\\tc\\r\\nd");

    // The command prints the same, and refuses a table the data directory lacks.
    const QuillsimRun run = RunQuillsim({"dump", inst.root, "perm"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, dumpOf(inst, "PERM.DB"));
    const QuillsimRun missing = RunQuillsim({"dump", inst.root, "NOTES.DB"});
    EXPECT_EQ(missing.exitCode, 1);
    // Only the NOTES part of the name is required in the message, so the command may report it
    // with or without the extension.
    EXPECT_TRUE(missing.err.contains("NOTES")) << missing.err.toStdString();
}

TEST(LogIn, CountsTheLoginAndRecordsTheMachine) {
    TestInstallation inst;
    auto userDb = open(inst, "USERDB.DB");
    // USERDB.DB's key is the database first and then the user, so each lookup passes them in that
    // order.
    ASSERT_TRUE(userDb->FindKey({"SALES", "JS"}));
    const int before = userDb->FieldByName("ntimes").AsInteger();
    // Closed here and opened again after LogIn, so the count is read anew rather than from this
    // handle's earlier state.
    userDb->Close();

    // LogIn takes the user, then the database, the machine and the moment, which is the reverse of
    // the key order above. The moment's date and time land in datelastlogin and timelastlogin.
    LogIn(inst.session, "JS", "SALES", "WS-NINE", kLoginMoment);

    userDb = open(inst, "USERDB.DB");
    ASSERT_TRUE(userDb->FindKey({"SALES", "JS"}));
    EXPECT_EQ(userDb->FieldByName("ntimes").AsInteger(), before + 1);
    EXPECT_EQ(userDb->FieldByName("datelastlogin").AsString(), "2024-05-14");
    EXPECT_EQ(userDb->FieldByName("timelastlogin").AsString(), "09:41:30");
    auto users = open(inst, "USERPREF.DB");
    ASSERT_TRUE(users->FindKey({"JS"}));
    EXPECT_EQ(users->FieldByName("LogInMachineName").AsString(), "WS-NINE");
    EXPECT_EQ(values(inst, "USERSON.DB", "Who"), QStringList({"JS", "JS"}));  // the sample's login and this one
    // The new USERSON.DB record is expected last in the table's order.
    EXPECT_EQ(values(inst, "USERSON.DB", "MachineName").last(), "WS-NINE");

    // A first login to a database makes the user's USERDB.DB record there (MKT has none in MAIN).
    ASSERT_FALSE(userDb->FindKey({"MAIN", "MKT"}));
    LogIn(inst.session, "MKT", "MAIN", "WS-TEN", kLoginMoment);
    // userDb is still open from before, and Refresh makes it see the record that LogIn has just
    // added.
    userDb->Refresh();
    ASSERT_TRUE(userDb->FindKey({"MAIN", "MKT"}));
    EXPECT_EQ(userDb->FieldByName("ntimes").AsInteger(), 1);
    // Only the shape of twinfoldno is checked: exactly 24 characters, each a capital letter from A
    // to Y.
    EXPECT_TRUE(QRegularExpression("^[A-Y]{24}$").match(userDb->FieldByName("twinfoldno").AsString()).hasMatch());
    // The new record also takes these defaults for the grid font and the toolbar.
    EXPECT_EQ(userDb->FieldByName("FontGridName").AsString(), "Arial");
    EXPECT_EQ(userDb->FieldByName("FontGridSize").AsInteger(), 9);
    EXPECT_EQ(userDb->FieldByName("ShowToolbar").AsString(), "False");
}

TEST(LogIn, IsRefusedWithoutChangingAnything) {
    TestInstallation inst;
    {
        auto settings = open(inst, "SETTINGS.DB");
        settings->Edit();
        settings->FieldByName("ForceOff").SetAsBoolean(true);
        settings->Post();
    }
    // Each case sets ForceOff, tries a login that must fail with a message starting as given, and
    // then checks that nothing in the three tables a login writes has changed.
    struct Case {
        const char* who;
        const char* db;
        bool forcedOff;
        const char* message;
    };
    // Messages are matched by prefix, so the first case needs only the beginning of what follows
    // "forced off".
    const Case cases[] = {
        {"JS", "MAIN", true, "Logins are refused: users are forced off (Server maintenance tonight"},
        {"ZZ", "MAIN", false, "There is no user ZZ."},
        {"js", "MAIN", false, "There is no user js."},  // user IDs match with case
        {"JS", "NOPE", false, "There is no contact database NOPE."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who + std::string(" ") + c.db);
        auto settings = open(inst, "SETTINGS.DB");
        settings->Edit();
        settings->FieldByName("ForceOff").SetAsBoolean(c.forcedOff);
        settings->Post();
        settings->Close();
        // USERDB.DB, USERSON.DB and USERPREF.DB are dumped together before the call, so any record
        // a refused login added or changed shows up in the comparison after it.
        const QString before = dumpOf(inst, "USERDB.DB") + dumpOf(inst, "USERSON.DB") + dumpOf(inst, "USERPREF.DB");
        try {
            LogIn(inst.session, c.who, c.db, "WS-X", kLoginMoment);
            // Reached only if LogIn returns normally. Any exception other than tables::EngineError
            // is not caught here and ends the test.
            ADD_FAILURE() << "the login was let in";
        } catch (const tables::EngineError& error) {
            EXPECT_TRUE(error.message().startsWith(c.message)) << error.message().toStdString();
        }
        EXPECT_EQ(dumpOf(inst, "USERDB.DB") + dumpOf(inst, "USERSON.DB") + dumpOf(inst, "USERPREF.DB"), before);
    }
}

TEST(LogOut, RemovesEveryLoginOfTheUserOnly) {
    TestInstallation inst;  // JS is logged in
    LogIn(inst.session, "JS", "SALES", "WS-2", kLoginMoment);
    LogIn(inst.session, "ADM", "MAIN", "WS-3", kLoginMoment);
    EXPECT_EQ(values(inst, "USERSON.DB", "Who"), QStringList({"JS", "JS", "ADM"}));

    // Lowercase js matches no record, so nothing is removed and the count is 0.
    EXPECT_EQ(LogOut(inst.session, "js"), 0);
    // Both JS records go, the sample's own and the one from WS-2, while ADM's record stays.
    EXPECT_EQ(LogOut(inst.session, "JS"), 2);
    EXPECT_EQ(values(inst, "USERSON.DB", "Who"), QStringList({"ADM"}));
    EXPECT_EQ(LogOut(inst.session, "ADM"), 1);  // the last record
    EXPECT_TRUE(values(inst, "USERSON.DB", "Who").isEmpty());
    // On an empty USERSON.DB, LogOut is expected to return 0 rather than throw.
    EXPECT_EQ(LogOut(inst.session, "ADM"), 0);
}

TEST(QuillsimCommand, LogsInAndOut) {
    TestInstallation inst;
    // --machine sets the machine name that the login records and that the output line repeats.
    QuillsimRun run = RunQuillsim({"login", inst.root, "ADM", "SALES", "--machine", "BOSS-PC"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "ADM logged in to SALES from BOSS-PC\n");
    EXPECT_EQ(values(inst, "USERSON.DB", "Who"), QStringList({"JS", "ADM"}));

    run = RunQuillsim({"logout", inst.root, "ADM"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "ADM logged out\n");
    // A second logout still exits with 0, and only the message tells that no login of the user was
    // found.
    run = RunQuillsim({"logout", inst.root, "ADM"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "ADM was not logged in\n");
    EXPECT_EQ(values(inst, "USERSON.DB", "Who"), QStringList({"JS"}));

    // Without --machine the command still runs. An unknown user makes it exit with 1 and print the
    // engine's message after the "quillsim: " prefix.
    run = RunQuillsim({"login", inst.root, "QQ", "SALES"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "quillsim: There is no user QQ.\n");
}

// Host sessions on other workstations log in and out at the same moment, on a working copy of an
// installation whose office already has users on (a copy as the benchmarks make one per run): every
// login and logout gets in, and the copy ends with the users it began with on; the original is untouched.
class ConcurrentLogins : public ::testing::TestWithParam<Backend> {};

TEST_P(ConcurrentLogins, OnACopyOfTheInstallationEveryLoginGetsIn) {
    quillsim::CreateOptions options = TestInstallation::Tiny();
    // 12 users with 3 of them logged in leaves 9 users off, which is more than the 8 station and
    // round pairs below need.
    options.users = 12;
    options.usersOn = 3;
    TestInstallation inst(options, GetParam());
    const QStringList onBefore = values(inst, "USERSON.DB", "Who");
    ASSERT_EQ(onBefore.size(), 3);
    QStringList off = values(inst, "USERPREF.DB", "Who");
    // removeAll drops every copy of a logged-in name, so off ends as exactly the users with no
    // login.
    for (const QString& who : onBefore) off.removeAll(who);
    const QString db = values(inst, "DATABASE.DB", "DB").first();

    const QString copy = inst.dir.path() + "/copy";
    // A server installation needs a schema name for its copy, while a shared-directory one passes
    // an empty string.
    CopyInstallation(inst.root, copy, inst.onServer() ? "quill_copy" : QString());

    // Four workstations at once, each logging its own users in and out in turn.
    constexpr int kStations = 4, kRounds = 2;
    std::mutex mutex;
    QStringList failures;
    std::vector<std::thread> stations;
    for (int station = 0; station < kStations; ++station) {
        // Everything is captured by reference except the station number. failures is the only
        // shared value written, and only under the mutex.
        stations.emplace_back([&, station] {
            for (int round = 0; round < kRounds; ++round) {
                // The index is station + 4 * round modulo 9, giving 0 to 3 in the first round and
                // 4 to 7 in the second. Every station and round therefore logs a different user,
                // and no two processes touch the same user.
                const QString who = off.at((station + kStations * round) % off.size());
                // A login and then a logout of the same user, each run as a quillsim process of
                // its own on the copy.
                for (const QStringList& command : {QStringList{"login", copy, who, db}, QStringList{"logout", copy, who}}) {
                    const QuillsimRun run = RunQuillsim(command);
                    if (run.exitCode != 0) {
                        std::lock_guard<std::mutex> lock(mutex);
                        failures << command.first() + " " + who + ": " + run.err.trimmed();
                    }
                }
            }
        });
    }
    // Every station is joined before failures is read, so nothing writes to it any more.
    for (std::thread& station : stations) station.join();
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();

    // The copy is read through a session of its own opened on the copy's root, while inst.session
    // still reads the original.
    tables::Session copySession;
    OpenSession(copy, copySession);
    tables::Table usersOn("QUILLDB", "USERSON.DB", "", copySession);
    usersOn.Open();
    QStringList onAfter;
    for (usersOn.First(); !usersOn.Eof(); usersOn.Next()) onAfter << usersOn.FieldByName("Who").AsString();
    // The same users in the same order on the copy means every login was matched by its logout.
    EXPECT_EQ(onAfter, onBefore);
    EXPECT_EQ(values(inst, "USERSON.DB", "Who"), onBefore);
}

INSTANTIATE_ON_BOTH_BACKENDS(ConcurrentLogins);

TEST(HoldTable, KeepsOtherSessionsOutWhileItHolds) {
    TestInstallation inst;
    struct Case {
        bool holdExclusive;
        bool openExclusive;
        bool opens;
    };
    // A shared hold keeps out only an exclusive open, while an exclusive hold keeps out both kinds
    // of open.
    const Case cases[] = {{false, true, false}, {false, false, true}, {true, false, false}, {true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "held exclusive " << c.holdExclusive << ", opened exclusive "
                                        << c.openExclusive);
        HoldProcess holder(inst.root, "CONTACT.DB", c.holdExclusive);
        // The hold must be in place before the open is tried, or the case proves nothing.
        ASSERT_TRUE(holder.holding()) << holder.errorText().toStdString();
        tables::Table contacts("QUILLDB", "CONTACT.DB", QString(), inst.session);
        contacts.SetExclusive(c.openExclusive);
        if (c.opens) {
            EXPECT_NO_THROW(contacts.Open());
        } else {
            try {
                contacts.Open();
                ADD_FAILURE() << "opened while held";
            } catch (const tables::EngineError& error) {
                EXPECT_TRUE(error.message().contains("CONTACT.DB")) << error.message().toStdString();
            }
        }
        // Closed even after a refused open, then released, so each case ends with the table free.
        contacts.Close();
        holder.release();
        // Opening exclusive after the release shows that no trace of the hold is left before the
        // next case starts its own holder.
        contacts.SetExclusive(true);
        EXPECT_NO_THROW(contacts.Open());  // free again once the holder has let go
        contacts.Close();
    }
}

TEST(HoldTable, CannotHoldWhatIsInUseOrMissing) {
    TestInstallation inst;
    // This session's exclusive open must stop a hold from starting, and the holder's error text
    // comes back with the quillsim prefix.
    auto contacts = open(inst, "CONTACT.DB", /*exclusive=*/true);
    HoldProcess blocked(inst.root, "CONTACT.DB", false);
    EXPECT_FALSE(blocked.holding());
    EXPECT_TRUE(blocked.errorText().startsWith("quillsim: Table CONTACT.DB is in use"))
        << blocked.errorText().toStdString();
    // Closed so that the hold tried next is not refused because of this table.
    contacts->Close();

    HoldProcess missing(inst.root, "NOTES.DB", false);
    EXPECT_FALSE(missing.holding());
    EXPECT_TRUE(missing.errorText().contains("NOTES")) << missing.errorText().toStdString();

    // With --seconds the hold ends by itself, so the run returns, exits with 0 and reports only
    // what it held.
    const QuillsimRun timed = RunQuillsim({"hold", inst.root, "EVENT.DB", "--seconds", "1"});
    EXPECT_EQ(timed.exitCode, 0) << timed.err.toStdString();
    EXPECT_EQ(timed.out, "holding EVENT.DB\n");
}
