// The cursor: order of records, navigation, editing, the record buffer, filters, cached updates,
// positions for grids and the notices that bound controls get.

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "tables/EngineError.h"
#include "tables/KeyWindow.h"

using namespace tables;

namespace {

// Runs each Cursor and KeyWindows test once for each Backend parameter it is given, building
// tables in a fresh EngineDir, opening sessions on it and driving Table cursors, then asserting
// what the cursors report. The helpers at the top are shared: kPermColumns is the two-field-keyed
// schema used by several tests, permRows its four sample records, keysOf a full walk that renders
// each record's DB/Who key, and Recorder an observer that counts notices. Each test makes its own
// directory and sessions, so nothing carries between tests. Within a test the order of calls
// matters, because later assertions depend on where earlier moves, edits and filters left the
// cursor.
const QString kPermColumns = QStringLiteral(
    "\"DB\" VARCHAR(8), \"Who\" VARCHAR(4), \"twinfoldno\" VARCHAR(24), \"Access\" LOGICAL, "
    "\"Extra\" VARCHAR(20), PRIMARY KEY (\"DB\", \"Who\")");

// The four records differ only by case in BOB and bob, so exact key matching is tested. ARCH sorts
// before MAIN, and the last record's Access holds no value, which the filter test uses for its
// no-value condition.
QList<QVariantList> permRows() {
    return {{"MAIN", "ADM", "AAAA", 1, "x1"},
            {"MAIN", "BOB", "BBBB", 0, "x2"},
            {"ARCH", "ADM", "CCCC", 1, "x3"},
            {"MAIN", "bob", "DDDD", QVariant(), "x4"}};
}

// Starts from First, so it walks every visible record whatever the current position, and it leaves
// the cursor at Eof. Tests that need a position afterwards must move again, as FindKey does before
// the filtered edit.
QStringList keysOf(Table& table) {
    QStringList keys;
    for (table.First(); !table.Eof(); table.Next())
        keys << table.FieldByName("DB").AsString() + "/" + table.FieldByName("Who").AsString();
    return keys;
}

// records counts recordChanged notices and fields keeps each changed field's index in arrival
// order, so a test can check both how many notices came and which field changed.
struct Recorder : TableObserver {
    int records = 0;
    QList<int> fields;
    void recordChanged(Table&) override { ++records; }
    void fieldChanged(Table&, int index) override { fields << index; }
};

}  // namespace

// GetParam() in each TEST_P of this suite yields the Backend the instance runs on, and that
// Backend is passed to EngineDir.
class Cursor : public ::testing::TestWithParam<Backend> {};
INSTANTIATE_ON_BOTH_BACKENDS(Cursor);

TEST_P(Cursor, WalksInBinaryKeyOrderAcrossBatches) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    // The expected walk 007, ABC, Abc, B, abc, b is byte order: digits, then upper case, then
    // lower case. So the key order is not case-folded.
    dir.makeTable("USERPREF.DB", "\"Who\" VARCHAR(3) PRIMARY KEY, \"FullName\" VARCHAR(20)",
                  {{"abc", "lower"}, {"ABC", "upper"}, {"Abc", "mixed"}, {"b", "b"}, {"B", "B"}, {"007", "zeros"}});
    // Enough records sharing the first key field that a walk crosses several prefetched batches.
    QList<QVariantList> many;
    // i % 3 spreads the first key field over D0, D1 and D2, 50 records each. The zero-padded
    // second field keeps keys distinct, and each row matches kPermColumns' five columns: i = 4
    // gives {"D1", "004", "t", 1, ""}.
    for (int i = 0; i < 150; ++i)
        many.append({QString("D%1").arg(i % 3), QString("%1").arg(i, 3, 10, QChar('0')), "t", 1, ""});
    dir.makeTable("PERM.DB", kPermColumns, many);
    auto session = dir.session();

    Table users("QUILLDB", "USERPREF.DB", "", *session);
    users.Open();
    EXPECT_EQ(walk(users, "Who"), QStringList({"007", "ABC", "Abc", "B", "abc", "b"}));
    EXPECT_TRUE(users.Eof());

    Table perm("QUILLDB", "PERM.DB", "", *session);
    perm.Open();
    const QStringList keys = keysOf(perm);
    ASSERT_EQ(keys.size(), 150);
    // The walk must equal its own sorted copy and hold no duplicates, so no batch boundary
    // repeated, reordered or skipped a record, and RecordCount confirms all 150 were seen.
    QStringList sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(keys, sorted);
    EXPECT_EQ(QStringList(keys).removeDuplicates(), 0);
    EXPECT_EQ(perm.RecordCount(), 150);
}

TEST_P(Cursor, TwoFieldKeyWithOneFirstValueWalksEveryRecordOnceInKeyOrder) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    QList<QVariantList> rows;
    // Stored from U299 down, so key order is the reverse of storage order. Three-digit padding
    // makes string order match number order, e.g. U099 before U100.
    for (int i = 299; i >= 0; --i)  // stored out of order; every record in database "MAIN"
        rows.append({"MAIN", QString("U%1").arg(i, 3, 10, QChar('0')), "t", 1, ""});
    dir.makeTable("PERM.DB", kPermColumns, rows);
    auto session = dir.session();
    Table perm("QUILLDB", "PERM.DB", "", *session);
    perm.Open();
    QStringList expected;
    for (int i = 0; i < 300; ++i) expected << QString("MAIN/U%1").arg(i, 3, 10, QChar('0'));
    EXPECT_EQ(keysOf(perm), expected);
    // Steps from a position in the middle: its place, re-reading from it, the records after it.
    ASSERT_TRUE(perm.FindKey({"MAIN", "U150"}));
    // RecNo counts from zero in key order: U000 is 0, so U150 is 150.
    EXPECT_EQ(perm.RecNo(), 150);
    perm.Refresh();
    EXPECT_EQ(perm.FieldByName("Who").AsString(), "U150");
    // After Delete the current record becomes the next one in key order, not the previous one, and
    // Next continues from there.
    perm.Delete();
    EXPECT_EQ(perm.FieldByName("Who").AsString(), "U151");
    perm.Next();
    EXPECT_EQ(perm.FieldByName("Who").AsString(), "U152");
}

TEST_P(Cursor, KeylessTablesKeepInsertionOrder) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    // There is no primary key, so the walk keeps storage order: ZED stays ahead of ABE.
    dir.makeTable("USERSON.DB", "\"who\" VARCHAR(3), \"n\" INTEGER", {{"ZED", 1}, {"ABE", 2}});
    auto session = dir.session();
    // Opened as userson.DB although it was made as USERSON.DB; the field is also set as WHO below,
    // relying on case-blind names.
    Table table("QUILLDB", "userson.DB", "", *session);
    table.Open();
    EXPECT_TRUE(table.KeyFieldNames().isEmpty());
    table.Append();
    table.FieldByName("who").SetAsString("MID");
    table.Post();
    EXPECT_EQ(table.FieldByName("who").AsString(), "MID");  // the posted record is current
    // Insert on a keyless table still lands after the existing records: the expected walk ends
    // MID, AAA.
    table.Insert();
    table.FieldByName("WHO").SetAsString("AAA");
    table.Post();
    EXPECT_EQ(walk(table, "who"), QStringList({"ZED", "ABE", "MID", "AAA"}));
}

TEST_P(Cursor, FindKeyPositionsOrLeavesCurrent) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    dir.makeTable("PERM.DB", kPermColumns, permRows(), QString(),
                  /*rowidTable=*/true);  // engine works on rowid tables too
    auto session = dir.session();
    Table perm("QUILLDB", "Perm.DB", "", *session);
    perm.Open();
    EXPECT_EQ(perm.KeyFieldNames(), QStringList({"DB", "Who"}));
    // ARCH/ADM comes first, and MAIN/BOB precedes MAIN/bob by byte order.
    EXPECT_EQ(keysOf(perm), QStringList({"ARCH/ADM", "MAIN/ADM", "MAIN/BOB", "MAIN/bob"}));

    ASSERT_TRUE(perm.FindKey({"MAIN", "bob"}));
    EXPECT_EQ(perm.FieldByName("twinfoldno").AsString(), "DDDD");
    // BOb matches neither BOB nor bob. A failed FindKey returns false and leaves the record on
    // DDDD.
    EXPECT_FALSE(perm.FindKey({"MAIN", "BOb"}));
    EXPECT_EQ(perm.FieldByName("twinfoldno").AsString(), "DDDD");
    // A value longer than Who's VARCHAR(4) is simply not found; FindKey returns false rather than
    // throwing.
    EXPECT_FALSE(perm.FindKey({"MAIN", "TOOLONG"}));
    ASSERT_TRUE(perm.FindKey({"MAIN"}));  // the first record of a partial key
    EXPECT_EQ(perm.FieldByName("Who").AsString(), "ADM");
    // Next from the record found by partial key continues in full key order, so MAIN/ADM is
    // followed by MAIN/BOB.
    perm.Next();
    EXPECT_EQ(perm.FieldByName("Who").AsString(), "BOB");
    // A look-up by key alone leaves the current record where it is.
    EXPECT_TRUE(perm.HasKey({"MAIN", "bob"}));
    // HasKey takes a partial key too. The check below shows none of these calls moved the cursor
    // off BOB.
    EXPECT_TRUE(perm.HasKey({"ARCH"}));
    EXPECT_FALSE(perm.HasKey({"MAIN", "BOb"}));
    EXPECT_EQ(perm.FieldByName("Who").AsString(), "BOB");
}

TEST_P(Cursor, AppendedRecordReadsAsStoredWhenItsFieldsAreRead) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    // Level defaults to 7 and the appends never set it, so reading 7 later shows the record came
    // back as stored, not as the buffer held it.
    dir.makeTable("USERPREF.DB",
                  "\"Who\" VARCHAR(3) PRIMARY KEY, \"FullName\" VARCHAR(20), \"Level\" INTEGER DEFAULT 7",
                  {{"AAA", "First", 1}, {"ZZZ", "Last", 2}});
    auto session = dir.session();
    Table users("QUILLDB", "USERPREF.DB", "", *session);
    users.Open();
    for (const char* who : {"MMM", "NNN"}) {
        users.Append();
        users.FieldByName("Who").SetAsString(who);
        users.Post();  // two appends in a row, nothing read in between
    }
    // After the second Post the current record is the last one appended.
    EXPECT_EQ(users.FieldByName("Who").AsString(), "NNN");
    EXPECT_EQ(users.FieldByName("Level").AsInteger(), 7);  // the file's default, read back
    // Appended records take their key places: the order is AAA, MMM, NNN, ZZZ, so Next from NNN
    // reaches ZZZ.
    users.Next();
    EXPECT_EQ(users.FieldByName("Who").AsString(), "ZZZ");
    users.Append();
    users.FieldByName("Who").SetAsString("BBB");
    users.Post();
    users.Next();  // moving on from an appended record that was never read
    // Key order is now AAA, BBB, MMM, NNN, ZZZ, so Next from BBB lands on MMM with its stored
    // default.
    EXPECT_EQ(users.FieldByName("Who").AsString(), "MMM");
    EXPECT_EQ(users.FieldByName("Level").AsInteger(), 7);
}

TEST_P(Cursor, NamesAreCaseBlindAndErrorsNameTableAndField) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    dir.makeTable("PERM.DB", kPermColumns, permRows());
    auto session = dir.session();
    // Four spellings of one table; each must open the same file and report the stored name PERM.DB
    // in its errors.
    for (const char* name : {"PERM.DB", "Perm.DB", "perm", "pErM.db"}) {
        SCOPED_TRACE(name);
        Table table("QUILLDB", name, "", *session);
        table.Open();
        // The file path is compared only when the backend is not a server.
        if (!dir.onServer()) {
            EXPECT_EQ(table.FilePath(), dir.file("PERM.DB"));
        }
        // Both spellings return the very same Field object, not two equal ones.
        EXPECT_EQ(&table.FieldByName("who"), &table.FieldByName("WHO"));
        EXPECT_EQ(table.FieldByName("wHo").Index(), 1);
        // FindField reports a missing field by returning nullptr, while FieldByName throws; FAIL
        // is reached only if no exception came.
        EXPECT_EQ(table.FindField("nothere"), nullptr);
        try {
            table.FieldByName("nothere");
            FAIL();
        } catch (const EngineError& e) {
            // The message names PERM.DB whatever spelling the table was opened with.
            EXPECT_EQ(e.message(), "Table PERM.DB has no field nothere.");
        }
    }
    Table missing("QUILLDB", "NOPE.DB", "", *session);
    try {
        missing.Open();
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_TRUE(e.message().startsWith("Table NOPE.DB does not exist")) << e.message().toStdString();
    }
    Table browse("QUILLDB", "PERM", "", *session);
    browse.Open();
    // Setting a field with neither Edit nor Insert called throws EngineError.
    EXPECT_THROW(browse.FieldByName("Who").SetAsString("X"), EngineError);
    // The alias is matched whatever its case, while an alias the configuration lacks throws.
    EXPECT_EQ(session->GetAliasParams("quilldb").last(), "LEVEL=7");
    EXPECT_THROW(session->GetAliasParams("OTHER"), EngineError);
}

TEST_P(Cursor, FiltersShowOnlyMatchingRecords) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    dir.makeTable("PERM.DB", kPermColumns, permRows());
    auto session = dir.session();
    Table perm("QUILLDB", "PERM.DB", "", *session);
    perm.Open();
    perm.AddFilterCondition("db", "MAIN");
    EXPECT_EQ(perm.RecordCount(), 4);  // collected, not yet applied
    perm.FilterActivate();
    EXPECT_EQ(keysOf(perm), QStringList({"MAIN/ADM", "MAIN/BOB", "MAIN/bob"}));
    EXPECT_EQ(perm.RecordCount(), 3);
    EXPECT_FALSE(perm.FindKey({"ARCH", "ADM"}));

    // Conditions add up until ClearFilter: Access true joins db MAIN, which leaves only MAIN/ADM,
    // since BOB has 0 and bob holds no value.
    perm.AddFilterCondition("Access", true);
    perm.FilterActivate();
    EXPECT_EQ(keysOf(perm), QStringList({"MAIN/ADM"}));
    // ClearFilter drops every collected condition, so only the no-value condition applies next.
    perm.ClearFilter();
    perm.AddFilterCondition("Access", QVariant());  // "holds no value" is a condition too
    perm.FilterActivate();
    EXPECT_EQ(keysOf(perm), QStringList({"MAIN/bob"}));
    EXPECT_EQ(perm.RecNo(), 0);
    perm.ClearFilter();
    EXPECT_EQ(perm.RecordCount(), 4);
    perm.AddFilterCondition("Who", "x' OR 1=1 --");  // a value, never SQL
    perm.FilterActivate();
    // Nothing matches, so the table is empty and at Eof at the same time.
    EXPECT_TRUE(perm.IsEmpty());
    EXPECT_TRUE(perm.Eof());
    // A record edited under a filter is read again by its key alone, stored, and stays in view.
    perm.ClearFilter();
    perm.AddFilterCondition("db", "MAIN");
    perm.FilterActivate();
    ASSERT_TRUE(perm.FindKey({"MAIN", "BOB"}));
    perm.Edit();
    perm.FieldByName("Extra").SetAsString("edited");
    perm.Post();
    EXPECT_EQ(perm.FieldByName("Who").AsString(), "BOB");
    // dir.column reads the stored column, and exactly one record holds the edited value.
    EXPECT_EQ(dir.column("PERM.DB", "Extra").count("edited"), 1);
    EXPECT_EQ(keysOf(perm), QStringList({"MAIN/ADM", "MAIN/BOB", "MAIN/bob"}));
    perm.ClearFilter();
    // An unknown field is accepted when the condition is added; the error comes only from
    // FilterActivate.
    perm.AddFilterCondition("nofield", 1);
    EXPECT_THROW(perm.FilterActivate(), EngineError);
}

TEST_P(Cursor, RefreshShowsOtherSessionsChanges) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    dir.makeTable("T.DB", "\"k\" VARCHAR(3) PRIMARY KEY, \"v\" VARCHAR(9)", {{"A", "1"}, {"B", "1"}, {"C", "1"}});
    // Two sessions on one directory: the writer's posts reach the reader only when the reader
    // calls Refresh.
    auto mine = dir.session();
    auto theirs = dir.session();
    Table reader("QUILLDB", "T.DB", "", *mine);
    Table writer("QUILLDB", "T.DB", "", *theirs);
    reader.Open();
    writer.Open();
    ASSERT_TRUE(reader.FindKey({"B"}));
    ASSERT_TRUE(writer.FindKey({"B"}));
    writer.Edit();
    writer.FieldByName("v").SetAsString("2");
    writer.Post();
    // The reader still shows 1, because its current record was read before the writer posted.
    EXPECT_EQ(reader.FieldByName("v").AsString(), "1");
    reader.Refresh();
    EXPECT_EQ(reader.FieldByName("v").AsString(), "2");
    writer.Delete();  // the current record is gone: the following one shows
    reader.Refresh();
    EXPECT_EQ(reader.FieldByName("k").AsString(), "C");
    // After Refresh the count reflects the deletion: only A and C remain.
    EXPECT_EQ(reader.RecordCount(), 2);
}

TEST_P(Cursor, CursorsOfOneSessionSeeEachOthersWrites) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    QList<QVariantList> rows;
    for (int i = 0; i < 10; ++i) rows.append({QString::number(i), "old"});
    dir.makeTable("T.DB", "\"k\" VARCHAR(3) PRIMARY KEY, \"v\" VARCHAR(9)", rows);
    auto session = dir.session();
    Table walker("QUILLDB", "T.DB", "", *session);
    Table editor("QUILLDB", "T.DB", "", *session);
    walker.Open();
    editor.Open();
    ASSERT_TRUE(editor.FindKey({"5"}));
    editor.Edit();
    editor.FieldByName("v").SetAsString("new");
    editor.Post();
    QStringList seen = walk(walker, "v");
    walker.First();
    // Keys are the single characters 0 to 9, so First and four Next calls put the walker on 4,
    // with 5 next in line.
    for (int i = 0; i < 4; ++i) walker.Next();
    editor.Delete();  // removes "5": the walker, prefetched past it, must not show it
    // Next from 4 skips the deleted 5 and lands on 6, even though 5 may already have been read
    // ahead.
    walker.Next();
    EXPECT_EQ(walker.FieldByName("k").AsString(), "6");
    EXPECT_EQ(seen.count("new"), 1);
}

// A walk's records read ahead carry the fields asked for so far: a field first asked for later in the
// walk, on a keyed or a keyless table, reads right, and so do the records after it; so does a record
// edited in the buffer alone. The late field comes with the whole record as the table holds it then:
// another session's change shows whole, and a record deleted meanwhile gives way to the following one,
// as for a record stored and not read back yet.
TEST_P(Cursor, FieldsFirstAskedForLateInAWalkReadRight) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    const QString columns = "\"a\" VARCHAR(9), \"b\" INTEGER, \"c\" VARCHAR(9)";
    QList<QVariantList> keyed;
    QList<QVariantList> keyless;
    for (int i = 0; i < 200; ++i) {
        // Keyed rows add a four-digit key ahead of a, b and c: i = 7 gives {"0007", "a7", 7,
        // "c7"}.
        keyed.append({QString("%1").arg(i, 4, 10, QChar('0')), QString("a%1").arg(i), i, QString("c%1").arg(i)});
        keyless.append({QString("a%1").arg(i), i, QString("c%1").arg(i)});
    }
    dir.makeTable("T.DB", "\"k\" VARCHAR(4) PRIMARY KEY, " + columns, keyed);
    dir.makeTable("L.DB", columns, keyless, QString(), true);
    auto session = dir.session();
    for (const char* name : {"T.DB", "L.DB"}) {
        SCOPED_TRACE(name);
        Table table("QUILLDB", name, "", *session);
        table.Open();
        int i = 0;
        for (table.First(); !table.Eof(); table.Next(), ++i) {
            ASSERT_EQ(table.FieldByName("a").AsString(), QString("a%1").arg(i));
            // b is first asked for at record 100 and c only at 150 and 199, so the batches read
            // before them carried a (and the key) alone.
            if (i >= 100) {
                ASSERT_EQ(table.FieldByName("b").AsInteger(), i);
            }
            if (i == 150 || i == 199) {
                ASSERT_EQ(table.FieldByName("c").AsString(), QString("c%1").arg(i));
            }
        }
        EXPECT_EQ(i, 200);
    }

    Table cached("QUILLDB", "T.DB", "", *session);
    cached.SetCachedUpdates(true);
    cached.Open();
    cached.Next();
    cached.Next();
    ASSERT_EQ(cached.FieldByName("a").AsString(), "a2");
    cached.Edit();
    cached.FieldByName("a").SetAsString("mine");
    // c was never asked for before the edit; reading it now gives the stored c2, while a keeps the
    // buffer's mine.
    EXPECT_EQ(cached.FieldByName("c").AsString(), "c2");
    EXPECT_EQ(cached.FieldByName("a").AsString(), "mine");
    // Cancel brings back a2, and b, read here for the first time, comes from the file as 2.
    cached.Cancel();
    EXPECT_EQ(cached.FieldByName("a").AsString(), "a2");
    EXPECT_EQ(cached.FieldByName("b").AsInteger(), 2);

    auto theirs = dir.session();
    Table writer("QUILLDB", "T.DB", "", *theirs);
    writer.Open();
    Table walker("QUILLDB", "T.DB", "", *session);
    walker.Open();
    walker.Next();
    ASSERT_EQ(walker.FieldByName("a").AsString(), "a1");
    walker.Next();  // read ahead with its key and a only
    ASSERT_TRUE(writer.FindKey({"0002"}));
    writer.Edit();
    writer.FieldByName("a").SetAsString("theirs");
    writer.FieldByName("c").SetAsString("theirs2");
    writer.Post();
    // c is read after the other session's post and shows theirs2. a, read next, shows theirs too,
    // not the a2 read ahead, so the whole record was taken as it stood.
    EXPECT_EQ(walker.FieldByName("c").AsString(), "theirs2");
    EXPECT_EQ(walker.FieldByName("a").AsString(), "theirs");
    walker.Next();
    ASSERT_TRUE(writer.FindKey({"0004"}));
    writer.Delete();
    walker.Next();  // 0004, read ahead without b and without the deletion
    // b is first asked for here, and 0004 is gone, so the record shown is 0005 with b equal to 5.
    EXPECT_EQ(walker.FieldByName("b").AsInteger(), 5);
    EXPECT_EQ(walker.FieldByName("k").AsString(), "0005");
    walker.Next();
    EXPECT_EQ(walker.FieldByName("k").AsString(), "0006");
}

// A walk over a table held exclusively edits its records as the walk read them (the fields asked for
// so far): a field left out comes from the file when it is first asked for during the edit, the fields
// set stay as set, Cancel gives the record back as it was and Post writes only what was set. A record
// that another cursor of the session changed since the walk read it is read again by Edit.
TEST_P(Cursor, EditsInAnExclusiveWalkSeeTheWholeRecord) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    QList<QVariantList> rows;
    for (int i = 0; i < 200; ++i)
        rows.append({QString("%1").arg(i, 4, 10, QChar('0')), QString("a%1").arg(i), i, QString("c%1").arg(i)});
    dir.makeTable("T.DB", "\"k\" VARCHAR(4) PRIMARY KEY, \"a\" VARCHAR(9), \"b\" INTEGER, \"c\" VARCHAR(9)", rows);
    {
        auto session = dir.session();
        Table table("QUILLDB", "T.DB", "", *session);
        // Exclusive is set before Open.
        table.SetExclusive(true);
        table.Open();
        Table other("QUILLDB", "T.DB", "", *session);
        other.Open();
        int i = 0;
        for (table.First(); !table.Eof(); table.Next(), ++i) {
            ASSERT_EQ(table.FieldByName("a").AsString(), QString("a%1").arg(i));
            // Records whose number ends in 3 are edited: a is set, and c is read during the edit
            // from the file.
            if (i % 10 == 3) {
                table.Edit();
                table.FieldByName("a").SetAsString(QString("e%1").arg(i));
                ASSERT_EQ(table.FieldByName("c").AsString(), QString("c%1").arg(i));
                ASSERT_EQ(table.FieldByName("a").AsString(), QString("e%1").arg(i));
                table.Post();
                // b read after Post still equals i, so Post wrote only a.
                ASSERT_EQ(table.FieldByName("b").AsInteger(), i);
            } else if (i % 10 == 5) {
                table.Edit();
                table.FieldByName("a").SetAsString("dropped");
                table.Cancel();
                ASSERT_EQ(table.FieldByName("a").AsString(), QString("a%1").arg(i));
                ASSERT_EQ(table.FieldByName("c").AsString(), QString("c%1").arg(i));
            } else if (i == 150) {
                ASSERT_TRUE(other.FindKey({"0150"}));
                other.Edit();
                other.FieldByName("a").SetAsString("theirs");
                other.Post();
                table.Edit();
                EXPECT_EQ(table.FieldByName("a").AsString(), "theirs");
                table.FieldByName("b").SetAsInteger(-1);
                table.Post();
            }
        }
        EXPECT_EQ(i, 200);
    }
    // A new session after the block's tables and session are gone reads what was stored.
    auto session = dir.session();
    Table check("QUILLDB", "T.DB", "", *session);
    check.Open();
    int i = 0;
    for (check.First(); !check.Eof(); check.Next(), ++i) {
        SCOPED_TRACE(i);
        // Expected a: e plus the number for records ending in 3 (3, 13, ... 193), theirs for 150,
        // otherwise a plus the number.
        const QString a = i % 10 == 3 ? QString("e%1").arg(i) : i == 150 ? QString("theirs") : QString("a%1").arg(i);
        ASSERT_EQ(check.FieldByName("a").AsString(), a);
        ASSERT_EQ(check.FieldByName("b").AsInteger(), i == 150 ? -1 : i);
        ASSERT_EQ(check.FieldByName("c").AsString(), QString("c%1").arg(i));
    }
}

TEST_P(Cursor, RecNoMoveToAndReadRecordsForGrids) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    QList<QVariantList> rows;
    for (int i = 0; i < 100; ++i) rows.append({QString("%1").arg(i, 2, 10, QChar('0')), i});
    dir.makeTable("T.DB", "\"k\" VARCHAR(2) PRIMARY KEY, \"n\" INTEGER", rows);
    auto session = dir.session();
    Table table("QUILLDB", "T.DB", "", *session);
    table.Open();
    EXPECT_EQ(table.RecNo(), 0);
    table.MoveTo(70);
    EXPECT_EQ(table.FieldByName("n").AsInteger(), 70);
    EXPECT_EQ(table.RecNo(), 70);
    table.Next();
    EXPECT_EQ(table.RecNo(), 71);
    table.MoveTo(500);  // past the end: the last record
    EXPECT_EQ(table.FieldByName("n").AsInteger(), 99);
    // Asks for 5 records from 98 but only 98 and 99 exist, so two come back. The field list {1, 0}
    // puts n before k, giving {98, "98"}.
    const QVector<QVariantList> page = table.ReadRecords(98, 5, {1, 0});
    ASSERT_EQ(page.size(), 2);
    EXPECT_EQ(page[0], QVariantList({98, "98"}));
    EXPECT_EQ(table.FieldByName("n").AsInteger(), 99);  // reading a page does not move the cursor
    table.Last();
    EXPECT_EQ(table.RecNo(), 99);
    // Last is position 99 and is not Eof; Eof comes only after Next past it.
    EXPECT_FALSE(table.Eof());
    table.Next();
    EXPECT_TRUE(table.Eof());
}

TEST_P(Cursor, ObserversHearMovesAndFieldChangesUnlessDisabled) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    dir.makeTable("T.DB", "\"k\" VARCHAR(3) PRIMARY KEY, \"v\" VARCHAR(9)", {{"A", "1"}, {"B", "2"}});
    auto session = dir.session();
    Table table("QUILLDB", "T.DB", "", *session);
    Recorder recorder;
    // The observer is added before Open, so the positioning done by Open is the first notice
    // counted.
    table.AddObserver(&recorder);
    table.Open();
    EXPECT_EQ(recorder.records, 1);
    table.Next();
    table.Edit();
    table.FieldByName("v").SetAsString("3");
    EXPECT_EQ(recorder.fields, QList<int>({1}));
    table.Post();
    // After Open's single notice, the Next, Edit and Post sequence brings the count to 4.
    EXPECT_EQ(recorder.records, 4);
    table.DisableControls();
    // DisableControls nests: two calls need two EnableControls before notices flow again.
    table.DisableControls();
    table.First();
    table.Edit();
    table.FieldByName("v").SetAsString("4");
    table.Cancel();
    table.EnableControls();
    // After the first EnableControls nothing has been delivered and controls are still disabled.
    // The second sends a single recordChanged for all the moves made meanwhile, and the field
    // change made while disabled is never recorded.
    EXPECT_EQ(recorder.records, 4);
    EXPECT_TRUE(table.ControlsDisabled());
    table.EnableControls();
    EXPECT_EQ(recorder.records, 5);
    EXPECT_EQ(recorder.fields.size(), 1);
    // The observer is removed before Close, so Close adds no notice.
    table.RemoveObserver(&recorder);
    table.Close();
    EXPECT_EQ(recorder.records, 5);
}

TEST(Session, AliasParametersGiveTheDataDirectoryWhole) {
    EngineDir dir;
    QFile ini(dir.configFile());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file holds a comment line, an unrelated section, and a lower-case quilldb section whose
    // PATH has spaces around key and value and a relative path. The expected PATH is dir.dataDir()
    // whole, trimmed and resolved.
    ini.write("; engine configuration\n[Other]\nPATH=/nowhere\n[quilldb]\n PATH = data \nTYPE=STANDARD\n");
    ini.close();
    dir.makeTable("T.DB", "\"k\" VARCHAR(3) PRIMARY KEY", {{"A"}});
    auto session = dir.session();
    EXPECT_EQ(session->GetAliasParams("QUILLDB"), QStringList({"PATH=" + dir.dataDir(), "TYPE=STANDARD"}));
    // A bare lower-case name without extension opens T.DB through the alias.
    Table table("QUILLDB", "t", "", *session);
    table.Open();
    EXPECT_EQ(table.FieldByName("k").AsString(), "A");
    // Pointing at a configuration file that does not exist makes the alias lookup throw.
    session->SetConfigFile(dir.path() + "/missing.ini");
    EXPECT_THROW(session->GetAliasParams("QUILLDB"), EngineError);
}

// A grid's window read in one statement holds what the reads before and from the key give: on a
// two-field key, under a filter, on a keyless table, at the ends and for a key that is not there.
class KeyWindows : public ::testing::TestWithParam<Backend> {};
INSTANTIATE_ON_BOTH_BACKENDS(KeyWindows);

TEST_P(KeyWindows, ReadAroundGivesTheRecordsBeforeAndFromTheKeyInKeyOrder) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    QList<QVariantList> rows;
    for (int i = 0; i < 40; ++i)
        rows.append({QString("D%1").arg(i % 2), QString("U%1").arg(i, 2, 10, QChar('0')), "t", i % 3 == 0, ""});
    dir.makeTable("PERM.DB", kPermColumns, rows);
    dir.makeTable("USERSON.DB", "\"who\" VARCHAR(3), \"n\" INTEGER", {{"ZED", 1}, {"ABE", 2}, {"MID", 3}, {"AAA", 4}});
    auto session = dir.session();
    Table perm("QUILLDB", "PERM.DB", "", *session);
    perm.Open();
    Table userson("QUILLDB", "USERSON.DB", "", *session);
    userson.Open();
    // Renders each row as its key parts joined by a slash, then = and the first field read, e.g.
    // D0/U20=U20.
    const auto keysOfRows = [](const KeyedRows& read) {
        QStringList keys;
        for (int row = 0; row < read.size(); ++row) {
            QStringList parts;
            for (const QVariant& value : read.key(row)) parts << value.toString();
            keys << parts.join('/') + "=" + read.value(row, 0).toString();
        }
        return keys;
    };
    // One window request: the table, whether the Access filter applies, the key, and how many
    // records to ask for before and from it.
    struct Case {
        const char* name;
        Table* table;
        bool filtered;
        QVariantList key;
        int before, after;
    };
    // U21 is odd and so absent from D0; D9 sorts after every record; U10 is asked for with nothing
    // before it; the keyless table is asked with the key {2} as given.
    const Case cases[] = {
        {"middle", &perm, false, {"D0", "U20"}, 5, 5},         {"first record", &perm, false, {"D0", "U00"}, 5, 5},
        {"near the end", &perm, false, {"D1", "U37"}, 5, 5},   {"no such key", &perm, false, {"D0", "U21"}, 3, 3},
        {"past the end", &perm, false, {"D9", "U00"}, 4, 4},   {"filtered", &perm, true, {"D1", "U15"}, 3, 3},
        {"nothing before", &perm, false, {"D0", "U10"}, 0, 4}, {"keyless", &userson, false, {2}, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table& table = *c.table;
        // Cleared on every case, so the filter of one case never leaks into the next.
        table.ClearFilter();
        if (c.filtered) {
            table.AddFilterCondition("Access", true);
            table.FilterActivate();
        }
        const QList<int> fields{1};
        KeyedRows before = ReadBefore(table, &c.key, c.before, fields);
        const KeyedRows from = ReadAfter(table, &c.key, true, c.after, fields);
        const KeyedWindow around = ReadAround(table, c.key, c.before, c.after, fields);
        const int beforeCount = before.size();
        before.append(from);
        // ReadAround must give exactly ReadBefore's rows followed by ReadAfter's, and its before
        // count must equal ReadBefore's size.
        EXPECT_EQ(keysOfRows(around.rows), keysOfRows(before));
        EXPECT_EQ(around.before, beforeCount);
        EXPECT_FALSE(around.rows.isEmpty());
    }
}

// The read at a key leaves the file as it found it: another session writes right after it (nothing
// stays locked), and inside the caller's transaction it sees the changes waiting there and neither
// stores nor ends them.
TEST_P(KeyWindows, ReadAroundHoldsNoLockAndKeepsTheCallersTransaction) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    QList<QVariantList> rows;
    for (int i = 0; i < 10; ++i) rows.append({"D0", QString("U%1").arg(i * 2, 2, 10, QChar('0')), "t", true, ""});
    dir.makeTable("PERM.DB", kPermColumns, rows);
    auto session = dir.session();
    Table perm("QUILLDB", "PERM.DB", "", *session);
    perm.Open();
    const QVariantList key{"D0", "U10"};
    const auto whoAround = [&] {
        const KeyedWindow around = ReadAround(perm, key, 2, 2, {1});
        QStringList who;
        for (int row = 0; row < around.rows.size(); ++row) who << around.rows.value(row, 0).toString();
        return who.join(' ').toStdString();
    };
    // Two records before U10 (U06, U08) and two from it (U10, U12).
    EXPECT_EQ(whoAround(), "U06 U08 U10 U12");

    auto other = dir.session();
    Table writer("QUILLDB", "PERM.DB", "", *other);
    writer.Open();
    writer.Insert();
    writer.FieldByName("DB").SetAsString("D0");
    writer.FieldByName("Who").SetAsString("U09");
    writer.Post();
    // The other session could insert and post right after the read, and the next read sees U09
    // among the records before.
    EXPECT_EQ(whoAround(), "U08 U09 U10 U12");

    {
        Transaction pending(perm);
        perm.Insert();
        perm.FieldByName("DB").SetAsString("D0");
        perm.FieldByName("Who").SetAsString("U11");
        perm.Post();
        // U11, waiting in this transaction, is seen and pushes U12 out of the two records from the
        // key.
        EXPECT_EQ(whoAround(), "U08 U09 U10 U11");
        perm.Insert();
        perm.FieldByName("DB").SetAsString("D0");
        perm.FieldByName("Who").SetAsString("U13");
        perm.Post();  // the transaction goes on after the read
    }  // not committed: undone
    EXPECT_EQ(whoAround(), "U08 U09 U10 U12");
    writer.Refresh();
    // After Refresh the other session does not find U11, so the rolled-back insert was never
    // stored.
    EXPECT_FALSE(writer.FindKey({"D0", "U11"}));
}
