#include "Sweep.h"

#include <QElapsedTimer>
#include <optional>

#include "common/DataPaths.h"
#include "common/Journal.h"
#include "common/JournaledChange.h"
#include "tables/EngineError.h"
#include "tables/Table.h"

namespace {

// Stops the display updates of the bound controls and turns them on again however the pass ends.
class ControlsOff {
public:
    ControlsOff(std::initializer_list<tables::Table*> tables) : m_tables(tables) {
        for (tables::Table* t : m_tables) t->DisableControls();
    }
    ~ControlsOff() {
        for (tables::Table* t : m_tables) t->EnableControls();
    }
    ControlsOff(const ControlsOff&) = delete;
    ControlsOff& operator=(const ControlsOff&) = delete;

private:
    std::vector<tables::Table*> m_tables;
};

// The records a pass adds are stored in groups: one transaction holds the added records of up to
// kGroupTime together with their journal entries, so other workstations wait at most that long for
// the table while the sweep saves thousands of separate commits.
class GroupedCommits {
public:
    explicit GroupedCommits(tables::Table& table) : m_table(table) {}
    ~GroupedCommits() { finish(); }
    GroupedCommits(const GroupedCommits&) = delete;
    GroupedCommits& operator=(const GroupedCommits&) = delete;

    void beforeRecord() {
        if (m_group && m_clock.elapsed() >= kGroupTimeMs) finish();
        if (!m_group) {
            // The journal is attached before the group's transaction begins: the engine attaches no
            // file inside a transaction.
            journal_internal::AttachJournal(m_table);
            m_group.emplace(m_table);
            m_clock.start();
        }
    }
    void finish() {
        if (!m_group) return;
        m_group->Commit();
        m_group.reset();
    }

private:
    static constexpr qint64 kGroupTimeMs = 200;
    tables::Table& m_table;
    std::optional<tables::Transaction> m_group;
    QElapsedTimer m_clock;
};

QString keyText(tables::Table& table, const char* field) { return table.FieldByName(QLatin1String(field)).AsString(); }

// Adds the missing records for every database and user pair (databases outer, users inner, both
// from the first record on), then deletes the orphans of the table.
void sweepPass(tables::Table& databases, tables::Table& users, tables::Table& target,
               void (*addMissing)(tables::Table&, const QString&, const QString&)) {
    ControlsOff off{&users, &target, &databases};
    {
        GroupedCommits groups(target);
        for (databases.First(); !databases.Eof(); databases.Next()) {
            const QString code = keyText(databases, "DB");
            for (users.First(); !users.Eof(); users.Next()) {
                groups.beforeRecord();
                addMissing(target, code, keyText(users, "Who"));
            }
        }
        groups.finish();
    }
    target.First();
    while (!target.Eof()) {
        const bool databaseFound = databases.FindKey({keyText(target, "DB")});
        const bool userFound = users.FindKey({keyText(target, "Who")});
        if (!databaseFound || !userFound)
            target.Delete();  // the following record is current: test it without a move
        else
            target.Next();
    }
}

// Stores the new record and its journal entry as one unit; when either fails both are dropped and
// the sweep goes on with the next pair.
void storeNewRecord(tables::Table& table, bool journalHere) {
    try {
        JournaledChange unit(table);
        table.Post();
        if (journalHere) JournalRecordChange(table, 2);
        unit.Commit();
    } catch (const std::exception&) {
        if (table.State() == tables::DataSetState::Insert || table.State() == tables::DataSetState::Edit)
            table.Cancel();
    }
}

}  // namespace

void SetAllLogicalFields(tables::Table& table, bool value) {
    if (table.State() != tables::DataSetState::Edit && table.State() != tables::DataSetState::Insert) table.Edit();
    for (int i = 0; i < table.FieldCount(); ++i) {
        tables::Field& field = table.Fields(i);
        if (field.DataType() == tables::FieldType::Logical) field.SetAsBoolean(value);
    }
}

void AddMissingUserDb(tables::Table& settings, const QString& databaseCode, const QString& userId) {
    if (settings.FindKey({databaseCode, userId})) return;
    try {
        settings.Insert();
        SetAllLogicalFields(settings, false);
        settings.FieldByName(QStringLiteral("DB")).SetAsString(databaseCode);
        settings.FieldByName(QStringLiteral("Who")).SetAsString(userId);
        settings.FieldByName(QStringLiteral("ntimes")).SetAsInteger(0);
        for (const char* area : {"Data", "Label", "Grid"}) {
            const QString prefix = QStringLiteral("Font") + QLatin1String(area);
            settings.FieldByName(prefix + QStringLiteral("Size")).SetAsInteger(9);
            settings.FieldByName(prefix + QStringLiteral("Color")).SetAsInteger(0);
            settings.FieldByName(prefix + QStringLiteral("Style")).SetAsInteger(0);
            settings.FieldByName(prefix + QStringLiteral("Name")).SetAsString(QStringLiteral("Arial"));
        }
        settings.FieldByName(QStringLiteral("twinfoldno")).SetAsString(NewTwinfoldKey());
    } catch (const std::exception&) {
        if (settings.State() == tables::DataSetState::Insert) settings.Cancel();
        return;
    }
    storeNewRecord(settings, true);
}

void AddMissingPerm(tables::Table& permissions, const QString& databaseCode, const QString& userId) {
    if (permissions.FindKey({databaseCode, userId})) return;
    try {
        permissions.Insert();
        SetAllLogicalFields(permissions, true);
        permissions.FieldByName(QStringLiteral("DB")).SetAsString(databaseCode);
        permissions.FieldByName(QStringLiteral("Who")).SetAsString(userId);
        permissions.FieldByName(QStringLiteral("twinfoldno")).SetAsString(NewTwinfoldKey());
    } catch (const std::exception&) {
        if (permissions.State() == tables::DataSetState::Insert) permissions.Cancel();
        return;
    }
    storeNewRecord(permissions, false);  // the cursor's before-post event journals the addition
}

void RecordSweep(tables::Table& databases, tables::Table& settings, tables::Table& users, tables::Table& permissions) {
    for (tables::Table* table : {&databases, &settings, &users, &permissions})
        if (!table->Active()) table->Open();
    sweepPass(databases, users, settings, AddMissingUserDb);
    sweepPass(databases, users, permissions, AddMissingPerm);
}
