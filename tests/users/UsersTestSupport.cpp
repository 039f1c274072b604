#include "UsersTestSupport.h"

#include <memory>
#include "ModalDriver.h"
#include "Schema.h"

#include "common/Clock.h"
#include "common/Journal.h"
#include "tables/EngineError.h"
#include "tables/PasswordSettings.h"
#include "tables/SqlFile.h"
#include "tables/Table.h"

QList<QVariantMap> readTable(tables::Session& session, const QString& tableName) {
    tables::Table table(QStringLiteral("QUILLDB"), tableName, QString(), session);
    table.Open();
    QList<QVariantMap> records;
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
    return readTable(session, QStringLiteral("merge"));
}

namespace {

// Opens a table file of the installation directly, with the password that protects it.
std::unique_ptr<tables::SqlFile> openTableFile(const TestInstallation& inst, const QString& fileName) {
    const tables::PasswordSettings passwords = tables::ReadPasswordSettings(inst.paths.passwordFile);
    if (!passwords.ok())
        throw tables::EngineError(passwords.error);
    const quillsim::TableDef* def = quillsim::FindTableDef(fileName);
    const QString password = def->protection == quillsim::Protection::Primary ? passwords.primary : passwords.secondary;
    return std::make_unique<tables::SqlFile>(inst.tablePath(def->fileName), password);
}

}  // namespace

void refuseJournalEntries(const TestInstallation& inst) {
    openTableFile(inst, QStringLiteral("merge.db"))
        ->Exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON \"%1\" BEGIN SELECT RAISE(ABORT, 'refused'); END")
                   .arg(quillsim::JournalTableDef().sqlName));
}

void dropUserPrefField(const TestInstallation& inst, const QString& fieldName) {
    quillsim::TableDef def = *quillsim::FindTableDef(QStringLiteral("USERPREF.DB"));
    const QString oldName = def.sqlName;
    def.fields.removeAt(def.indexOf(fieldName));
    def.sqlName = oldName + QStringLiteral("_new");
    QStringList columns;
    for (const QString& name : def.fieldNames()) columns.append(QLatin1Char('"') + name + QLatin1Char('"'));

    const auto file = openTableFile(inst, def.fileName);
    file->Exec(QStringLiteral("BEGIN"));
    file->Exec(def.createStatement());
    file->Exec(
        QStringLiteral("INSERT INTO \"%1\" (%2) SELECT %2 FROM \"%3\"").arg(def.sqlName, columns.join(','), oldName));
    file->Exec(QStringLiteral("DROP TABLE \"%1\"").arg(oldName));
    file->Exec(QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%2\"").arg(def.sqlName, oldName));
    file->Exec(QStringLiteral("COMMIT"));
}

void WindowTest::SetUp() {
    ResetJournalState();
    ResetClock();
}

void WindowTest::TearDown() {
    EXPECT_EQ(gui::closeLeftoverModals(), 0);
    ResetJournalState();
    ResetClock();
}

quillsim::CreateOptions WindowTest::withJournal() {
    quillsim::CreateOptions options = TestInstallation::Tiny();
    options.journal = true;
    return options;
}
