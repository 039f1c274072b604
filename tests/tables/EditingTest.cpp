// Editing through the cursor: the states of the record buffer, posting and deleting, field values
// and their types, events and cached updates.

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "tables/EngineError.h"

using namespace tables;

namespace {

const QString kPermColumns = QStringLiteral(
    "\"DB\" VARCHAR(8), \"Who\" VARCHAR(3), \"twinfoldno\" VARCHAR(24), \"Access\" LOGICAL, "
    "\"Extra\" VARCHAR(20), PRIMARY KEY (\"DB\", \"Who\")");

QList<QVariantList> permRows() {
    return {{"MAIN", "ADM", "AAAA", 1, "x1"},
            {"MAIN", "BOB", "BBBB", 0, "x2"},
            {"ARCH", "ADM", "CCCC", 1, "x3"},
            {"MAIN", "bob", "DDDD", QVariant(), "x4"}};
}

}  // namespace

class Editing : public ::testing::TestWithParam<Backend> {};
INSTANTIATE_ON_BOTH_BACKENDS(Editing);

// Each case builds a fresh three-record table, so a deletion in one case cannot shift positions in
// the next; the single-record table afterwards covers deleting down to empty.
TEST_P(Editing, DeleteMakesTheFollowingRecordCurrent) {
    struct Case {
        const char* name;
        int position;          // record to delete, from 0
        const char* expected;  // current afterwards; "" when the table is empty
        QStringList remaining;
    };
    // Deleting "C" at position 2 leaves no following record, so the cursor falls back to "B", the
    // new last record, and Eof stays false rather than running off the end.
    const QList<Case> cases = {
        {"first", 0, "B", {"B", "C"}},
        {"middle", 1, "C", {"A", "C"}},
        {"last: the new last", 2, "B", {"A", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineDir dir(GetParam());
        // On the server backend with no reachable server this stops the test and prints how to get
        // one, instead of failing every later step.
        ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
        dir.makeTable("T.DB", "\"k\" VARCHAR(3) PRIMARY KEY", {{"A"}, {"B"}, {"C"}});
        auto session = dir.session();
        Table table("QUILLDB", "T", "", *session);
        table.Open();
        table.MoveTo(c.position);
        table.Delete();
        EXPECT_EQ(table.FieldByName("k").AsString(), c.expected);
        EXPECT_FALSE(table.Eof());
        EXPECT_EQ(walk(table, "k"), c.remaining);
    }
    // A table with one keyless record: deleting it leaves the cursor at Eof on an empty table, and
    // a second Delete has no record to remove, so it throws.
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    dir.makeTable("T.DB", "\"k\" VARCHAR(4)", {{"only"}});
    auto session = dir.session();
    Table table("QUILLDB", "T.DB", "", *session);
    table.Open();
    table.Delete();
    EXPECT_TRUE(table.Eof());
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_THROW(table.Delete(), EngineError);
}

// Keys run "000" to "139" and odd numbers get "ADM", so 70 of the 140 records are deleted and 70
// remain.
TEST_P(Editing, DeleteInLoopVisitsEveryRecord) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    QList<QVariantList> rows;
    for (int i = 0; i < 140; ++i) rows.append({QString("%1").arg(i, 3, 10, QChar('0')), i % 2 ? "ADM" : "BOB"});
    dir.makeTable("T.DB", "\"k\" VARCHAR(3) PRIMARY KEY, \"who\" VARCHAR(3)", rows);
    auto session = dir.session();
    Table table("QUILLDB", "T.DB", "", *session);
    table.Open();
    Transaction transaction(table);  // one commit for the whole loop
    table.First();
    // Next is called only when nothing was deleted, because Delete already makes the following
    // record current; calling Next after a delete would skip that record.
    while (!table.Eof()) {
        if (table.FieldByName("who").AsString() == "ADM")
            table.Delete();
        else
            table.Next();
    }
    transaction.Commit();
    EXPECT_EQ(table.RecordCount(), 70);
    // Reads the file directly rather than through the cursor, so this proves the deletes were
    // written and not just hidden.
    EXPECT_EQ(dir.column("T.DB", "who").count("ADM"), 0);
}

// permRows already holds MAIN/ADM, so inserting that key again must fail. The test checks that a
// failed Post leaves the record in its editing state with the typed values still there.
TEST_P(Editing, DuplicateKeyKeepsStateAndBuffer) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    dir.makeTable("PERM.DB", kPermColumns, permRows());
    auto session = dir.session();
    Table perm("QUILLDB", "PERM.DB", "", *session);
    perm.Open();

    perm.Insert();
    perm.FieldByName("DB").SetAsString("MAIN");
    // The lower-case name still reaches the "Who" column; otherwise the key would not collide and
    // the post would succeed.
    perm.FieldByName("who").SetAsString("ADM");
    perm.FieldByName("twinfoldno").SetAsString("NEW");
    try {
        perm.Post();
        FAIL() << "duplicate key posted";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.message(), "Key violation in table PERM.DB.");
    }
    EXPECT_EQ(perm.State(), DataSetState::Insert);
    EXPECT_EQ(perm.FieldByName("twinfoldno").AsString(), "NEW");
    // Changing only the clashing key field and posting again succeeds, so nothing has to be typed
    // a second time after a key violation.
    perm.FieldByName("Who").SetAsString("NEW");
    perm.Post();
    EXPECT_EQ(perm.State(), DataSetState::Browse);
    EXPECT_EQ(perm.FieldByName("Who").AsString(), "NEW");

    // FindKey takes values in key-column order, DB then Who.
    ASSERT_TRUE(perm.FindKey({"MAIN", "BOB"}));
    perm.Edit();
    perm.FieldByName("Who").SetAsString("ADM");
    // Changing BOB to ADM on MAIN clashes with the existing MAIN/ADM record.
    EXPECT_THROW(perm.Post(), EngineError);
    EXPECT_EQ(perm.State(), DataSetState::Edit);
    EXPECT_EQ(perm.FieldByName("Who").AsString(), "ADM");
    // Cancel discards the buffer and restores the stored value.
    perm.Cancel();
    EXPECT_EQ(perm.FieldByName("Who").AsString(), "BOB");
    // Four starting rows plus the one NEW insert give 5; the failed insert and the cancelled edit
    // added nothing.
    EXPECT_EQ(perm.RecordCount(), 5);
}

TEST_P(Editing, BeforePostExceptionWritesNothing) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    dir.makeTable("PERM.DB", kPermColumns, permRows());
    auto session = dir.session();
    Table perm("QUILLDB", "PERM.DB", "", *session);
    int calls = 0;
    // The handler runs on every Post before anything is written. Throwing from it aborts that Post
    // and leaves the cursor in Edit.
    perm.BeforePost = [&](Table& t) {
        ++calls;
        if (t.FieldByName("Extra").AsString() == "refuse")
            throw EngineError("refused");
    };
    perm.Open();
    // Edit right after Open works on the first record in key order, ARCH/ADM.
    perm.Edit();
    perm.FieldByName("Extra").SetAsString("refuse");
    EXPECT_THROW(perm.Post(), EngineError);
    EXPECT_EQ(perm.State(), DataSetState::Edit);
    EXPECT_EQ(dir.column("PERM.DB", "Extra").count("refuse"), 0);
    perm.FieldByName("Extra").SetAsString("fine");
    perm.Post();
    // One call for the refused Post and one for the accepted one.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(dir.column("PERM.DB", "Extra").count("fine"), 1);
}

TEST_P(Editing, OnNewRecordGivesDefaultsAndEditOnlyWritesChangedFields) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    dir.makeTable("PERM.DB", kPermColumns, permRows());
    auto session = dir.session();
    Table perm("QUILLDB", "PERM.DB", "", *session);
    // OnNewRecord fills the new buffer when Append starts, before the caller sets any fields, so
    // the defaults can still be overwritten.
    perm.OnNewRecord = [](Table& t) { t.FieldByName("Access").SetAsBoolean(true); };
    perm.Open();
    perm.Append();
    EXPECT_TRUE(perm.FieldByName("access").AsBoolean());
    perm.FieldByName("DB").SetAsString("NEWDB");
    perm.FieldByName("Who").SetAsString("ADM");
    perm.Post();
    ASSERT_TRUE(perm.FindKey({"NEWDB", "ADM"}));
    EXPECT_TRUE(perm.FieldByName("Access").AsBoolean());
    // Extra was never assigned, so it is stored as null rather than as empty text.
    EXPECT_TRUE(perm.FieldByName("Extra").IsNull());

    // Another writer changes a field this cursor never touches while it edits: it survives the post.
    ASSERT_TRUE(perm.FindKey({"MAIN", "ADM"}));
    perm.Edit();
    // The competing write has to bypass this cursor: on the server it is plain SQL on the schema
    // table, and on a shared directory it is a separate SqlFile on the same file.
    if (dir.onServer()) {
        ASSERT_TRUE(dir.schema().exec(
            QString("UPDATE %1.perm SET \"Extra\" = 'theirs' WHERE \"DB\" = 'MAIN' AND \"Who\" = 'ADM'")
                .arg(dir.schema().name())));
    } else {
        SqlFile other(dir.file("PERM.DB"), QString());
        other.Exec("UPDATE \"data\" SET \"Extra\" = 'theirs' WHERE \"DB\" = 'MAIN' AND \"Who\" = 'ADM'");
    }
    perm.FieldByName("twinfoldno").SetAsString("MINE");
    perm.Post();
    // Key order: ARCH/ADM, MAIN/ADM, ...
    EXPECT_EQ(dir.column("PERM.DB", "twinfoldno").value(1), "MINE");
    // Extra keeps the other writer's value because this Post wrote only twinfoldno, the one field
    // the edit changed.
    EXPECT_EQ(dir.column("PERM.DB", "Extra").value(1), "theirs");
}

TEST_P(Editing, NullIsDistinctFromFalseAndZero) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    dir.makeTable("S.DB",
                  "\"k\" INTEGER PRIMARY KEY, \"flag\" LOGICAL, \"n\" INTEGER, \"name\" VARCHAR(5), \"memo\" TEXT",
                  {{1, QVariant(), QVariant(), QVariant(), QVariant()}, {2, 0, 0, "", ""}, {3, 1, 7, "abc", "long"}});
    auto session = dir.session();
    Table table("QUILLDB", "S.DB", "", *session);
    table.Open();
    struct Case {
        int key;
        bool flagNull;
        QString flagText;
        bool numberNull;
        int number;
        bool nameNull;
    };
    const QList<Case> cases = {
        {1, true, "", true, 0, true}, {2, false, "False", false, 0, true}, {3, false, "True", false, 7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(table.FindKey({c.key}));
        EXPECT_EQ(table.FieldByName("flag").IsNull(), c.flagNull);
        EXPECT_EQ(table.FieldByName("flag").AsString(), c.flagText);
        EXPECT_EQ(table.FieldByName("n").IsNull(), c.numberNull);
        EXPECT_EQ(table.FieldByName("n").AsInteger(), c.number);
        // Only key 1 expects a null name. For key 2, nameNull is true but the key test makes the
        // expectation false, so the stored "" reads as not null.
        EXPECT_EQ(table.FieldByName("name").IsNull(), c.nameNull && c.key == 1);
        EXPECT_EQ(table.FieldByName("flag").AsVariant().isValid(), !c.flagNull);
    }
    // Writing: false and 0 are values, empty text is "no value", Clear empties any field.
    ASSERT_TRUE(table.FindKey({1}));
    table.Edit();
    table.FieldByName("flag").SetAsBoolean(false);
    table.FieldByName("n").SetAsInteger(0);
    // Writing empty text to name and memo stores null, as the checks after Refresh show, whereas
    // false and 0 below stay real values.
    table.FieldByName("name").SetAsString("");
    table.FieldByName("memo").SetAsString("");
    table.Post();
    table.Refresh();
    EXPECT_FALSE(table.FieldByName("flag").IsNull());
    EXPECT_FALSE(table.FieldByName("n").IsNull());
    EXPECT_TRUE(table.FieldByName("name").IsNull());
    EXPECT_TRUE(table.FieldByName("memo").IsNull());
    // Flags in key order: key 1 now holds the false it was given, key 2 its stored 0, key 3 its 1.
    EXPECT_EQ(dir.column("S.DB", "flag"), QStringList({"0", "0", "1"}));
    table.Edit();
    table.FieldByName("flag").Clear();
    table.Post();
    // Clear turns the stored flag back into NULL, which the direct read reports as "<null>".
    EXPECT_EQ(dir.column("S.DB", "flag").first(), "<null>");
}

// Plain TEST with a default EngineDir, so this runs only against table files in a shared
// directory.
TEST(FieldTypes, ConvertBothWaysInTableFiles) {
    EngineDir dir;
    dir.makeTable("T.DB",
                  "\"k\" VARCHAR(3) PRIMARY KEY, \"s\" SHORTINT, \"d\" DATE, \"t\" TIME, \"ts\" TIMESTAMP, "
                  "\"x\" DOUBLE, \"m\" MONEY, \"odd\" BLOB",
                  {{"A", 5, 45000, 43200000, 45000.25, 2.5, 10.1, QByteArray("\x01\x02", 2)}});
    auto session = dir.session();
    Table table("QUILLDB", "T.DB", "", *session);
    table.Open();
    EXPECT_EQ(table.FieldByName("s").DataType(), FieldType::ShortInt);
    EXPECT_EQ(table.FieldByName("k").Size(), 3);
    // BLOB is not one of the declared types the fixture lists, so the field reports Unknown.
    EXPECT_EQ(table.FieldByName("odd").DataType(), FieldType::Unknown);
    EXPECT_EQ(table.FieldByName("d").AsString(), "2023-03-15");
    EXPECT_DOUBLE_EQ(table.FieldByName("t").AsDateTime(), 0.5);
    EXPECT_EQ(table.FieldByName("t").AsString(), "12:00:00");
    EXPECT_EQ(table.FieldByName("ts").AsString(), "2023-03-15 06:00:00");
    EXPECT_EQ(table.FieldByName("x").AsString(), "2.5");
    EXPECT_EQ(table.FieldByName("m").AsString(), "10.1");

    struct Bad {
        const char* field;
        const char* text;
    };
    table.Edit();
    // Each text is rejected before it reaches the buffer: "abc" is not a number, 40000 is out of
    // range for the ShortInt field, "ABCD" is longer than the field's size of 3, and "tomorrow" is
    // not a date.
    for (const Bad& bad : {Bad{"s", "abc"}, Bad{"s", "40000"}, Bad{"k", "ABCD"}, Bad{"d", "tomorrow"}}) {
        SCOPED_TRACE(bad.text);
        EXPECT_THROW(table.FieldByName(bad.field).SetAsString(bad.text), EngineError);
    }
    // 45001.9 is stored as 45001 because the fraction is dropped. For the time, 45001.75 keeps
    // only 0.75 of a day, which is 18 hours or 64800000 ms.
    table.FieldByName("d").SetAsDateTime(45001.9);   // a date keeps the whole day
    table.FieldByName("t").SetAsDateTime(45001.75);  // a time keeps the time of day
    table.FieldByName("ts").SetAsString("2024-02-29 13:14:15");
    table.FieldByName("x").SetAsString("-0.125");
    table.Post();
    EXPECT_EQ(dir.column("T.DB", "d"), QStringList({"45001"}));
    EXPECT_EQ(dir.column("T.DB", "t"), QStringList({"64800000"}));
    EXPECT_EQ(table.FieldByName("ts").AsString(), "2024-02-29 13:14:15");
    EXPECT_DOUBLE_EQ(table.FieldByName("x").AsFloat(), -0.125);
    // The Unknown field was not touched by the edit, so its two bytes come back from the file
    // unchanged.
    EXPECT_EQ(dir.column("T.DB", "odd"), QStringList({QString::fromUtf8("\x01\x02")}));
}

TEST_P(Editing, CachedUpdatesAreNeverWritten) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    dir.makeTable("DATABASE.DB", "\"DB\" VARCHAR(8) PRIMARY KEY, \"Description\" VARCHAR(40)", {{"MAIN", "Main"}});
    auto session = dir.session();
    Table table("QUILLDB", "DATABASE.DB", "", *session);
    // With cached updates, edits, appends and deletes change only what the cursor shows; the
    // direct file read later still sees the original row.
    table.SetCachedUpdates(true);
    table.Open();
    table.Edit();
    table.FieldByName("Description").SetAsString("Changed");
    table.Post();
    EXPECT_EQ(table.FieldByName("Description").AsString(), "Changed");
    table.Append();
    table.FieldByName("DB").SetAsString("NEW");
    table.Post();
    // Deletes the just-posted NEW record, which is current after Post.
    table.Delete();
    EXPECT_EQ(dir.column("DATABASE.DB", "Description"), QStringList({"Main"}));
    // Refresh drops the cached changes and reloads from the file: one record, "Main".
    table.Refresh();
    EXPECT_EQ(table.RecordCount(), 1);
    EXPECT_EQ(table.FieldByName("Description").AsString(), "Main");
}

TEST_P(Editing, NavigationPostsPendingEditsAndEditOnEmptyTableInserts) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    dir.makeTable("SETTINGS.DB", "\"ForceOff\" LOGICAL, \"forceWho\" VARCHAR(3)");
    auto session = dir.session();
    Table table("QUILLDB", "SETTINGS.DB", "", *session);
    table.Open();
    EXPECT_TRUE(table.IsEmpty());
    // On an empty table there is no record to edit, so Edit starts an insert instead.
    table.Edit();
    EXPECT_EQ(table.State(), DataSetState::Insert);
    table.FieldByName("forceoff").SetAsBoolean(true);
    table.First();  // moving stores the pending record
    EXPECT_EQ(table.State(), DataSetState::Browse);
    EXPECT_EQ(table.RecordCount(), 1);
    EXPECT_TRUE(table.FieldByName("ForceOff").AsBoolean());
    table.Edit();
    // The table holds just the one record that First posted; its forceWho was never set, so the
    // direct read shows it as null.
    table.Close();  // closing drops it
    EXPECT_EQ(dir.column("SETTINGS.DB", "forceWho"), QStringList({"<null>"}));
}
