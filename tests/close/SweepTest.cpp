// The close-time sweep on a real sample installation: every database and user pair ends with one
// USERDB.DB and one PERM.DB record, new records carry their defaults and journal entries, orphans go,
// and a second sweep changes nothing; host logins of other processes get in while it runs.

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <atomic>
#include <mutex>
#include <thread>

#include "Installation.h"
#include "Schema.h"
#include "TestInstallation.h"
#include "common/Clock.h"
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
            if (t.State() == tables::DataSetState::Insert)
                JournalRecordChange(t, 2);
        };
    }
    void sweep() { RecordSweep(databases, settings, users, permissions); }
    Table databases, settings, users, permissions;
};

QStringList column(Table& table, const char* field) {
    QStringList values;
    if (!table.Active())
        table.Open();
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

class SweepTest : public BackendTest {
protected:
    void SetUp() override { ResetJournalState(); }
    void TearDown() override { ResetJournalState(); }
};
using SweepTestFiles = SweepTest;
using Sweep = OnBothBackends<SweepTest>;

TEST_P(Sweep, AddsMissingRecordsWithDefaultsAndDeletesOrphans) {
    quillsim::CreateOptions options = TestInstallation::Tiny();
    options.journal = true;
    TestInstallation inst(options, backend());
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
        if (settingsBefore.contains(key))
            continue;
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
        if (permissionsBefore.contains(key))
            continue;
        ++addedPermissions;
        for (int i = 0; i < c.permissions.FieldCount(); ++i) {
            if (c.permissions.Fields(i).DataType() == tables::FieldType::Logical) {
                EXPECT_TRUE(c.permissions.Fields(i).AsBoolean()) << c.permissions.Fields(i).FieldName().toStdString();
            }
        }
        EXPECT_EQ(
            std::count_if(entries.begin(), entries.end(),
                          [&](const JournalEntry& e) { return e.database == 10 && e.action == 2 && e.recno == key; }),
            1);
    }
    EXPECT_GT(addedPermissions, 0);
    EXPECT_EQ(entries.size(), added + addedPermissions);  // deletions are not journaled
    EXPECT_FALSE(c.users.ControlsDisabled());
    EXPECT_FALSE(c.settings.ControlsDisabled());
    EXPECT_FALSE(c.databases.ControlsDisabled());
}

TEST_P(Sweep, SecondSweepChangesNothing) {
    TestInstallation inst(TestInstallation::Tiny(), backend());
    Cursors c(inst.session);
    c.sweep();
    const QStringList settings = snapshot(c.settings);
    const QStringList permissions = snapshot(c.permissions);
    c.sweep();
    EXPECT_EQ(snapshot(c.settings), settings);
    EXPECT_EQ(snapshot(c.permissions), permissions);
}

TEST_P(Sweep, WithoutDatabasesOrUsersEveryRecordIsAnOrphan) {
    for (const char* emptied : {"DATABASE.DB", "USERPREF.DB"}) {
        SCOPED_TRACE(emptied);
        TestInstallation inst(TestInstallation::Tiny(), backend());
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

TEST_P(Sweep, ARecordThatCannotBeStoredIsSkippedWithItsEntry) {
    quillsim::CreateOptions options = TestInstallation::Tiny();
    options.journal = true;
    TestInstallation inst(options, backend());
    ASSERT_TRUE(DecideJournalActive(inst.session));
    Cursors c(inst.session);
    c.users.Open();
    c.users.Insert();  // a user without records: one PERM.DB record to add in every database
    c.users.FieldByName("Who").SetAsString("NEW");
    c.users.Post();
    // The entry is written first, then the store fails: neither may remain.
    c.permissions.BeforePost = [](Table& t) {
        if (t.State() != tables::DataSetState::Insert)
            return;
        JournalRecordChange(t, 2);
        if (t.FieldByName("DB").AsString() == "MAIN")
            throw tables::EngineError("refused for the test");
    };
    c.sweep();
    EXPECT_FALSE(c.permissions.FindKey({"MAIN", "NEW"}));
    EXPECT_TRUE(c.permissions.FindKey({"SALES", "NEW"}));  // the sweep went on with the next pair
    QStringList permissionEntries;
    for (const JournalEntry& e : journalEntries(inst.session))
        if (e.database == 10)
            permissionEntries << e.db;
    EXPECT_FALSE(permissionEntries.contains("MAIN"));
    EXPECT_TRUE(permissionEntries.contains("SALES"));
}

// A record that another workstation adds after the sweep has read the keys: the sweep's insert passes
// over it. The file's trigger plays that workstation: it lets no record of the pair in.
TEST_P(Sweep, ARecordAddedElsewhereMeanwhileIsPassedOverWithoutAnEntry) {
    quillsim::CreateOptions options = TestInstallation::Tiny();
    options.journal = true;
    TestInstallation inst(options, backend());
    ASSERT_TRUE(DecideJournalActive(inst.session));
    for (const char* name : {"USERDB.DB", "PERM.DB"})
        inst.refuseWrites(name, "INSERT", "NEW.\"DB\" = 'SALES' AND NEW.\"Who\" = 'NEW'",
                          TestInstallation::Refusal::Ignore);
    Cursors c(inst.session);
    c.users.Open();
    c.users.Insert();  // a user without records: one record of each table to add in every database
    c.users.FieldByName("Who").SetAsString("NEW");
    c.users.Post();

    c.sweep();

    for (Table* table : {&c.settings, &c.permissions}) {
        SCOPED_TRACE(table->TableName().toStdString());
        EXPECT_FALSE(table->FindKey({"SALES", "NEW"}));
        EXPECT_TRUE(table->FindKey({"MAIN", "NEW"}));  // the pairs around it are added
    }
    // The permission record's entry, written by its before-post event, went with it; the settings
    // record got none. Every other new record has its entry.
    QMap<int, QStringList> newEntries;  // table number -> DB of each entry for a record of NEW
    for (const JournalEntry& e : journalEntries(inst.session)) {
        Table& table = e.database == 10 ? c.permissions : c.settings;
        if (e.database != 10 && e.database != 13)
            continue;
        table.First();
        while (!table.Eof() && table.FieldByName("twinfoldno").AsString() != e.recno) table.Next();
        if (!table.Eof() && table.FieldByName("Who").AsString() == "NEW")
            newEntries[e.database] << e.db;
    }
    const QStringList otherDatabases = column(c.databases, "DB").filter(QRegularExpression("^(?!SALES$)"));
    EXPECT_EQ(newEntries.value(10), otherDatabases);
    EXPECT_EQ(newEntries.value(13), otherDatabases);
}

// The slow walk the sweep replaces: record by record through the cursors, each new record posted and
// journaled on its own, orphans found by a key look-up per record.
void referenceSweep(Cursors& c) {
    const struct {
        Table* target;
        void (*add)(Table&, const QString&, const QString&);
    } passes[] = {{&c.settings, AddMissingUserDb}, {&c.permissions, AddMissingPerm}};
    for (Table* t : {&c.databases, &c.settings, &c.users, &c.permissions})
        if (!t->Active())
            t->Open();
    for (const auto& pass : passes) {
        for (c.databases.First(); !c.databases.Eof(); c.databases.Next()) {
            const QString code = c.databases.FieldByName("DB").AsString();
            for (c.users.First(); !c.users.Eof(); c.users.Next())
                pass.add(*pass.target, code, c.users.FieldByName("Who").AsString());
        }
        Table& t = *pass.target;
        t.First();
        while (!t.Eof()) {
            const bool databaseFound = c.databases.FindKey({t.FieldByName("DB").AsString()});
            const bool userFound = c.users.FindKey({t.FieldByName("Who").AsString()});
            if (!databaseFound || !userFound)
                t.Delete();
            else
                t.Next();
        }
    }
}

// Every record of a table by its pair, all fields but twinfoldno (new records get random ones), and
// each record's twinfoldno by its pair.
struct TableImage {
    QMap<QString, QStringList> records;
    QMap<QString, QString> pairOfKey;
};

TableImage imageOf(Table& table) {
    TableImage image;
    for (table.First(); !table.Eof(); table.Next()) {
        const QString pair = table.FieldByName("DB").AsString() + "/" + table.FieldByName("Who").AsString();
        QStringList values;
        for (int i = 0; i < table.FieldCount(); ++i)
            values << (table.Fields(i).FieldName() == "twinfoldno" ? QString() : table.Fields(i).AsString());
        image.records.insert(pair, values);
        image.pairOfKey.insert(table.FieldByName("twinfoldno").AsString(), pair);
    }
    return image;
}

// The journal's entries in order, each naming its record by pair instead of by its random key.
QStringList journalImage(tables::Session& session, const TableImage& settings, const TableImage& permissions) {
    Table journal("QUILLDB", "merge", "", session);
    journal.Open();
    QStringList entries;
    for (journal.First(); !journal.Eof(); journal.Next()) {
        QStringList values;
        for (int i = 0; i < journal.FieldCount(); ++i) {
            const QString name = journal.Fields(i).FieldName();
            QString value = journal.Fields(i).AsString();
            if (name == "recno") {
                const TableImage& table = journal.FieldByName("database").AsInteger() == 13 ? settings : permissions;
                value = table.pairOfKey.value(value, "<no record " + value + ">");
            }
            values << name + "=" + value;
        }
        entries << values.join(' ');
    }
    return entries;
}

TEST_P(Sweep, WritesWhatARecordByRecordWalkWrites) {
    SetFixedClock(QDateTime(QDate(2024, 3, 14), QTime(10, 30)));
    quillsim::CreateOptions options = TestInstallation::Tiny();
    options.journal = true;
    options.users = 5;
    options.databases = 4;
    options.now = QDateTime(QDate(2024, 3, 14), QTime(9, 0));
    struct Result {
        TableImage settings, permissions;
        QStringList journal;
    };
    auto run = [&](bool reference) {
        ResetJournalState();
        TestInstallation inst(options, backend());
        EXPECT_TRUE(DecideJournalActive(inst.session));
        Cursors c(inst.session);
        // Orphans of a database that is gone, and records that hold few fields (partial): kept as they are.
        for (const char* name : {"USERDB.DB", "PERM.DB"}) {
            Table t("QUILLDB", name, "", inst.session);  // without the window's events: not journaled
            t.Open();
            for (const char* who : {"ADM", "JS"}) {
                t.Insert();
                t.FieldByName("DB").SetAsString("GONE");
                t.FieldByName("Who").SetAsString(who);
                t.Post();
            }
        }
        c.settings.Open();
        for (c.settings.First(); !c.settings.Eof(); c.settings.Next()) {
            if (c.settings.FieldByName("DB").AsString() != "GONE") {
                c.settings.Edit();
                c.settings.FieldByName("FontGridName").Clear();
                c.settings.FieldByName("ShowToolbar").Clear();
                c.settings.Post();
                break;
            }
        }
        if (reference)
            referenceSweep(c);
        else
            c.sweep();
        Result result{imageOf(c.settings), imageOf(c.permissions), {}};
        result.journal = journalImage(inst.session, result.settings, result.permissions);
        return result;
    };
    const Result swept = run(false);
    const Result walked = run(true);
    ResetClock();
    EXPECT_EQ(swept.settings.records, walked.settings.records);
    EXPECT_EQ(swept.permissions.records, walked.permissions.records);
    EXPECT_EQ(swept.journal, walked.journal);
    EXPECT_FALSE(swept.journal.isEmpty());
    EXPECT_FALSE(swept.settings.records.contains("GONE/ADM"));
    for (const QString& entry : swept.journal) EXPECT_FALSE(entry.contains("<no record")) << entry.toStdString();
}

// Host logins (`quillsim login` in other processes, again and again, several at once) while a sweep
// adds thousands of records with their journal entries: the sweep hands the write lock over between
// its groups, so every login gets in within its busy wait. A probe process that tries to begin a
// write transaction every millisecond tells the longest time the lock was held in one stretch.
TEST_F(SweepTestFiles, HostLoginsDuringASweepAllGetIn) {
    quillsim::CreateOptions options = TestInstallation::Tiny();
    options.users = 300;
    options.databases = 100;
    options.contacts = 10;
    options.events = 10;
    options.journal = true;
    TestInstallation inst(options);
    for (const char* name : {"PERM.DB", "USERDB.DB"}) inst.execSql(name, "DELETE FROM %1");
    ASSERT_TRUE(DecideJournalActive(inst.session));
    Cursors c(inst.session);
    for (Table* table : {&c.databases, &c.settings, &c.users, &c.permissions}) table->Open();
    const QStringList ids = column(c.users, "Who");
    const QString db = column(c.databases, "DB").first();

    QProcess probe;
    probe.start(QuillsimPath(), {"probe", inst.root, "USERDB.DB"});
    ASSERT_TRUE(probe.waitForReadyRead(20000)) << probe.readAllStandardError().toStdString();
    ASSERT_TRUE(probe.readLine().startsWith("probing "));

    std::atomic<bool> sweeping{true};
    std::atomic<int> logins{0};
    QStringList failures;
    std::mutex failuresMutex;
    std::vector<std::thread> loops;
    for (int loop = 0; loop < 3; ++loop) {
        loops.emplace_back([&, loop] {
            for (int i = 0; sweeping; ++i) {
                QProcess login;
                login.start(QuillsimPath(), {"login", inst.root, ids.at((loop * 97 + i) % ids.size()), db});
                login.closeWriteChannel();
                if (!login.waitForFinished(60000))
                    login.kill();
                ++logins;
                if (login.exitStatus() != QProcess::NormalExit || login.exitCode() != 0) {
                    std::lock_guard<std::mutex> lock(failuresMutex);
                    failures << QString::fromLocal8Bit(login.readAllStandardError()).trimmed();
                }
            }
        });
    }
    c.sweep();
    sweeping = false;
    for (std::thread& loop : loops) loop.join();
    probe.closeWriteChannel();
    ASSERT_TRUE(probe.waitForFinished(20000));
    const QString report = QString::fromLocal8Bit(probe.readAllStandardOutput());

    // A login makes the USERDB.DB record of its pair when the sweep has not made it yet: one each way.
    EXPECT_EQ(c.settings.RecordCount(), 300 * 100);
    EXPECT_EQ(c.permissions.RecordCount(), 300 * 100);
    EXPECT_GT(logins.load(), 0);
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    // A loose bound: the sweep holds the lock in turns of about 120 ms, but on a loaded machine a slow
    // commit, or the probe waiting for the processor, makes a stretch look longer.
    static const QRegularExpression longest("longest wait for the write lock ([0-9.]+) ms");
    const QRegularExpressionMatch match = longest.match(report);
    ASSERT_TRUE(match.hasMatch()) << report.toStdString();
    EXPECT_LT(match.captured(1).toDouble(), 1500) << report.toStdString();
}

// The logical fields of every PERM.DB record of a user, by twinfoldno.
QMap<QString, QVariantMap> permissionsOf(tables::Session& session, const QString& who) {
    QMap<QString, QVariantMap> result;
    Table perm("QUILLDB", "PERM.DB", "", session);
    perm.Open();
    for (perm.First(); !perm.Eof(); perm.Next()) {
        if (perm.FieldByName("Who").AsString() != who)
            continue;
        QVariantMap fields;
        for (int i = 0; i < perm.FieldCount(); ++i)
            if (perm.Fields(i).DataType() == tables::FieldType::Logical)
                fields.insert(perm.Fields(i).FieldName(), perm.Fields(i).AsString());
        result.insert(perm.FieldByName("twinfoldno").AsString(), fields);
    }
    return result;
}

// Another administrator copies permissions with kelsomctl while this program's sweep adds thousands
// of records, both storing entries into merge.db, three times over: the journal is busy now and then,
// never missing, so neither switches it off, and every change either stores is in the journal (the
// permission entries, replayed onto the records as they were, give the records as they are).
TEST_F(SweepTestFiles, ACopyOfPermissionsInAnotherProcessDuringTheSweepJournalsEveryChange) {
    quillsim::CreateOptions options = TestInstallation::Tiny();
    options.users = 200;
    options.databases = 60;
    options.contacts = 10;
    options.events = 10;
    options.journal = true;
    TestInstallation inst(options);
    const QStringList from{"ADM", "MKT", "ADM"};
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        inst.execSql("USERDB.DB", "DELETE FROM %1");
        ResetJournalState();
        ASSERT_TRUE(DecideJournalActive(inst.session));
        const QMap<QString, QVariantMap> before = permissionsOf(inst.session, "JS");
        const int entriesBefore = int(journalEntries(inst.session).size());
        Cursors c(inst.session);
        for (Table* table : {&c.databases, &c.settings, &c.users, &c.permissions}) table->Open();

        QProcess copy;
        copy.start(KELSOMCTL_PATH, {"--program-dir", inst.root, "copy-settings", "--from", from[run], "--to", "JS",
                                    "--groups", "permissions", "--yes"});
        ASSERT_TRUE(copy.waitForStarted(10000));
        c.sweep();
        ASSERT_TRUE(copy.waitForFinished(120000));
        const QString err = QString::fromUtf8(copy.readAllStandardError());
        EXPECT_TRUE(copy.exitCode() == 0 || copy.exitCode() == 3) << err.toStdString();
        EXPECT_FALSE(err.contains("merge.db, Either")) << err.toStdString();
        EXPECT_TRUE(JournalActive());

        QMap<QString, QVariantMap> replayed = before;
        int sweepEntries = 0;
        Table journal("QUILLDB", "merge", "", inst.session);
        journal.Open();
        int n = 0;
        for (journal.First(); !journal.Eof(); journal.Next(), ++n) {
            if (n < entriesBefore)
                continue;
            const int database = journal.FieldByName("database").AsInteger();
            const int action = journal.FieldByName("action").AsInteger();
            if (database == 13 && action == 2)
                ++sweepEntries;
            if (database == 10 && action == 0) {
                const QString recno = journal.FieldByName("recno").AsString();
                ASSERT_TRUE(replayed.contains(recno)) << recno.toStdString();
                replayed[recno][journal.FieldByName("fieldname").AsString()] = journal.FieldByName("to").AsString();
            }
        }
        EXPECT_EQ(c.settings.RecordCount(), 200 * 60);
        EXPECT_EQ(sweepEntries, 200 * 60);
        QMap<QString, QVariantMap> after = permissionsOf(inst.session, "JS");
        for (const QString& added : after.keys())  // records the sweep added (journaled as additions)
            if (!before.contains(added))
                after.remove(added);
        EXPECT_NE(after, before) << "the copy changed nothing";
        EXPECT_TRUE(after == replayed) << "a stored change lacks its entry";
    }
}

}  // namespace

INSTANTIATE_ON_BOTH_BACKENDS(Sweep);
