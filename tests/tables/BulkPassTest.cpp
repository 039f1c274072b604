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
