// Tables of an alias kept on a PostgreSQL server: the alias's settings, reaching the server (or being
// told in words that it cannot be reached), the cursor on a server table, the open's and the records'
// locks between sessions, and transactions.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "TestServer.h"
#include "tables/AliasSettings.h"
#include "tables/EngineError.h"
#include "tables/ServerConnection.h"
#include "tables/ServerCursor.h"
#include "tables/ServerDecode.h"
#include "tables/Session.h"
#include "tables/Table.h"

using namespace tables;

namespace {

// A program directory whose tables.ini holds the alias QUILLDB with the given lines.
struct AliasDir {
    explicit AliasDir(const QString& lines) {
        QFile ini(configFile());
        ini.open(QIODevice::WriteOnly | QIODevice::Text);
        ini.write(("[QUILLDB]\n" + lines + "\n").toUtf8());
    }
    QString configFile() const { return dir.path() + QStringLiteral("/tables.ini"); }
    std::unique_ptr<Session> session(const QString& user = QStringLiteral("ADM")) const {
        auto s = std::make_unique<Session>();
        s->SetConfigFile(configFile());
        s->SetIdentity(QStringLiteral("tables_tests"), user);
        return s;
    }
    QTemporaryDir dir;
};

QString openError(Session& session, const QString& table, bool exclusive = false) {
    Table t("QUILLDB", table, "", session);
    t.SetExclusive(exclusive);
    try {
        t.Open();
    } catch (const EngineError& e) {
        return e.message();
    }
    return QString();
}

// A server table fixture: a schema of its own with PERM (two-field key) and EVENTS (every field type).
class ServerTables : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(schema.ready()) << schema.error().toStdString();
        QString message;
        ASSERT_TRUE(schema.exec(QStringLiteral(
                                    "CREATE TABLE %1.perm (\"DB\" varchar(8) COLLATE \"C\", \"Who\" varchar(3) COLLATE "
                                    "\"C\", \"twinfoldno\" varchar(24), \"Access\" boolean, \"Extra\" varchar(20), "
                                    "PRIMARY KEY (\"DB\", \"Who\"));"
                                    "CREATE TABLE %1.events (\"recno\" varchar(24) COLLATE \"C\" PRIMARY KEY, "
                                    "\"Day\" date, \"At\" time, \"Stamp\" timestamp, \"Count\" smallint, \"Total\" "
                                    "integer, \"Ratio\" double precision, \"Fee\" numeric(15,4), \"Done\" boolean, "
                                    "\"Notes\" text)")
                                    .arg(schema.name()),
                                &message))
            << message.toStdString();
        dir = std::make_unique<AliasDir>(
            QStringLiteral("DRIVER=POSTGRES\nCONNINFO=%1\nSCHEMA=%2").arg(schema.connInfo(), schema.name()));
    }

    void addPerm(const QString& db, const QString& who, const QString& extra = QStringLiteral("x")) {
        ASSERT_TRUE(schema.exec(QStringLiteral("INSERT INTO %1.perm VALUES ('%2', '%3', 'T', true, '%4')")
                                    .arg(schema.name(), db, who, extra)));
    }

    TestSchema schema;
    std::unique_ptr<AliasDir> dir;
};

}  // namespace

TEST(AliasSettings, ReadsTheDriverAndRefusesWhatCannotWork) {
    struct Case {
        const char* lines;
        const char* error;  // a part of the message; nullptr: accepted
    } cases[] = {
        {"PATH=/srv/quill", nullptr},
        {"DRIVER=postgres\nCONNINFO=service=quill", nullptr},
        {"DRIVER=ORACLE\nCONNINFO=service=quill", "names the driver ORACLE"},
        {"DRIVER=POSTGRES", "CONNINFO= is missing"},
        {"DRIVER=POSTGRES\nCONNINFO=host=db1 password=Secret99", "has a password in its CONNINFO"},
        {"DRIVER=POSTGRES\nCONNINFO=postgresql://kelsom:Secret99@db1/quill", "has a password in its CONNINFO"},
        {"DRIVER=POSTGRES\nCONNINFO=host=db1 password", "not a valid libpq connection string"},
        {"DRIVER=POSTGRES\nCONNINFO=host=db1\nCONNECT_TIMEOUT=0", "CONNECT_TIMEOUT=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const QStringList lines = QString::fromUtf8(c.lines).split('\n');
        try {
            const AliasSettings settings = ReadAliasSettings("QUILLDB", lines, "/opt/kelsom/tables.ini");
            EXPECT_EQ(c.error, nullptr);
            if (settings.onServer()) {
                EXPECT_EQ(settings.schema, "quill");  // the default
            }
        } catch (const EngineError& e) {
            ASSERT_NE(c.error, nullptr) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.error))) << e.message().toStdString();
            EXPECT_FALSE(e.message().contains("Secret99")) << e.message().toStdString();
        }
    }
}

TEST(ServerConnection, AServerThatDoesNotAnswerIsToldInWordsWithinTheTimeout) {
    // A port that takes connections and never says a word, and a port where nothing listens.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);

    const int closed = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in closedAddress{};
    closedAddress.sin_family = AF_INET;
    closedAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(closed, reinterpret_cast<sockaddr*>(&closedAddress), sizeof closedAddress);
    length = sizeof closedAddress;
    ::getsockname(closed, reinterpret_cast<sockaddr*>(&closedAddress), &length);
    const int closedPort = ntohs(closedAddress.sin_port);
    ::close(closed);

    struct Case {
        int port;
        const char* words;
    } cases[] = {{port, "did not answer within 1 seconds"}, {closedPort, "Connection refused"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        AliasDir dir(QStringLiteral("DRIVER=POSTGRES\nCONNINFO=host=127.0.0.1 port=%1 dbname=quill sslmode=disable\n"
                                    "CONNECT_TIMEOUT=1")
                         .arg(c.port));
        auto session = dir.session();
        QElapsedTimer clock;
        clock.start();
        const QString error = openError(*session, "USERPREF.DB");
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_TRUE(error.startsWith("The database server of alias QUILLDB")) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.words))) << error.toStdString();
    }
    ::close(silent);
}

// Records are read in the server's binary form: every value of every type the engine knows reads as
// its text form gives it (and as the program's stored form has it), on both sides of the epochs (30
// December 1899 for the program, 1 January 2000 for the server) and at the ends of each type's range.
TEST(ServerDecode, EveryTypeReadsTheSameInBinaryAsFromItsText) {
    QString why;
    const QString connInfo = TestServerConnInfo(&why);
    ASSERT_FALSE(connInfo.isEmpty()) << why.toStdString();
    const AliasSettings alias =
        ReadAliasSettings("QUILLDB", {"DRIVER=POSTGRES", "CONNINFO=" + connInfo}, "KELSOM_TEST_PG");
    ServerConnection server(alias, {"tables_tests", "ADM", "test"});
    struct Case {
        FieldType type;
        const char* value;  // an SQL expression of the column's type
        QVariant stored;    // what it reads as; invalid: no value
    } cases[] = {
        {FieldType::Logical, "true", 1LL},
        {FieldType::Logical, "false", 0LL},
        {FieldType::ShortInt, "(-32768)::smallint", -32768LL},
        {FieldType::Integer, "2147483647", 2147483647LL},
        {FieldType::Integer, "(-9007199254740993)::bigint", -9007199254740993LL},
        {FieldType::Number, "0.1::double precision", 0.1},
        {FieldType::Number, "(-1.5e300)::double precision", -1.5e300},
        {FieldType::Number, "0.1::real", 0.1},
        {FieldType::Money, "12.5::numeric(19,4)", 12.5},
        {FieldType::Money, "(-0.0001)::numeric(19,4)", -0.0001},
        {FieldType::Money, "0::numeric(19,4)", 0.0},
        {FieldType::Money, "100000000::numeric", 100000000.0},
        {FieldType::Money, "123456789012345.6789::numeric(19,4)", 123456789012345.6789},
        {FieldType::Money, "0.000000012345::numeric", 0.000000012345},
        {FieldType::Date, "'1899-12-30'::date", 0LL},
        {FieldType::Date, "'1899-12-29'::date", -1LL},
        {FieldType::Date, "'2000-01-01'::date", 36526LL},
        {FieldType::Date, "'2024-02-29'::date", 45351LL},
        {FieldType::Date, "'1601-01-01'::date", -109205LL},
        {FieldType::Time, "'00:00:00'::time", 0LL},
        {FieldType::Time, "'13:45:07.123'::time", 49507123LL},
        {FieldType::Time, "'23:59:59.999'::time", 86399999LL},
        {FieldType::DateTime, "'1899-12-30 00:00:00'::timestamp", 0.0},
        {FieldType::DateTime, "'1899-12-29 06:00:00'::timestamp", -1.25},
        {FieldType::DateTime, "'2000-01-01 18:00:00'::timestamp", 36526.75},
        {FieldType::DateTime, "'1999-12-31 12:00:00'::timestamp", 36525.5},
        {FieldType::DateTime, "'1776-07-04 18:00:00'::timestamp", -45103.75},
        {FieldType::Alpha, "'Zeile äöü '' \" ; --'::varchar(20)", QString::fromUtf8("Zeile äöü ' \" ; --")},
        {FieldType::Alpha, "''::varchar(3)", QString()},
        {FieldType::Memo, "repeat('x', 70000)", QString(70000, 'x')},
        {FieldType::Memo, "NULL::text", QVariant()},
        {FieldType::Date, "NULL::date", QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const QString sql = QStringLiteral("SELECT %1").arg(QString::fromUtf8(c.value));
        const ServerResult text = server.exec(sql, {}, "test", 0);
        const ServerResult binary = server.exec(sql, {}, "test", 1);
        const QVariant fromText = ServerStoredAt(c.type, text.get(), 0, 0);
        const QVariant fromBinary = ServerStoredAt(c.type, binary.get(), 0, 0);
        EXPECT_EQ(fromBinary.typeId(), fromText.typeId());
        EXPECT_EQ(fromBinary, fromText) << fromBinary.toString().toStdString() << " / " << fromText.toString().toStdString();
        EXPECT_EQ(fromBinary, c.stored) << fromBinary.toString().toStdString();
    }
}

TEST_F(ServerTables, WalksInBinaryKeyOrderAcrossBatchesWithFindKeyHasKeyAndFilters) {
    QStringList values;
    for (int i = 0; i < 150; ++i) values << QStringLiteral("('D%1', '%2', 't', true, '')").arg(i % 3).arg(i, 3, 10, QChar('0'));
    ASSERT_TRUE(schema.exec(QStringLiteral("INSERT INTO %1.perm VALUES %2").arg(schema.name(), values.join(','))));
    addPerm("MAIN", "abc");
    addPerm("MAIN", "ABC");
    addPerm("MAIN", "Abc");
    auto session = dir->session();
    Table perm("QUILLDB", "Perm.DB", "", *session);
    perm.Open();
    EXPECT_EQ(perm.KeyFieldNames(), QStringList({"DB", "Who"}));
    QStringList keys;
    for (perm.First(); !perm.Eof(); perm.Next())
        keys << perm.FieldByName("db").AsString() + "/" + perm.FieldByName("WHO").AsString();
    ASSERT_EQ(keys.size(), 153);
    EXPECT_EQ(keys.mid(150), QStringList({"MAIN/ABC", "MAIN/Abc", "MAIN/abc"}));
    QStringList sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(keys, sorted);
    EXPECT_EQ(perm.RecordCount(), 153);

    ASSERT_TRUE(perm.FindKey({"MAIN", "Abc"}));
    EXPECT_EQ(perm.RecNo(), 151);
    EXPECT_FALSE(perm.FindKey({"MAIN", "aBC"}));
    EXPECT_EQ(perm.FieldByName("Who").AsString(), "Abc");  // unchanged
    EXPECT_TRUE(perm.HasKey({"D1"}));
    EXPECT_FALSE(perm.HasKey({"D9"}));
    perm.Last();
    EXPECT_EQ(perm.FieldByName("Who").AsString(), "abc");

    perm.AddFilterCondition("Who", "abc");
    perm.FilterActivate();
    EXPECT_EQ(perm.RecordCount(), 1);
    EXPECT_FALSE(perm.HasKey({"D1"}));
    EXPECT_EQ(perm.FieldByName("DB").AsString(), "MAIN");
}

// A walk reads ever larger pages while nothing is written, and starts again from small ones after
// each change: over more records than the largest page, with some changed on the way and a filter
// holding both a value and "no value", every record comes once, in key order.
TEST_F(ServerTables, LongWalksSeeEveryRecordOnceWhileChangingSome) {
    ASSERT_TRUE(schema.exec(QStringLiteral("INSERT INTO %1.perm SELECT 'D' || (i / 1000), lpad((i % 1000)::text, 3, "
                                           "'0'), 't', true, CASE WHEN i % 7 = 0 THEN 'x' END "
                                           "FROM generate_series(0, 8999) i")
                                .arg(schema.name())));
    auto session = dir->session();
    Table perm("QUILLDB", "PERM.DB", "", *session);
    perm.Open();
    QStringList keys;
    for (perm.First(); !perm.Eof(); perm.Next()) {
        keys << perm.FieldByName("DB").AsString() + "/" + perm.FieldByName("Who").AsString();
        if (keys.size() % 2500 == 0) {
            perm.Edit();
            perm.FieldByName("Extra").SetAsString("changed");
            perm.Post();
        }
    }
    ASSERT_EQ(keys.size(), 9000);
    EXPECT_EQ(keys.removeDuplicates(), 0);
    QStringList sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(keys, sorted);
    EXPECT_EQ(schema.column(QStringLiteral("SELECT count(*) FROM %1.perm WHERE \"Extra\" = 'changed'").arg(schema.name())),
              QStringList({"3"}));

    perm.AddFilterCondition("Access", true);
    perm.AddFilterCondition("Extra", QVariant());
    perm.FilterActivate();
    int filtered = 0;
    for (perm.First(); !perm.Eof(); perm.Next()) ++filtered;
    EXPECT_EQ(QString::number(filtered),
              schema.column(QStringLiteral("SELECT count(*) FROM %1.perm WHERE \"Access\" AND \"Extra\" IS NULL")
                                .arg(schema.name()))
                  .value(0));
    EXPECT_GT(filtered, 5000);
}

// A long walk reads the next page ahead while it goes through the one before: every record still comes
// once in key order; another program's change to a later record made more than a moment before the
// walk comes to its page shows, as does a deletion; a statement of the same session in between (a
// change through another cursor, a count) drops the page read ahead, and the walk reads it again.
TEST_F(ServerTables, WalksReadingAheadSeeOtherProgramsChangesAndTheirOwn) {
    // D00/000 ... D29/999: the record at walk position i is D(i / 1000)/(i % 1000).
    ASSERT_TRUE(schema.exec(QStringLiteral("INSERT INTO %1.perm SELECT 'D' || lpad((i / 1000)::text, 2, '0'), "
                                           "lpad(mod(i, 1000)::text, 3, '0'), 't', true, 'x' "
                                           "FROM generate_series(0, 29999) i")
                                .arg(schema.name())));
    auto session = dir->session();
    Table perm("QUILLDB", "PERM.DB", "", *session);
    Table other("QUILLDB", "PERM.DB", "", *session);
    perm.Open();
    other.Open();
    QStringList keys;
    QStringList changed;
    for (perm.First(); !perm.Eof(); perm.Next()) {
        const QString key = perm.FieldByName("DB").AsString() + "/" + perm.FieldByName("Who").AsString();
        keys << key;
        if (perm.FieldByName("Extra").AsString() != "x")
            changed << key + "=" + perm.FieldByName("Extra").AsString();
        if (keys.size() == 6000) {
            // Another program, while the page after this one is read ahead already.
            ASSERT_TRUE(schema.exec(QStringLiteral("UPDATE %1.perm SET \"Extra\" = 'theirs' WHERE \"DB\" = 'D11' AND "
                                                   "\"Who\" = '000'; DELETE FROM %1.perm WHERE \"DB\" = 'D12' AND "
                                                   "\"Who\" = '000'")
                                        .arg(schema.name())));
            QThread::msleep(2 * kAheadFreshMs);
        }
        if (keys.size() == 16000) {
            // This session, through another cursor and with a count between.
            ASSERT_TRUE(other.FindKey({"D20", "500"}));
            other.Edit();
            other.FieldByName("Extra").SetAsString("mine");
            other.Post();
            EXPECT_EQ(perm.RecordCount(), 29999);
        }
        if (keys.size() == 25000) {
            EXPECT_EQ(perm.RecordCount(), 29999);
        }
    }
    EXPECT_EQ(keys.size(), 29999);
    EXPECT_FALSE(keys.contains("D12/000"));
    EXPECT_EQ(keys.removeDuplicates(), 0);
    QStringList sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(keys, sorted);
    EXPECT_EQ(changed, QStringList({"D11/000=theirs", "D20/500=mine"}));
}

TEST_F(ServerTables, EditPostsOnlyTheChangedFieldsAndEveryTypeKeepsItsValue) {
    addPerm("MAIN", "ADM", "before");
    auto session = dir->session();
    Table perm("QUILLDB", "PERM.DB", "", *session);
    perm.Open();
    perm.Edit();
    perm.FieldByName("Access").SetAsBoolean(false);
    // Meanwhile another program changes a field this one does not touch.
    ASSERT_TRUE(schema.exec(QStringLiteral("UPDATE %1.perm SET \"Extra\" = 'theirs'").arg(schema.name())));
    perm.Post();
    EXPECT_EQ(schema.column(QStringLiteral("SELECT \"Extra\" || '/' || \"Access\" FROM %1.perm").arg(schema.name())),
              QStringList({"theirs/false"}));

    Table events("QUILLDB", "EVENTS", "", *session);
    events.Open();
    EXPECT_TRUE(events.IsEmpty());
    events.Append();
    events.FieldByName("recno").SetAsString("K1");
    events.FieldByName("Day").SetAsString("2024-02-29");
    events.FieldByName("At").SetAsString("13:45:07");
    events.FieldByName("Stamp").SetAsString("1899-12-29 06:00:00");
    events.FieldByName("Count").SetAsInteger(-7);
    events.FieldByName("Total").SetAsInteger(2000000000);
    events.FieldByName("Ratio").SetAsFloat(0.1);
    events.FieldByName("Fee").SetAsFloat(12.5);
    events.FieldByName("Done").SetAsBoolean(true);
    events.FieldByName("Notes").SetAsString("Zeile 1\näöü ' \" ; -- \\");
    events.Post();
    EXPECT_EQ(schema.column(QStringLiteral("SELECT concat_ws('|', \"Day\", \"At\", \"Stamp\", \"Count\", \"Total\", "
                                           "\"Ratio\", \"Fee\", \"Done\") FROM %1.events")
                                .arg(schema.name())),
              QStringList({"2024-02-29|13:45:07|1899-12-29 06:00:00|-7|2000000000|0.1|12.5000|t"}));
    Table again("QUILLDB", "EVENTS", "", *session);
    again.Open();
    EXPECT_EQ(again.FieldByName("Day").AsString(), "2024-02-29");
    EXPECT_EQ(again.FieldByName("At").AsString(), "13:45:07");
    EXPECT_EQ(again.FieldByName("Stamp").AsString(), "1899-12-29 06:00:00");
    EXPECT_DOUBLE_EQ(again.FieldByName("Stamp").AsDateTime(), -1.25);  // the day before the epoch, 06:00
    EXPECT_EQ(again.FieldByName("Count").AsInteger(), -7);
    EXPECT_DOUBLE_EQ(again.FieldByName("Ratio").AsFloat(), 0.1);
    EXPECT_DOUBLE_EQ(again.FieldByName("Fee").AsFloat(), 12.5);
    EXPECT_TRUE(again.FieldByName("Done").AsBoolean());
    EXPECT_EQ(again.FieldByName("Notes").AsString(), "Zeile 1\näöü ' \" ; -- \\");

    // A key taken already: the same error as on a shared directory, the record stays in insert state.
    again.Insert();
    again.FieldByName("recno").SetAsString("K1");
    try {
        again.Post();
        ADD_FAILURE() << "a duplicate key was stored";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.message(), "Key violation in table EVENTS.DB.");
    }
    EXPECT_EQ(again.State(), DataSetState::Insert);
    again.Cancel();
    again.Delete();
    EXPECT_TRUE(again.IsEmpty());
}

TEST_F(ServerTables, OpensAndRecordLocksMeetBetweenSessionsAndNameTheHolder) {
    addPerm("MAIN", "ADM");
    addPerm("MAIN", "BOB");
    auto adm = dir->session("ADM");
    auto bob = dir->session("BOB");
    {
        Table held("QUILLDB", "PERM.DB", "", *adm);
        held.SetExclusive(true);
        held.Open();
        Table second("QUILLDB", "PERM.DB", "", *adm);  // the same session is never kept out
        second.Open();
        const QString error = openError(*bob, "PERM.DB");
        EXPECT_TRUE(error.startsWith("Table PERM.DB is in use by tables_tests (user ADM) on ")) << error.toStdString();
    }
    Table shared("QUILLDB", "PERM.DB", "", *adm);
    shared.Open();
    EXPECT_EQ(openError(*bob, "PERM.DB"), QString());
    EXPECT_TRUE(openError(*bob, "PERM.DB", true).startsWith("Table PERM.DB is in use by"));

    Table theirs("QUILLDB", "PERM.DB", "", *bob);
    theirs.Open();
    shared.Edit();  // ADM's record is locked
    try {
        theirs.Edit();
        ADD_FAILURE() << "the record was locked twice";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.message(), "Record locked by another user.");
    }
    theirs.Next();
    theirs.Edit();  // another record is free
    theirs.Cancel();
    shared.Cancel();
    theirs.First();
    theirs.Edit();
    theirs.Cancel();
}

TEST_F(ServerTables, ATransactionStoresAllOrNothingAndANestedOneUndoesOnlyItsOwn) {
    auto session = dir->session();
    Table perm("QUILLDB", "PERM.DB", "", *session);
    perm.Open();
    auto add = [&](const char* who) {
        perm.Append();
        perm.FieldByName("DB").SetAsString("MAIN");
        perm.FieldByName("Who").SetAsString(who);
        perm.Post();
    };
    {
        Transaction undone(perm);
        add("AAA");
    }
    EXPECT_TRUE(perm.IsEmpty());
    {
        Transaction outer(perm);
        add("BBB");
        {
            Transaction inner(perm);
            add("CCC");
        }
        {
            // A broken rule inside a nested transaction that is rolled back leaves the outer one whole.
            Transaction inner(perm);
            EXPECT_THROW(add("BBB"), EngineError);
            perm.Cancel();
        }
        add("DDD");
        outer.Commit();
    }
    EXPECT_EQ(schema.column(QStringLiteral("SELECT \"Who\" FROM %1.perm ORDER BY 1").arg(schema.name())),
              QStringList({"BBB", "DDD"}));
    {
        Transaction failed(perm);
        EXPECT_THROW(add("BBB"), EngineError);
        perm.Cancel();
        EXPECT_THROW(add("EEE"), EngineError);  // refused: the group was undone
        perm.Cancel();
        EXPECT_THROW(failed.Commit(), EngineError);
    }
    EXPECT_EQ(schema.column(QStringLiteral("SELECT count(*) FROM %1.perm").arg(schema.name())), QStringList({"2"}));
}
