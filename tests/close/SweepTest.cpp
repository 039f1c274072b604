// The close-time sweep on a real sample installation: every database and user pair ends with one
// USERDB.DB and one PERM.DB record, new records carry their defaults and journal entries, orphans go,
// and a second sweep changes nothing.

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include "TestInstallation.h"
#include "common/Journal.h"
#include "common/Sweep.h"
#include "tables/EngineError.h"
#include "tables/Table.h"

namespace {

using tables::Table;

struct Cursors {
    explicit Cursors(tables::Session& session)
        : databases("QUILLDB", "DATABASE.DB", "", session),
          settings("QUILLDB", "USERDB.DB", "", session),
          users("QUILLDB", "USERPREF.DB", "", session),
          permissions("QUILLDB", "Perm.DB", "", session) {
        // As the main window's before-post event of its permission cursor: journal an addition.
        permissions.BeforePost = [](Table& t) {
            if (t.State() == tables::DataSetState::Insert) JournalRecordChange(t, 2);
        };
    }
    void sweep() { RecordSweep(databases, settings, users, permissions); }
    Table databases, settings, users, permissions;
};

QStringList column(Table& table, const char* field) {
    QStringList values;
    if (!table.Active()) table.Open();
    for (table.First(); !table.Eof(); table.Next()) values << table.FieldByName(field).AsString();
    return values;
}

QSet<QString> pairs(Table& table) {
    QSet<QString> result;
    for (table.First(); !table.Eof(); table.Next())
        result << table.FieldByName("DB").AsString() + "/" + table.FieldByName("Who").AsString();
    return result;
}

QSet<QString> expectedPairs(Cursors& c) {
    QSet<QString> result;
    for (const QString& db : column(c.databases, "DB"))
        for (const QString& who : column(c.users, "Who")) result << db + "/" + who;
    return result;
}

// Every record of a table as text, for "nothing changed" comparisons.
QStringList snapshot(Table& table) {
    QStringList rows;
    for (table.First(); !table.Eof(); table.Next()) {
        QStringList values;
        for (int i = 0; i < table.FieldCount(); ++i) values << table.Fields(i).AsString();
        rows << values.join('|');
    }
    return rows;
}

struct JournalEntry {
    int database;
    int action;
    QString recno;
    QString db;
};

QList<JournalEntry> journalEntries(tables::Session& session) {
    Table journal("QUILLDB", "merge", "", session);
    journal.Open();
    QList<JournalEntry> entries;
    for (journal.First(); !journal.Eof(); journal.Next())
        entries.append({journal.FieldByName("database").AsInteger(), journal.FieldByName("action").AsInteger(),
                        journal.FieldByName("recno").AsString(), journal.FieldByName("DB").AsString()});
    return entries;
}

class SweepTest : public ::testing::Test {
protected:
    void SetUp() override { ResetJournalState(); }
    void TearDown() override { ResetJournalState(); }
};

TEST_F(SweepTest, AddsMissingRecordsWithDefaultsAndDeletesOrphans) {
    quillsim::CreateOptions options = TestInstallation::Tiny();
    options.journal = true;
    TestInstallation inst(options);
    ASSERT_TRUE(DecideJournalActive(inst.session));
    Cursors c(inst.session);
    c.settings.Open();
    c.permissions.Open();
    const QStringList settingsBefore = column(c.settings, "twinfoldno");
    const QStringList permissionsBefore = column(c.permissions, "twinfoldno");

    c.sweep();

    const QSet<QString> expected = expectedPairs(c);
    EXPECT_EQ(pairs(c.settings), expected);
    EXPECT_EQ(pairs(c.permissions), expected);
    EXPECT_EQ(c.settings.RecordCount(), expected.size());  // one record per pair, orphans gone
    EXPECT_EQ(c.permissions.RecordCount(), expected.size());
    EXPECT_FALSE(column(c.settings, "Who").contains(quillsim::kFormerUser));
    EXPECT_FALSE(column(c.permissions, "Who").contains(quillsim::kFormerUser));

    // The records the sweep added, found by their new keys, with their defaults and entries.
    const QRegularExpression keyShape("^[A-Y]{24}$");
    const QList<JournalEntry> entries = journalEntries(inst.session);
    int added = 0;
    for (c.settings.First(); !c.settings.Eof(); c.settings.Next()) {
        const QString key = c.settings.FieldByName("twinfoldno").AsString();
        if (settingsBefore.contains(key)) continue;
        ++added;
        SCOPED_TRACE(key.toStdString());
        EXPECT_TRUE(keyShape.match(key).hasMatch());
        EXPECT_EQ(c.settings.FieldByName("ntimes").AsInteger(), 0);
        EXPECT_FALSE(c.settings.FieldByName("ntimes").IsNull());
        for (const char* area : {"Data", "Label", "Grid"}) {
            EXPECT_EQ(c.settings.FieldByName(QString("Font%1Size").arg(area)).AsInteger(), 9);
            EXPECT_EQ(c.settings.FieldByName(QString("Font%1Color").arg(area)).AsInteger(), 0);
            EXPECT_EQ(c.settings.FieldByName(QString("Font%1Style").arg(area)).AsInteger(), 0);
            EXPECT_EQ(c.settings.FieldByName(QString("Font%1Name").arg(area)).AsString(), "Arial");
        }
        for (int i = 0; i < c.settings.FieldCount(); ++i) {
            if (c.settings.Fields(i).DataType() == tables::FieldType::Logical) {
                EXPECT_FALSE(c.settings.Fields(i).IsNull());
                EXPECT_FALSE(c.settings.Fields(i).AsBoolean());
            }
        }
        const QString db = c.settings.FieldByName("DB").AsString();
        EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                                [&](const JournalEntry& e) {
                                    return e.database == 13 && e.action == 2 && e.recno == key && e.db == db;
                                }),
                  1);
    }
    EXPECT_GT(added, 0);
    int addedPermissions = 0;
    for (c.permissions.First(); !c.permissions.Eof(); c.permissions.Next()) {
        const QString key = c.permissions.FieldByName("twinfoldno").AsString();
        if (permissionsBefore.contains(key)) continue;
        ++addedPermissions;
        for (int i = 0; i < c.permissions.FieldCount(); ++i) {
            if (c.permissions.Fields(i).DataType() == tables::FieldType::Logical) {
                EXPECT_TRUE(c.permissions.Fields(i).AsBoolean()) << c.permissions.Fields(i).FieldName().toStdString();
            }
        }
        EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                                [&](const JournalEntry& e) { return e.database == 10 && e.action == 2 && e.recno == key; }),
                  1);
    }
    EXPECT_GT(addedPermissions, 0);
    EXPECT_EQ(entries.size(), added + addedPermissions);  // deletions are not journaled
    EXPECT_FALSE(c.users.ControlsDisabled());
    EXPECT_FALSE(c.settings.ControlsDisabled());
    EXPECT_FALSE(c.databases.ControlsDisabled());
}

TEST_F(SweepTest, SecondSweepChangesNothing) {
    TestInstallation inst;
    Cursors c(inst.session);
    c.sweep();
    const QStringList settings = snapshot(c.settings);
    const QStringList permissions = snapshot(c.permissions);
    c.sweep();
    EXPECT_EQ(snapshot(c.settings), settings);
    EXPECT_EQ(snapshot(c.permissions), permissions);
}

TEST_F(SweepTest, WithoutDatabasesOrUsersEveryRecordIsAnOrphan) {
    for (const char* emptied : {"DATABASE.DB", "USERPREF.DB"}) {
        SCOPED_TRACE(emptied);
        TestInstallation inst;
        {
            Table table("QUILLDB", emptied, "", inst.session);
            table.Open();
            while (!table.IsEmpty()) table.Delete();  // consecutive deletions: each leaves the next current
        }
        Cursors c(inst.session);
        c.sweep();
        EXPECT_EQ(c.settings.RecordCount(), 0);
        EXPECT_EQ(c.permissions.RecordCount(), 0);
    }
}

TEST_F(SweepTest, ARecordThatCannotBeStoredIsSkippedWithItsEntry) {
    quillsim::CreateOptions options = TestInstallation::Tiny();
    options.journal = true;
    TestInstallation inst(options);
    ASSERT_TRUE(DecideJournalActive(inst.session));
    Cursors c(inst.session);
    c.users.Open();
    c.users.Insert();  // a user without records: one PERM.DB record to add in every database
    c.users.FieldByName("Who").SetAsString("NEW");
    c.users.Post();
    // The entry is written first, then the store fails: neither may remain.
    c.permissions.BeforePost = [](Table& t) {
        if (t.State() != tables::DataSetState::Insert) return;
        JournalRecordChange(t, 2);
        if (t.FieldByName("DB").AsString() == "MAIN") throw tables::EngineError("refused for the test");
    };
    c.sweep();
    EXPECT_FALSE(c.permissions.FindKey({"MAIN", "NEW"}));
    EXPECT_TRUE(c.permissions.FindKey({"SALES", "NEW"}));  // the sweep went on with the next pair
    QStringList permissionEntries;
    for (const JournalEntry& e : journalEntries(inst.session))
        if (e.database == 10) permissionEntries << e.db;
    EXPECT_FALSE(permissionEntries.contains("MAIN"));
    EXPECT_TRUE(permissionEntries.contains("SALES"));
}

}  // namespace
