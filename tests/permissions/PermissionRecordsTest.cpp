// The permission flows that store records, on real tables with merge.db read back: making and
// completing every user's records, applying system permissions to all users, the shortcuts and a
// row's data rights; and a write that fails part-way leaves no record without its journal entry.

#include <gtest/gtest.h>
#include <QSet>

#include "PermissionsTestSupport.h"
#include "Schema.h"
#include "common/Journal.h"
#include "permissions/PermissionModel.h"
#include "permissions/PermissionRecords.h"
#include "tables/EngineError.h"

namespace {

using PermissionRecords = OnBothBackends<PermissionsTest>;

// The logical permission fields a record is checked on: Access first, then the data-right, tab and
// action field names from the schema helpers. Callers lower-case each name because rows read back
// from a table are keyed in lower case, so "DatesTab" is looked up as "datestab".
QStringList logicalNames() {
    return QStringList{"Access"} + quillsim::DataRightFieldNames() + quillsim::TabFieldNames() +
           quillsim::ActionFieldNames();
}

// Opens the three cursors that InitializeAllUsers walks: users in the outer loop, databases in the
// inner one, and the permission records that it finds or writes. The permission cursor is prepared
// here, before any test call uses it.
struct Cursors {
    explicit Cursors(TestInstallation& inst)
        : users(openTable(inst, "USERPREF.DB")),
          databases(openTable(inst, "DATABASE.DB")),
          perm(openTable(inst, "PERM.DB")) {
        perms::preparePermissionCursor(*perm);
    }
    // Each cursor is owned by the Cursors object, so the tables stay open for as long as the test
    // that built it.
    std::unique_ptr<tables::Table> users, databases, perm;
};

TEST_P(PermissionRecords, InitializeAllUsersMakesAndCompletesRecordsAndLeavesCompleteOnesAlone) {
    // The snapshot is read before any cursor opens, so it holds the table as the fixture left it.
    // The loop below compares each of its rows with the row read back after the run.
    const QList<QVariantMap> before = readTable(inst->session, "PERM.DB");
    Cursors c(*inst);
    // "JS" is passed as the edited user; the checks on the cursors further down show the run ends
    // standing on that user.
    const perms::InitializeCounts counts = perms::InitializeAllUsers(*c.users, *c.databases, *c.perm, "JS");
    EXPECT_EQ(counts.added, 1);      // SALES/MKT
    EXPECT_EQ(counts.completed, 1);  // MAIN/MKT: DatesTab and CountTab held no value

    const QVariantMap added = permRecord(inst->session, "SALES", "MKT");
    ASSERT_FALSE(added.isEmpty());
    // Every logical field of the new SALES/MKT record reads true.
    for (const QString& name : logicalNames()) EXPECT_TRUE(added.value(name.toLower()).toBool()) << name.toStdString();
    // The new record's twinfoldno is 24 characters long; the journal entries below carry it as
    // recno.
    EXPECT_EQ(added.value("twinfoldno").toString().size(), 24);
    const QVariantMap completed = permRecord(inst->session, "MAIN", "MKT");
    EXPECT_TRUE(completed.value("datestab").toBool());
    EXPECT_TRUE(completed.value("counttab").toBool());
    for (const QVariantMap& old : before) {
        const QString db = old.value("db").toString(), who = old.value("who").toString();
        // Only MKT's rows may change. Any other row must read back identical, which proves a
        // complete record is not rewritten.
        if (who == "MKT") {
            // Values that were there stay.
            QVariantMap now = permRecord(inst->session, db, who);
            for (const QString& name : logicalNames())
                if (old.value(name.toLower()).isValid()) {
                    EXPECT_EQ(now.value(name.toLower()), old.value(name.toLower())) << name.toStdString();
                }
        } else {
            EXPECT_EQ(permRecord(inst->session, db, who), old) << "a complete record is not written";
        }
    }

    const QList<QVariantMap> entries = journalEntries(inst->session);
    // Two entries, one per record written; the untouched complete records get none.
    ASSERT_EQ(entries.size(), 2);
    // Users outer, databases inner: MAIN/MKT (completed) before SALES/MKT (added).
    EXPECT_EQ(entries[0].value("action").toInt(), kJournalRecordChanged);
    // The changed entry names the completed record by its twinfoldno, the same key an added
    // record's entry uses.
    EXPECT_EQ(entries[0].value("recno").toString(), completed.value("twinfoldno").toString());
    EXPECT_EQ(entries[1].value("action").toInt(), kJournalRecordAdded);
    EXPECT_EQ(entries[1].value("recno").toString(), added.value("twinfoldno").toString());
    EXPECT_EQ(entries[1].value("db").toString(), "SALES");
    EXPECT_EQ(entries[1].value("database").toInt(), 10);

    // The cursors stand on the edited user, the first database and its record of the user.
    EXPECT_EQ(c.users->FieldByName("Who").AsString(), "JS");
    // The database cursor stands on MAIN, and the permission cursor on MAIN/JS rather than on the
    // last record written.
    EXPECT_EQ(c.databases->FieldByName("DB").AsString(), "MAIN");
    EXPECT_EQ(c.perm->FieldByName("DB").AsString(), "MAIN");
    EXPECT_EQ(c.perm->FieldByName("Who").AsString(), "JS");

    // A second run finds nothing to do.
    EXPECT_EQ(perms::InitializeAllUsers(*c.users, *c.databases, *c.perm, "JS").added, 0);
    // The journal count is unchanged as well, so the second run wrote neither records nor entries.
    EXPECT_EQ(journalEntries(inst->session).size(), 2);
}

TEST_P(PermissionRecords, AFailingWriteKeepsEarlierRecordsWithEntriesAndLaterOnesUnwritten) {
    // With PERM.DB emptied, every user/database pair must be added, in the order users outer,
    // databases inner. The refused pair is therefore reached third.
    emptyTable(inst->session, "PERM.DB");
    // The third record (users outer: ADM MAIN, ADM SALES, JS MAIN) cannot be stored.
    inst->refuseWrites("PERM.DB", "INSERT", "NEW.\"Who\" = 'JS' AND NEW.\"DB\" = 'MAIN'");
    Cursors c(*inst);
    // The refusal surfaces from InitializeAllUsers as tables::EngineError.
    EXPECT_THROW(perms::InitializeAllUsers(*c.users, *c.databases, *c.perm, "ADM"), tables::EngineError);
    // Whatever was stored before the failure is there with its entry; nothing after it, no entry alone.
    const QList<QVariantMap> records = readTable(inst->session, "PERM.DB");
    const QList<QVariantMap> entries = journalEntries(inst->session);
    // At most ADM/MAIN and ADM/SALES can be stored before the failure; EXPECT_LE also accepts
    // fewer.
    EXPECT_LE(records.size(), 2);
    // Equal counts, together with the recno check below, mean no record is without its entry and
    // no entry is without its record.
    ASSERT_EQ(entries.size(), records.size());
    for (int i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].value("who").toString(), "ADM");
        // Records and entries are matched index by index, so both lists must come back in the
        // order they were written.
        EXPECT_EQ(entries[i].value("recno"), records[i].value("twinfoldno"));
    }
    // Back in Browse means the refused insert was cancelled, not left in Insert state.
    EXPECT_EQ(c.perm->State(), tables::DataSetState::Browse) << "the failed insert is not left pending";
}

TEST_P(PermissionRecords, ARecordMadeElsewhereMeanwhileIsPassedOverWithoutAnEntry) {
    // A refusal of kind Ignore drops the insert without raising an error, so the run carries on
    // past that pair.
    emptyTable(inst->session, "PERM.DB");
    // Another workstation's record of ADM/SALES arrives after the editor read the keys: the trigger
    // lets no record of the pair in, as the taken key would.
    inst->refuseWrites("PERM.DB", "INSERT", "NEW.\"Who\" = 'ADM' AND NEW.\"DB\" = 'SALES'",
                       TestInstallation::Refusal::Ignore);
    Cursors c(*inst);
    // The expected count follows from the fixture's table sizes. For example, 3 users and 2
    // databases give 6 pairs, and with one insert ignored 5 are added.
    const int users = int(readTable(inst->session, "USERPREF.DB").size());
    const int databases = int(readTable(inst->session, "DATABASE.DB").size());
    const perms::InitializeCounts counts = perms::InitializeAllUsers(*c.users, *c.databases, *c.perm, "JS");
    EXPECT_EQ(counts.added, users * databases - 1);
    EXPECT_TRUE(permRecord(inst->session, "SALES", "ADM").isEmpty());
    const QList<QVariantMap> records = readTable(inst->session, "PERM.DB");
    const QList<QVariantMap> entries = journalEntries(inst->session);
    // Every record stored has an entry; the loop then shows every entry names a stored record.
    // Together these mean the ignored insert left no entry.
    ASSERT_EQ(entries.size(), records.size());
    QSet<QString> keys;
    for (const QVariantMap& record : records) keys << record.value("twinfoldno").toString();
    for (const QVariantMap& entry : entries) EXPECT_TRUE(keys.contains(entry.value("recno").toString()));
}

TEST_P(PermissionRecords, SettleSuperUserStoresFalseWithItsFieldEntry) {
    // JS's SuperUser is cleared and posted first, so it holds no value. settleSuperUser returns
    // true when it stores a value and false when one is already there.
    auto users = openTable(*inst, "USERPREF.DB");
    ASSERT_TRUE(users->FindKey({"JS"}));
    users->Edit();
    users->FieldByName("SuperUser").Clear();
    users->Post();
    EXPECT_TRUE(perms::settleSuperUser(*users));
    EXPECT_FALSE(perms::settleSuperUser(*users)) << "a value is there now";
    const QVariant stored = userRecord(inst->session, "JS").value("superuser");
    // The value is stored as a real false, not left null.
    ASSERT_TRUE(stored.isValid());
    EXPECT_FALSE(stored.toBool());
    const QList<QVariantMap> entries = journalEntries(inst->session);
    // One entry only, so the second call wrote nothing.
    ASSERT_EQ(entries.size(), 1);
    // The entry is a field entry naming SuperUser, with "False" as its new value.
    EXPECT_EQ(entries[0].value("fieldname").toString(), "SuperUser");
    EXPECT_EQ(entries[0].value("to").toString(), "False");
}

TEST_P(PermissionRecords, ApplyToAllCopiesTheSystemRunButNotSuperUser) {
    // Two cursors on USERPREF.DB: shown stands on JS as the source, and others is moved over the
    // remaining users.
    auto shown = openTable(*inst, "USERPREF.DB");
    auto others = openTable(*inst, "USERPREF.DB");
    ASSERT_TRUE(shown->FindKey({"JS"}));
    // JS's system run is set to false, so a copied value can be told apart from the fixture's.
    perms::setAllSysActions(*shown, false);
    const QVariantMap jsBefore = userRecord(inst->session, "JS");
    const QVariant admSuper = userRecord(inst->session, "ADM").value("superuser");
    // Entries are counted here so that only the ones written by ApplyToAll are checked below.
    const int entriesBefore = int(journalEntries(inst->session).size());

    // The return value counts the other users written: ADM and MKT.
    EXPECT_EQ(perms::ApplyToAll(*shown, *others), 2);
    for (const char* who : {"ADM", "MKT"}) {
        const QVariantMap user = userRecord(inst->session, who);
        for (const QString& name : quillsim::SystemFieldNames())
            EXPECT_FALSE(user.value(name.toLower()).toBool()) << who << name.toStdString();
    }
    // ADM's SuperUser keeps its old value even though the rest of the system run is copied.
    EXPECT_EQ(userRecord(inst->session, "ADM").value("superuser"), admSuper);
    // The source user itself reads back unchanged.
    EXPECT_EQ(userRecord(inst->session, "JS"), jsBefore);
    const QList<QVariantMap> entries = journalEntries(inst->session).mid(entriesBefore);
    ASSERT_EQ(entries.size(), 2);
    // A user entry's recno is the user ID, whereas a permission record's entry uses its
    // twinfoldno.
    EXPECT_EQ(entries[0].value("recno").toString(), "ADM");
    EXPECT_EQ(entries[1].value("recno").toString(), "MKT");
}

TEST_P(PermissionRecords, ShortcutsCopyEveryLogicalFieldOverTheScopeWithCaseExactSelection) {
    // Three databases for JS, and records whose Who or DB differ from the source's only in case.
    insertRecord(inst->session, "DATABASE.DB", {{"DB", "WEST"}, {"Description", "West"}});
    // WEST gives JS a third database. The "js" and "main" rows differ from a scope key only in
    // case, so a case-exact selection must skip them.
    insertRecord(inst->session, "PERM.DB", {{"DB", "WEST"}, {"Who", "JS"}, {"twinfoldno", "WESTJS"}});
    insertRecord(inst->session, "PERM.DB", {{"DB", "WEST"}, {"Who", "js"}, {"twinfoldno", "WESTjs"}});
    insertRecord(inst->session, "PERM.DB", {{"DB", "main"}, {"Who", "ADM"}, {"twinfoldno", "mainADM"}});
    auto source = openTable(*inst, "PERM.DB");
    auto target = openTable(*inst, "PERM.DB");
    ASSERT_TRUE(source->FindKey({"MAIN", "JS"}));
    // The source's data rights and ActExport are set to false, so copied records differ from their
    // old values.
    perms::setAllDB(*source, false);
    source->FieldByName("ActExport").SetAsBoolean(false);
    source->Post();
    // js holds the values every written record must end up with; lowerJs and lowerMain must
    // survive untouched.
    const QVariantMap js = permRecord(inst->session, "MAIN", "JS");
    const QVariantMap lowerJs = permRecord(inst->session, "WEST", "js");
    const QVariantMap lowerMain = permRecord(inst->session, "main", "ADM");

    struct Case {
        perms::ShortcutScope scope;
        QList<QPair<QString, QString>> written;
    };
    // AllDatabasesOfUser writes JS in MAIN, SALES and WEST, the source itself included.
    // AllUsersOfDatabase writes MAIN for ADM, JS, MKT and RB, but never the "main"/ADM row.
    const QList<Case> cases{
        {perms::ShortcutScope::AllDatabasesOfUser, {{"MAIN", "JS"}, {"SALES", "JS"}, {"WEST", "JS"}}},
        {perms::ShortcutScope::AllUsersOfDatabase, {{"MAIN", "ADM"}, {"MAIN", "JS"}, {"MAIN", "MKT"}, {"MAIN", "RB"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.scope));
        const int before = int(journalEntries(inst->session).size());
        // result.written counts the records written for the scope.
        const perms::ShortcutResult result = perms::copyPermissions(*source, *target, "MAIN", "JS", c.scope);
        EXPECT_TRUE(result.sourceFound);
        EXPECT_EQ(result.written, c.written.size());
        for (const auto& [db, who] : c.written) {
            const QVariantMap record = permRecord(inst->session, db, who);
            for (const QString& name : logicalNames())
                EXPECT_EQ(record.value(name.toLower()), js.value(name.toLower()))
                    << db.toStdString() << who.toStdString();
        }
        // The journal grows by exactly the number of records written in each case.
        EXPECT_EQ(journalEntries(inst->session).size(), before + c.written.size()) << "one entry per record written";
    }
    // Both case-differing rows read back as they were before either copy.
    EXPECT_EQ(permRecord(inst->session, "WEST", "js"), lowerJs);
    EXPECT_EQ(permRecord(inst->session, "main", "ADM"), lowerMain);

    // A source deleted meanwhile: nothing written.
    ASSERT_TRUE(source->FindKey({"MAIN", "JS"}));
    // The source is deleted through its own cursor. copyPermissions then reports sourceFound
    // false.
    source->Delete();
    const QList<QVariantMap> all = readTable(inst->session, "PERM.DB");
    const perms::ShortcutResult missing =
        perms::copyPermissions(*source, *target, "MAIN", "JS", perms::ShortcutScope::AllUsersOfDatabase);
    EXPECT_FALSE(missing.sourceFound);
    // The whole table reads back equal, so the missing source stopped the copy before any write.
    EXPECT_EQ(readTable(inst->session, "PERM.DB"), all);
}

TEST_P(PermissionRecords, SetRowSetsTheDataRightsOnlyWithOneEntry) {
    // The cursor is prepared the same way Cursors prepares it before SetRow is called on it.
    auto perm = openTable(*inst, "PERM.DB");
    perms::preparePermissionCursor(*perm);
    // Two records: the same change of one record twice in a row is journaled once.
    for (bool value : {false, true}) {
        SCOPED_TRACE(value);
        // SALES/JS gets false and MAIN/JS gets true, so each call changes a different record.
        const QString db = value ? "MAIN" : "SALES";
        ASSERT_TRUE(perm->FindKey({db, "JS"}));
        const QVariantMap before = permRecord(inst->session, db, "JS");
        const int entries = int(journalEntries(inst->session).size());
        perms::SetRow(*perm, value);
        const QVariantMap after = permRecord(inst->session, db, "JS");
        for (const QString& name : quillsim::DataRightFieldNames())
            EXPECT_EQ(after.value(name.toLower()).toBool(), value);
        // Access and tab1 keep their values: SetRow touches only the data-right fields.
        EXPECT_EQ(after.value("access"), before.value("access"));
        EXPECT_EQ(after.value("tab1"), before.value("tab1"));
        // Exactly one entry per SetRow call.
        EXPECT_EQ(journalEntries(inst->session).size(), entries + 1);
    }
}

}  // namespace

// The whole suite runs once on each backend.
INSTANTIATE_ON_BOTH_BACKENDS(PermissionRecords);
