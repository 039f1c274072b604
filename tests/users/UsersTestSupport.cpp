/*
 * Helpers for the user dialog tests, with the common set-up of a window test. Each reading helper
 * opens its own cursor on the installation's session and closes it again, so it sees only what a
 * window has posted. readTable is the base of fieldValues, userRecord and journalEntries. The
 * fault helpers act on the installation before any cursor opens a table. SetUp and TearDown reset
 * the program-wide journal state and clock on both sides of every window test.
 */
#include "UsersTestSupport.h"

#include "ModalDriver.h"

#include "common/Clock.h"
#include "common/Journal.h"
#include "tables/Table.h"

QList<QVariantMap> readTable(tables::Session& session, const QString& tableName) {
    tables::Table table(QStringLiteral("QUILLDB"), tableName, QString(), session);
    table.Open();
    QList<QVariantMap> records;
    // Walks from the first record to Eof, so an empty table gives an empty list.
    for (table.First(); !table.Eof(); table.Next()) {
        QVariantMap record;
        for (int i = 0; i < table.FieldCount(); ++i)
            record.insert(table.Fields(i).FieldName().toLower(), table.Fields(i).AsVariant());
        records.append(record);
    }
    table.Close();
    return records;
}

QStringList fieldValues(tables::Session& session, const QString& tableName, const QString& fieldName) {
    QStringList values;
    for (const QVariantMap& record : readTable(session, tableName))
        values.append(record.value(fieldName.toLower()).toString());
    return values;
}

QVariantMap userRecord(tables::Session& session, const QString& who) {
    for (const QVariantMap& record : readTable(session, QStringLiteral("USERPREF.DB")))
        if (record.value(QStringLiteral("who")).toString() == who)
            return record;
    return {};
}

void insertRecord(tables::Session& session, const QString& tableName, const QVariantMap& values) {
    tables::Table table(QStringLiteral("QUILLDB"), tableName, QString(), session);
    table.Open();
    table.Insert();
    for (auto it = values.begin(); it != values.end(); ++it) table.FieldByName(it.key()).SetAsVariant(it.value());
    table.Post();
    table.Close();
}

void emptyTable(tables::Session& session, const QString& tableName) {
    tables::Table table(QStringLiteral("QUILLDB"), tableName, QString(), session);
    table.Open();
    table.First();
    while (!table.Eof()) table.Delete();
    table.Close();
}

QList<QVariantMap> journalEntries(tables::Session& session) {
    // The journal is the table "merge", the merge.db file of the installation.
    return readTable(session, QStringLiteral("merge"));
}

void refuseJournalEntries(const TestInstallation& inst) {
    inst.refuseWrites(QStringLiteral("merge.db"), QStringLiteral("INSERT"));
}

void dropUserPrefField(const TestInstallation& inst, const QString& fieldName) {
    inst.dropField(QStringLiteral("USERPREF.DB"), fieldName);
}

void WindowTest::SetUp() {
    ResetJournalState();
    ResetClock();
}

void WindowTest::TearDown() {
    // A test that left a dialog or message box open fails here, and the next test does not start
    // with it.
    EXPECT_EQ(gui::closeLeftoverModals(), 0);
    ResetJournalState();
    ResetClock();
}

quillsim::CreateOptions WindowTest::withJournal() {
    quillsim::CreateOptions options = TestInstallation::Tiny();
    // Same Tiny fixture, with the change journal switched on.
    options.journal = true;
    return options;
}
