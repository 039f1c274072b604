/*
 * Test helpers that read and change fixture tables through a session, fake the program-wide alarm
 * sound player, and give window tests a common start and end. Each table helper builds and opens
 * its own tables::Table cursor under one fixed alias for that call only. readTable turns every
 * record into a map keyed by lower-case field names, and settingsRecord takes the first of those
 * maps. The edit helpers set fields by name from a map and post them. RecordingSoundPlayer
 * installs itself as the program's player while it exists. SessionTest resets the clock and
 * locale, which all tests share.
 */
#include "SessionTestSupport.h"

#include <QLocale>

#include "ModalDriver.h"
#include "common/Clock.h"
#include "tables/Table.h"

namespace {

// Every helper in this file opens its tables under this alias.
const QString kAlias = QStringLiteral("QUILLDB");

}  // namespace

// Walks First to Eof and lower-cases each field name, so callers look up "fullname" however the
// table spells it; an empty table gives an empty list.
QList<QVariantMap> readTable(tables::Session& session, const QString& tableName) {
    tables::Table table(kAlias, tableName, QString(), session);
    table.Open();
    QList<QVariantMap> records;
    for (table.First(); !table.Eof(); table.Next()) {
        QVariantMap record;
        for (int i = 0; i < table.FieldCount(); ++i)
            record.insert(table.Fields(i).FieldName().toLower(), table.Fields(i).AsVariant());
        records.append(record);
    }
    return records;
}

QVariantMap settingsRecord(tables::Session& session) {
    const QList<QVariantMap> records = readTable(session, QStringLiteral("SETTINGS.DB"));
    return records.isEmpty() ? QVariantMap() : records.first();
}

// No First or FindKey is called, so Edit works on whatever record Open leaves current.
void setSettings(tables::Session& session, const QVariantMap& values) {
    tables::Table table(kAlias, QStringLiteral("SETTINGS.DB"), QString(), session);
    table.Open();
    table.Edit();
    for (auto it = values.begin(); it != values.end(); ++it) table.FieldByName(it.key()).SetAsVariant(it.value());
    table.Post();
}

void setUser(tables::Session& session, const QString& who, const QVariantMap& values) {
    tables::Table table(kAlias, QStringLiteral("USERPREF.DB"), QString(), session);
    table.Open();
    // An ASSERT in a void helper records a fatal failure and returns from this helper only; the
    // calling test goes on unless it checks for fatal failures.
    ASSERT_TRUE(table.FindKey({who})) << who.toStdString();
    table.Edit();
    for (auto it = values.begin(); it != values.end(); ++it) table.FieldByName(it.key()).SetAsVariant(it.value());
    table.Post();
}

void insertRecord(tables::Session& session, const QString& tableName, const QVariantMap& values) {
    tables::Table table(kAlias, tableName, QString(), session);
    table.Open();
    table.Append();
    for (auto it = values.begin(); it != values.end(); ++it) table.FieldByName(it.key()).SetAsVariant(it.value());
    table.Post();
}

// With an empty field every record goes; with field "Who" and value "MKT", only the MKT records
// go.
void deleteRecords(tables::Session& session, const QString& tableName, const QString& field, const QVariant& value) {
    tables::Table table(kAlias, tableName, QString(), session);
    table.Open();
    table.First();
    // Next is skipped after Delete, so the loop relies on Delete leaving the cursor on a following
    // record or at Eof; IsEmpty ends the walk once the last record is deleted.
    while (!table.Eof() && !table.IsEmpty()) {
        if (field.isEmpty() || table.FieldByName(field).AsVariant() == value)
            table.Delete();
        else
            table.Next();
    }
}

// Keeps the player that was installed before, and the destructor puts it back, so nested recorders
// unwind in reverse order.
RecordingSoundPlayer::RecordingSoundPlayer() : m_previous(session::setAlarmSoundPlayer(this)) {}

RecordingSoundPlayer::~RecordingSoundPlayer() {
    session::setAlarmSoundPlayer(m_previous);
}

void RecordingSoundPlayer::play(const QString& fileName, bool loop) {
    calls.append(QStringLiteral("play %1 %2").arg(fileName, loop ? QStringLiteral("loop") : QStringLiteral("once")));
}

void RecordingSoundPlayer::stop() {
    calls.append(QStringLiteral("stop"));
}

void SessionTest::SetUp() {
    ResetClock();
    // Dates and times in the list follow the locale: a fixed one makes the expected texts plain.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
}

void SessionTest::TearDown() {
    // A non-zero count of leftover modals fails the test that left them.
    EXPECT_EQ(gui::closeLeftoverModals(), 0);
    ResetClock();
    QLocale::setDefault(QLocale::system());
}
