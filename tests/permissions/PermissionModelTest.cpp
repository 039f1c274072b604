// The permission model on real records: the set-all and clear-all rules of each family, the runs found
// by name and reached by position, the count text, and when the two supervisor checks are due.

#include <gtest/gtest.h>

#include "PermissionsTestSupport.h"
#include "Schema.h"
#include "common/Journal.h"
#include "permissions/PermissionFields.h"
#include "permissions/PermissionModel.h"

namespace {

using PermissionModel = OnBothBackends<PermissionsTest>;
using PermissionModelFiles = PermissionsTest;

TEST_F(PermissionModelFiles, RunsMatchTheListsAndTheStoredPrefixes) {
    // The runs found by field name in the real tables must equal the fixed name lists, which have
    // 27 actions and 49 system flags.
    EXPECT_EQ(actionRunNames(*inst), quillsim::ActionFieldNames());
    EXPECT_EQ(systemRunNames(*inst), quillsim::SystemFieldNames());
    EXPECT_EQ(perms::ActionCaptions().size(), 27);
    EXPECT_EQ(perms::SystemCaptions().size(), 49);
    // Items 20 and 25 read alike but are two items.
    EXPECT_EQ(perms::ActionCaptions()[20], "Setup date fields ");
    EXPECT_EQ(perms::ActionCaptions()[25], "Setup date fields");
}

TEST_F(PermissionModelFiles, SetAllFamiliesTouchTheirFieldsOnlyAndStoreNothing) {
    struct Case {
        const char* family;
        void (*set)(tables::Table&, bool);
        QStringList fields;
    };
    // Each family is paired with its setter and its own field names, so that every other field can
    // be checked as untouched.
    const QList<Case> cases{{"data", perms::setAllDB, quillsim::DataRightFieldNames()},
                            {"tabs", perms::setAllTabs, quillsim::TabFieldNames()},
                            {"actions", perms::setAllActions, quillsim::ActionFieldNames()}};
    // Every logical field of the record is checked, including Access, so a setter that reaches
    // into another family fails the test.
    const QStringList allLogical = QStringList{"Access"} + quillsim::DataRightFieldNames() + quillsim::TabFieldNames() +
                                   quillsim::ActionFieldNames();
    for (const Case& c : cases) {
        for (bool value : {true, false}) {
            SCOPED_TRACE(std::string(c.family) + (value ? " set" : " clear"));
            auto perm = openTable(*inst, "PERM.DB");
            ASSERT_TRUE(perm->FindKey({"MAIN", "JS"}));
            const QVariantMap before = permRecord(inst->session, "MAIN", "JS");
            // The setter leaves the table in Edit and stores nothing; Cancel then discards the
            // buffer so that each case starts from the stored record.
            c.set(*perm, value);
            EXPECT_EQ(perm->State(), tables::DataSetState::Edit);
            for (const QString& name : allLogical) {
                const bool expected = c.fields.contains(name) ? value : before.value(name.toLower()).toBool();
                EXPECT_EQ(perm->FieldByName(name).AsBoolean(), expected) << name.toStdString();
            }
            EXPECT_EQ(permRecord(inst->session, "MAIN", "JS"), before) << "nothing stored";
            perm->Cancel();
        }
    }
    // No journal entries at all confirms that none of the six calls posted.
    EXPECT_TRUE(journalEntries(inst->session).isEmpty());
}

TEST_P(PermissionModel, SetAllSysActionsStoresAndJournalsAtOnce) {
    auto users = openTable(*inst, "USERPREF.DB");
    ASSERT_TRUE(users->FindKey({"JS"}));
    const perms::FieldRun run = perms::SystemRun(*users);
    // Unlike the PERM.DB setters, setAllSysActions posts at once. The table returns to Browse and
    // a single RecordChanged entry is written for JS.
    perms::setAllSysActions(*users, false);
    EXPECT_EQ(users->State(), tables::DataSetState::Browse);
    const QVariantMap stored = userRecord(inst->session, "JS");
    for (const QString& name : quillsim::SystemFieldNames()) EXPECT_FALSE(stored.value(name.toLower()).toBool());
    // SuperUser lies outside the system run, so it keeps its value.
    EXPECT_TRUE(stored.value("superuser").isValid()) << "SuperUser is not a system flag";
    const QList<bool> ticks = perms::runTicks(*users, run);
    EXPECT_EQ(perms::numberSetText(int(ticks.count(true)), int(ticks.size())), "0 set, 49 clear");
    const QList<QVariantMap> entries = journalEntries(inst->session);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].value("recno").toString(), "JS");
    EXPECT_EQ(entries[0].value("database").toInt(), 12);
    EXPECT_EQ(entries[0].value("action").toInt(), kJournalRecordChanged);
}

TEST_P(PermissionModel, ListTicksMapItemsToFieldsByPositionAndReadNullAsUnticked) {
    auto perm = openTable(*inst, "PERM.DB");
    ASSERT_TRUE(perm->FindKey({"MAIN", "JS"}));
    const perms::FieldRun run = perms::ActionRun(*perm);
    // Only item 20 is ticked. Item 25 reads alike but maps to a different field, and that field
    // must stay false.
    QList<bool> ticks(27, false);
    ticks[20] = true;
    perms::setRunTicks(*perm, run, ticks);
    EXPECT_TRUE(perm->FieldByName(quillsim::ActionFieldNames()[20]).AsBoolean());
    EXPECT_FALSE(perm->FieldByName(quillsim::ActionFieldNames()[25]).AsBoolean());
    // A field cleared to hold no value must read as unticked, so the ticks still equal the list
    // that was set.
    perm->FieldByName("ActSetupScreen").Clear();
    EXPECT_EQ(perms::runTicks(*perm, run), ticks) << "a null field reads as unticked";
    perms::setAllActions(*perm, true);
    const QList<bool> all = perms::runTicks(*perm, run);
    EXPECT_EQ(perms::numberSetText(int(all.count(true)), int(all.size())), "27 set, 0 clear");
    // Cancel drops every change made to the edit buffer in this test.
    perm->Cancel();
}

TEST_F(PermissionModelFiles, SupervisorChecksAreDueExactlyWhenASupervisorLacksAPermission) {
    struct Case {
        const char* name;
        bool supervisor;
        QString falseField;  // empty: every permission true; "null:" prefix: holds no value
        bool dbDue;
        bool sysDue;
    };
    const QList<Case> cases{
        {"supervisor with everything", true, "", false, false},
        {"supervisor, one action false", true, "ActExport", true, false},
        {"supervisor, one action null", true, "null:ActExport", true, false},
        {"supervisor, one tab false", true, "Tab2", true, false},
        {"supervisor, access false", true, "Access", true, false},
        {"supervisor, contact view (no box) false", true, "CVisible", false, false},
        {"supervisor, one system flag false", true, "sysInOut", false, true},
        {"not a supervisor, lots false", false, "ActExport", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto users = openTable(*inst, "USERPREF.DB");
        auto perm = openTable(*inst, "PERM.DB");
        ASSERT_TRUE(users->FindKey({"JS"}));
        ASSERT_TRUE(perm->FindKey({"MAIN", "JS"}));
        perms::ensureEditing(*users);
        perms::ensureEditing(*perm);
        // Every logical PERM.DB field and every system flag starts true, so each case differs from
        // the all-true record in one field only.
        for (int i = 0; i < perm->FieldCount(); ++i)
            if (perm->Fields(i).DataType() == tables::FieldType::Logical)
                perm->Fields(i).SetAsBoolean(true);
        const perms::FieldRun system = perms::SystemRun(*users);
        for (int i = system.first; i <= system.last; ++i) users->Fields(i).SetAsBoolean(true);
        users->FieldByName("SuperUser").SetAsBoolean(c.supervisor);
        // A non-supervisor also gets every action cleared, yet neither check is due.
        if (!c.supervisor)
            perms::setAllActions(*perm, false);
        QString field = c.falseField;
        // The null: prefix is stripped to get the field name. For example, null:ActExport clears
        // ActExport to no value, and that alone makes the database check due.
        const bool null = field.startsWith("null:");
        field.remove("null:");
        if (!field.isEmpty()) {
            // Fields whose names start with sys belong to USERPREF.DB; all others belong to
            // PERM.DB.
            tables::Table& table = field.startsWith("sys") ? *users : *perm;
            if (null)
                table.FieldByName(field).Clear();
            else
                table.FieldByName(field).SetAsBoolean(false);
        }
        EXPECT_EQ(perms::dbSupervisorWarningDue(*users, *perm, perms::ActionRun(*perm)), c.dbDue);
        EXPECT_EQ(perms::sysSupervisorWarningDue(*users, system), c.sysDue);
        // Both edit buffers are discarded so that the next case starts from the stored records.
        users->Cancel();
        perm->Cancel();
    }
}

TEST(SupervisorWarnings, SeparateTheirSentencesWithTwoCarriageReturns) {
    for (const QString& text : {perms::kDBSupervisorWarning, perms::kSysSupervisorWarning}) {
        // Splitting on the two carriage returns must give exactly three sentences, and no newline
        // may appear anywhere in either text.
        const QStringList sentences = text.split("\r\r");
        EXPECT_EQ(sentences.size(), 3);
        EXPECT_FALSE(text.contains('\n'));
    }
    EXPECT_TRUE(perms::kDBSupervisorWarning.startsWith("Note that you have set this user to be a Supervisor"));
    EXPECT_TRUE(perms::kSysSupervisorWarning.endsWith("allowing this user full access to all functions."));
}

}  // namespace

INSTANTIATE_ON_BOTH_BACKENDS(PermissionModel);
