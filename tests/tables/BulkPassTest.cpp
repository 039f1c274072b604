// Bulk passes: grouped commits, keys read once, new records stored without reading them back, taken
// keys passed over and single changes undone, on either backend.

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "tables/BulkPass.h"
#include "tables/BulkWrites.h"
#include "tables/EngineError.h"

using namespace tables;

class BulkPasses : public ::testing::TestWithParam<Backend> {};
INSTANTIATE_ON_BOTH_BACKENDS(BulkPasses);

TEST_P(BulkPasses, GroupsStoreEachChangeOnceSkipTakenKeysAndUndoSingleChanges) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    dir.makeTable("T.DB", "\"k\" VARCHAR(4) PRIMARY KEY, \"v\" VARCHAR(9), \"n\" INTEGER", {{"K005", "theirs", 0}});
    auto session = dir.session();
    Table table("QUILLDB", "T.DB", "", *session);
    table.OnNewRecord = [](Table& t) { t.FieldByName("n").SetAsInteger(7); };
    table.Open();
    const RecordTemplate fill = CaptureNewRecord(table, [&] { table.FieldByName("v").SetAsString("ours"); });

    BulkPass::Options options;
    options.maxChanges = 6;
    BulkPass pass(table, options);
    int attempts = 0;
    pass.Run(20, [&](int i) {
        ++attempts;
        table.Insert();
        ApplyTemplate(table, fill);
        table.FieldByName("k").SetAsString(QString("K%1").arg(i, 3, 10, QChar('0')));
        if (!StoreInserted(table, KeyViolation::Skip))
            return BulkPass::Skipped;  // K005 is taken
        return i == 11 ? BulkPass::Undo : BulkPass::Stored;
    });
    EXPECT_GE(pass.GroupsCommitted(), 3);
    EXPECT_GT(attempts, 20);  // the changes after the undone one's checkpoint were made again

    QStringList expected;
    for (int i = 0; i < 20; ++i) {
        if (i != 11)
            expected << QString("K%1").arg(i, 3, 10, QChar('0'));
    }
    QStringList keys;
    for (const QVariantList& row : ReadFields(table, {"k"})) keys << row.value(0).toString();
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(dir.column("T.DB", "v").count("ours"), 18);
    EXPECT_EQ(dir.column("T.DB", "v").value(5), "theirs");  // passed over, not overwritten
    EXPECT_EQ(dir.column("T.DB", "n").count("7"), 18);      // OnNewRecord ran for each new record

    // A taken key without Skip fails the change; the pass commits what came before on request.
    BulkPass failing(table);
    failing.Open();
    table.Insert();
    table.FieldByName("k").SetAsString("K100");
    ASSERT_TRUE(StoreInserted(table, KeyViolation::Raise));
    failing.ChangeDone();
    table.Insert();
    table.FieldByName("k").SetAsString("K000");
    EXPECT_THROW(StoreInserted(table, KeyViolation::Raise), EngineError);
    table.Cancel();
    failing.Rollback();
    EXPECT_FALSE(table.HasKey({"K100"}));
}

// A bulk insert keeps its values bound from one record to the next and binds only what differs: every
// record must still be stored with exactly its own values, whether a field keeps its value, changes,
// loses it (null), or is not set at all (another statement), after a record that was refused, and
// whether or not OnNewRecord set a field outside the template (w) or one the template sets (n).
TEST_P(BulkPasses, EachStoredRecordHoldsItsOwnValues) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    dir.makeTable("T.DB", "\"k\" VARCHAR(4) PRIMARY KEY, \"v\" VARCHAR(9), \"n\" INTEGER, \"w\" VARCHAR(9)",
                  {{"K002", "theirs", 5, "x"}});
    auto session = dir.session();
    Table table("QUILLDB", "T.DB", "", *session);
    table.Open();
    const RecordTemplate fill = CaptureNewRecord(table, [&] {
        table.FieldByName("v").SetAsString("tmpl");
        table.FieldByName("n").SetAsInteger(1);
    });
    const char* onNew = nullptr;  // what OnNewRecord sets in w (and n) for the record being made
    table.OnNewRecord = [&](Table& t) {
        if (!onNew)
            return;
        t.FieldByName("w").SetAsString(onNew);
        t.FieldByName("n").SetAsInteger(8);  // the template's n wins
    };
    struct Case {
        const char* key;
        bool applyTemplate;
        QVariant v;  // invalid: not set after the template
        QVariant n;  // invalid: not set; a null QString: set to no value
        const char* onNew;
        const char* storedV;
        const char* storedN;
        const char* storedW;
    };
    const Case cases[] = {
        {"K000", true, {}, {}, nullptr, "tmpl", "1", "<null>"},
        {"K001", true, {}, {}, nullptr, "tmpl", "1", "<null>"},          // all bound values kept
        {"K002", true, "taken", 9, nullptr, "theirs", "5", "x"},         // refused: its values go nowhere
        {"K003", true, "other", {}, nullptr, "other", "1", "<null>"},    // one field differs
        {"K004", true, {}, QString(), nullptr, "tmpl", "<null>", "<null>"},  // a field set to no value
        {"K005", true, {}, {}, nullptr, "tmpl", "1", "<null>"},          // and back to the template's
        {"K006", false, "alone", {}, nullptr, "alone", "<null>", "<null>"},  // other fields set: n not given
        {"K007", false, {}, 3, nullptr, "<null>", "3", "<null>"},
        {"K008", true, {}, {}, nullptr, "tmpl", "1", "<null>"},          // back to the first statement
        {"K009", true, {}, {}, "new", "tmpl", "1", "new"},               // OnNewRecord's w kept: another statement
        {"K010", true, "mïne", {}, "new2", "mïne", "1", "new2"},  // not plain ASCII
        {"K011", true, {}, {}, "new2", "tmpl", "1", "new2"},
        {"K012", true, {}, {}, nullptr, "tmpl", "1", "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        onNew = c.onNew;
        table.Insert();
        if (c.applyTemplate)
            ApplyTemplate(table, fill);
        table.FieldByName("k").SetAsString(c.key);
        if (c.v.isValid())
            table.FieldByName("v").SetAsString(c.v.toString());
        if (c.n.isValid()) {
            if (c.n.typeId() == QMetaType::QString)
                table.FieldByName("n").Clear();
            else
                table.FieldByName("n").SetAsInteger(c.n.toInt());
        }
        EXPECT_EQ(StoreInserted(table, KeyViolation::Skip), QString(c.key) != "K002");
    }
    QStringList v, n, w;
    for (const Case& c : cases) {
        v << c.storedV;
        n << c.storedN;
        w << c.storedW;
    }
    EXPECT_EQ(dir.column("T.DB", "v"), v);
    EXPECT_EQ(dir.column("T.DB", "n"), n);
    EXPECT_EQ(dir.column("T.DB", "w"), w);
}

// A new record shares its fields with the template it was taken from (or with the blank record)
// until it sets some: what it sets must read back at once, however many fields it sets, and must
// never show in the template's next record, nor in the record that was current before Insert.
TEST_P(BulkPasses, FieldsSetOnANewRecordReadBackAndLeaveItsTemplateAlone) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    const QStringList names{"a", "b", "c", "d", "e", "f", "g"};
    QStringList columns{"\"k\" VARCHAR(4) PRIMARY KEY"};
    for (const QString& name : names) columns << "\"" + name + "\" VARCHAR(9)";
    dir.makeTable("T.DB", columns.join(", "), {});
    auto session = dir.session();
    Table table("QUILLDB", "T.DB", "", *session);
    table.Open();
    const RecordTemplate fill = CaptureNewRecord(table, [&] {
        for (const QString& name : names) table.FieldByName(name).SetAsString("t");
    });
    auto shown = [&] {
        QStringList values;
        for (const QString& name : names) values << table.FieldByName(name).AsString();
        return values.join(",");
    };
    // From the template, one to all seven fields set (past what a record keeps apart from the shared
    // fields), one of them twice; each reads back as set, the others as the template's.
    for (int count = 1; count <= int(names.size()); ++count) {
        SCOPED_TRACE(count);
        table.Insert();
        ApplyTemplate(table, fill);
        EXPECT_EQ(shown(), "t,t,t,t,t,t,t");
        const QString key = QString("K%1").arg(count);
        table.FieldByName("k").SetAsString(key);
        QStringList expected(names.size(), "t");
        for (int i = 0; i < count; ++i) {
            table.FieldByName(names[i]).SetAsString("x");
            table.FieldByName(names[i]).SetAsString(key);
            expected[i] = key;
            EXPECT_EQ(shown(), expected.join(","));
        }
        ASSERT_TRUE(StoreInserted(table, KeyViolation::Raise));
        EXPECT_EQ(shown(), expected.join(","));  // current as stored
    }
    // A blank record set field by field, then given up: the stored record before it is current again.
    table.Insert();
    EXPECT_EQ(shown(), ",,,,,,");
    for (const QString& name : names) table.FieldByName(name).SetAsString("b" + name);
    EXPECT_EQ(shown(), "ba,bb,bc,bd,be,bf,bg");
    table.Cancel();
    EXPECT_EQ(table.FieldByName("k").AsString(), "K7");
    EXPECT_EQ(shown(), "K7,K7,K7,K7,K7,K7,K7");
    EXPECT_EQ(dir.column("T.DB", "a"), QStringList({"K1", "K2", "K3", "K4", "K5", "K6", "K7"}));
    EXPECT_EQ(dir.column("T.DB", "d"), QStringList({"t", "t", "t", "K4", "K5", "K6", "K7"}));
    EXPECT_EQ(dir.column("T.DB", "g"), QStringList({"t", "t", "t", "t", "t", "t", "K7"}));
}

// Each stored record gets its companion row (a journal entry) in the same group, a passed-over one
// none, in the order the records were made; a companion row that breaks a rule of its table fails the
// pass with nothing of its group stored. On a server both come back only with the group's later
// answers, so this is where a record passed over after its entry was sent must lose the entry again.
TEST_P(BulkPasses, CompanionRowsFollowOnlyStoredRecordsAndAFailedOneUndoesItsGroup) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    dir.makeTable("T.DB", "\"k\" VARCHAR(4) PRIMARY KEY, \"v\" VARCHAR(9)", {{"K003", "theirs"}});
    dir.makeTable("J.DB", "\"k\" VARCHAR(4), \"note\" VARCHAR(9) NOT NULL");
    auto session = dir.session();
    Table table("QUILLDB", "T.DB", "", *session), entries("QUILLDB", "J.DB", "", *session);
    table.Open();
    entries.SetHost(&table);
    entries.Open();
    auto change = [&](const QString& key, const QVariant& note) {
        table.Insert();
        table.FieldByName("k").SetAsString(key);
        table.FieldByName("v").SetAsString("ours");
        if (!StoreInserted(table, KeyViolation::Skip))
            return BulkPass::Skipped;
        entries.Append();
        entries.FieldByName("k").SetAsString(key);
        if (note.isValid())
            entries.FieldByName("note").SetAsString(note.toString());
        StoreInserted(entries);
        return BulkPass::Stored;
    };

    BulkPass pass(table);
    int attempts = 0;
    pass.Run(8, [&](int i) {
        ++attempts;
        return change(QString("K%1").arg(i, 3, 10, QChar('0')), "added");
    });
    EXPECT_EQ(dir.column("T.DB", "v"), QStringList({"ours", "ours", "ours", "theirs", "ours", "ours", "ours", "ours"}));
    EXPECT_EQ(dir.column("J.DB", "k"), QStringList({"K000", "K001", "K002", "K004", "K005", "K006", "K007"}));
    EXPECT_GE(attempts, 8);

    BulkPass failing(table);
    EXPECT_THROW(failing.Run(4,
                             [&](int i) {
                                 return change(QString("K1%1").arg(i, 2, 10, QChar('0')),
                                               i == 2 ? QVariant() : QVariant("added"));
                             }),
                 EngineError);
    failing.Rollback();
    if (table.State() == DataSetState::Insert)
        table.Cancel();
    if (entries.State() == DataSetState::Insert)
        entries.Cancel();
    EXPECT_FALSE(table.HasKey({"K100"}));
    EXPECT_EQ(dir.column("J.DB", "k").size(), 7);

    // The next pass works as before.
    BulkPass again(table);
    again.Run(1, [&](int) { return change("K200", "added"); });
    EXPECT_TRUE(table.HasKey({"K200"}));
    EXPECT_EQ(dir.column("J.DB", "k").last(), "K200");
}

// A pass's new records go to a server column by column, each value in the server's array form, and a
// field that every record of a batch shares goes once: each record read back must hold exactly what a
// plain Post stores, for every field type and for text that the array form must escape, whether a
// field holds one value throughout, differs only at the last record, or changes between batches.
TEST_P(BulkPasses, RecordsStoredInAPassHoldWhatAPostStores) {
    EngineDir dir(GetParam());
    ASSERT_TRUE(dir.ready()) << dir.error().toStdString();
    const QString fields =
        "\"k\" VARCHAR(6) PRIMARY KEY, \"a\" VARCHAR(20), \"b\" LOGICAL, \"s\" SHORTINT, \"i\" INTEGER, \"d\" DOUBLE, "
        "\"m\" MONEY, \"dt\" DATE, \"t\" TIME, \"ts\" TIMESTAMP, \"memo\" TEXT, \"c\" VARCHAR(8), \"last\" LOGICAL";
    dir.makeTable("GATHERED.DB", fields);
    dir.makeTable("POSTED.DB", fields);
    dir.makeTable("NOTES.DB", "\"k\" VARCHAR(6), \"note\" TEXT");  // keyless, as the journal
    auto session = dir.session();
    Table gathered("QUILLDB", "GATHERED.DB", "", *session), posted("QUILLDB", "POSTED.DB", "", *session),
        notes("QUILLDB", "NOTES.DB", "", *session);
    gathered.Open();
    posted.Open();
    notes.SetHost(&gathered);
    notes.Open();

    const QStringList texts = {"plain", "with \"quote\"", "back\\slash", "a,b{c}", "NULL", "  spaced ",
                               "Gr\u00fc\u00dfe \u2713", "", "{", "\\\"", "line1\nline2\tx", "'single'"};
    const qint64 integers[] = {0, -1, 2147483647, -2147483647 - 1, 42};
    const qint64 shorts[] = {0, -32768, 32767, 7};
    const double doubles[] = {0.1, -1e300, 1.5, 0, 123456.789};
    const double money[] = {12.3456, -0.5, 0, 99999.99};
    const qint64 days[] = {45000, 1, 2958465, -1, 0};
    const double times[] = {0, 0.999988, 0.5, 0.142889};
    const double stamps[] = {45000.5, -1.25, 0, 2.000694};
    // Record n's fields; c is the same for 600 records at a time, last differs only at the last record.
    int first = 0;  // the first record of the round: each round adds its own keys
    auto key = [&](int n) { return QString("R%1").arg(first + n, 5, 10, QChar('0')); };
    auto fill = [&](Table& t, int n, int count) {
        t.FieldByName("k").SetAsString(key(n));
        const QString text = texts.at(n % texts.size());
        if (!text.isEmpty())
            t.FieldByName("a").SetAsString(text);
        if (n % 7 != 3)
            t.FieldByName("b").SetAsBoolean(n % 2 == 0);
        t.FieldByName("s").SetAsInteger(int(shorts[n % 4]));
        t.FieldByName("i").SetAsInteger(int(integers[n % 5]));
        if (n % 6 != 5)
            t.FieldByName("d").SetAsFloat(doubles[n % 5]);
        t.FieldByName("m").SetAsFloat(money[n % 4]);
        t.FieldByName("dt").SetAsDateTime(double(days[n % 5]));
        t.FieldByName("t").SetAsDateTime(times[n % 4]);
        t.FieldByName("ts").SetAsDateTime(stamps[n % 4]);
        t.FieldByName("memo").SetAsString(texts.at((n + 3) % texts.size()) + QString(n % 3 == 0 ? 300 : 0, QChar('m')));
        t.FieldByName("c").SetAsString(QString("const%1").arg(n / 600));
        t.FieldByName("last").SetAsBoolean(n == count - 1);
    };

    for (const int count : {12, 2500}) {
        SCOPED_TRACE(count);
        BulkPass::Options options;
        options.maxChanges = 700;  // batches that end at group ends, with c the same in some of them
        BulkPass pass(gathered, options);
        pass.Run(count, [&](int n) {
            gathered.Insert();
            fill(gathered, n, count);
            if (!StoreInserted(gathered, KeyViolation::Skip))
                return BulkPass::Skipped;
            notes.Append();
            notes.FieldByName("k").SetAsString(gathered.FieldByName("k").AsString());
            notes.FieldByName("note").SetAsString(texts.at(n % texts.size()));
            StoreInserted(notes);
            return BulkPass::Stored;
        });
        {
            Transaction together(posted);
            for (int n = 0; n < count; ++n) {
                posted.Insert();
                fill(posted, n, count);
                posted.Post();
            }
            together.Commit();
        }
        QStringList names;
        for (int f = 0; f < gathered.FieldCount(); ++f) names << gathered.Fields(f).FieldName();
        const QVector<QVariantList> stored = ReadFields(gathered, names), expected = ReadFields(posted, names);
        ASSERT_EQ(stored.size(), first + count);
        ASSERT_EQ(stored.size(), expected.size());
        for (int n = first; n < first + count; ++n) {
            for (int f = 0; f < names.size(); ++f)
                ASSERT_EQ(stored[n].value(f), expected[n].value(f)) << "record " << n << ", field " << names[f].toStdString();
        }
        const QVector<QVariantList> entries = ReadFields(notes, {"k", "note"});
        ASSERT_EQ(entries.size(), first + count);
        for (int n = 0; n < count; ++n) {
            EXPECT_EQ(entries[first + n].value(0).toString(), key(n));
            EXPECT_EQ(entries[first + n].value(1).toString(), texts.at(n % texts.size()));
        }
        first += count;
    }
}
