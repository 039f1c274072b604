#include "Sweep.h"

#include <QSet>

#include "common/DataPaths.h"
#include "common/Journal.h"
#include "common/JournaledChange.h"
#include "common/JournaledPass.h"
#include "tables/BulkWrites.h"
#include "tables/EngineError.h"
#include "tables/Table.h"

namespace {

// What a new record of a pass's table gets besides its key and twinfoldno, and who journals it.
struct PassKind {
    void (*fillDefaults)(tables::Table&);
    bool journalHere;  // false: the table's before-post event journals the addition
};

void fillUserDbDefaults(tables::Table& settings) {
    SetAllLogicalFields(settings, false);
    settings.FieldByName(QStringLiteral("ntimes")).SetAsInteger(0);
    for (const char* area : {"Data", "Label", "Grid"}) {
        const QString prefix = QStringLiteral("Font") + QLatin1String(area);
        settings.FieldByName(prefix + QStringLiteral("Size")).SetAsInteger(9);
        settings.FieldByName(prefix + QStringLiteral("Color")).SetAsInteger(0);
        settings.FieldByName(prefix + QStringLiteral("Style")).SetAsInteger(0);
        settings.FieldByName(prefix + QStringLiteral("Name")).SetAsString(QStringLiteral("Arial"));
    }
}

void fillPermDefaults(tables::Table& permissions) {
    SetAllLogicalFields(permissions, true);
}

const PassKind kUserDbPass{fillUserDbDefaults, true};
const PassKind kPermPass{fillPermDefaults, false};

// The fields of a new record that differ from one record to the next.
struct OwnFields {
    explicit OwnFields(tables::Table& table)
        : db(table.FieldByName(QStringLiteral("DB")).Index()),
          who(table.FieldByName(QStringLiteral("Who")).Index()),
          twinfoldno(table.FieldByName(QStringLiteral("twinfoldno")).Index()) {}
    int db;
    int who;
    int twinfoldno;
};

// The new record's own fields: database code and user ID, twinfoldno last.
void fillKey(tables::Table& table, const OwnFields& own, const QString& databaseCode, const QString& userId) {
    table.Fields(own.db).SetAsString(databaseCode);
    table.Fields(own.who).SetAsString(userId);
    table.Fields(own.twinfoldno).SetAsString(NewTwinfoldKey());
}

void fillKey(tables::Table& table, const QString& databaseCode, const QString& userId) {
    fillKey(table, OwnFields(table), databaseCode, userId);
}

QStringList texts(const QVector<QVariantList>& rows, int column) {
    QStringList result;
    result.reserve(rows.size());
    for (const QVariantList& row : rows) result << row.at(column).toString();
    return result;
}

// Adds the record of one pair in the pass's open group. A record whose key is taken (another
// workstation added it since the pass read the keys) is passed over, and what its before-post event
// wrote is undone; one that cannot be stored (refused by the before-post event, its journal entry not stored) is
// undone with its entries. An error in filling its fields, or one that undid the group (disk full),
// ends the pass.
tables::BulkPass::Outcome addMissing(const JournaledPass& pass, tables::Table& target, const OwnFields& own,
                                     const tables::RecordTemplate& defaults, const PassKind& kind,
                                     const QString& databaseCode, const QString& userId) {
    try {
        target.Insert();
        tables::ApplyTemplate(target, defaults);
        fillKey(target, own, databaseCode, userId);
    } catch (...) {
        // The table's fault, not the record's: it would fail for every record alike.
        if (target.State() == tables::DataSetState::Insert)
            target.Cancel();
        throw;
    }
    try {
        // The key is not looked up first: the insert passes over a taken one by itself, which is rare.
        if (!tables::StoreInserted(target, tables::KeyViolation::Skip))
            return target.BeforePost ? tables::BulkPass::Undo : tables::BulkPass::Skipped;
        if (kind.journalHere)
            JournalRecordChange(target, kJournalRecordAdded);
    } catch (const std::exception&) {
        if (target.State() == tables::DataSetState::Insert)
            target.Cancel();
        if (!pass.GroupAlive())
            throw;
        return tables::BulkPass::Undo;
    }
    return tables::BulkPass::Stored;
}

// Adds the missing records for every database and user pair (databases outer, users inner, both in
// key order), then deletes the orphans of the table. The pass works on the keys, read once: the
// database codes, the user IDs and the pairs the table holds.
void sweepPass(tables::Table& databases, tables::Table& users, tables::Table& target, const PassKind& kind) {
    tables::ControlsOff off{&users, &target, &databases};
    const QStringList codes = texts(tables::ReadFields(databases, {QStringLiteral("DB")}), 0);
    const QStringList ids = texts(tables::ReadFields(users, {QStringLiteral("Who")}), 0);
    const QVector<QVariantList> existing = tables::ReadFields(target, {QStringLiteral("DB"), QStringLiteral("Who")});
    QSet<QPair<QString, QString>> pairs;
    pairs.reserve(existing.size());
    for (const QVariantList& row : existing) pairs.insert({row.at(0).toString(), row.at(1).toString()});

    // The defaults are set once, with the field writers: a table that lacks a field fails here, once.
    const tables::RecordTemplate defaults = tables::CaptureNewRecord(target, [&] { kind.fillDefaults(target); });
    QVector<QPair<QString, QString>> missing;
    for (const QString& code : codes) {
        for (const QString& id : ids) {
            if (!pairs.contains({code, id}))
                missing.append({code, id});
        }
    }
    {
        const OwnFields own(target);
        JournaledPass pass(target);
        try {
            pass.Run(int(missing.size()), [&](int i) {
                return addMissing(pass, target, own, defaults, kind, missing[i].first, missing[i].second);
            });
        } catch (...) {
            pass.KeepWhatWasDone();
            throw;
        }
    }

    const QSet<QString> codeSet(codes.begin(), codes.end());
    const QSet<QString> idSet(ids.begin(), ids.end());
    tables::BulkPass deletions(target);
    try {
        for (const QVariantList& row : existing) {
            if (codeSet.contains(row.at(0).toString()) && idSet.contains(row.at(1).toString()))
                continue;
            // Deleted through the cursor: a record that another workstation is editing stays locked.
            deletions.Open();
            if (target.FindKey(row))
                target.Delete();
            deletions.ChangeDone();
        }
    } catch (...) {
        deletions.KeepWhatWasDone();
        throw;
    }
    deletions.Commit();
}

// One record added on its own, as the sweep adds it, for a single pair.
void addOne(tables::Table& table, const QString& databaseCode, const QString& userId, const PassKind& kind) {
    if (table.FindKey({databaseCode, userId}))
        return;
    try {
        table.Insert();
        kind.fillDefaults(table);
        fillKey(table, databaseCode, userId);
    } catch (...) {
        if (table.State() == tables::DataSetState::Insert)
            table.Cancel();
        throw;
    }
    try {
        JournaledChange unit(table);
        table.Post();
        if (kind.journalHere)
            JournalRecordChange(table, kJournalRecordAdded);
        unit.Commit();
    } catch (const std::exception&) {
        if (table.State() == tables::DataSetState::Insert || table.State() == tables::DataSetState::Edit)
            table.Cancel();
    }
}

}  // namespace

void SetAllLogicalFields(tables::Table& table, bool value) {
    if (table.State() != tables::DataSetState::Edit && table.State() != tables::DataSetState::Insert)
        table.Edit();
    for (int i = 0; i < table.FieldCount(); ++i) {
        tables::Field& field = table.Fields(i);
        if (field.DataType() == tables::FieldType::Logical)
            field.SetAsBoolean(value);
    }
}

void AddMissingUserDb(tables::Table& settings, const QString& databaseCode, const QString& userId) {
    addOne(settings, databaseCode, userId, kUserDbPass);
}

void AddMissingPerm(tables::Table& permissions, const QString& databaseCode, const QString& userId) {
    addOne(permissions, databaseCode, userId, kPermPass);
}

void RecordSweep(tables::Table& databases, tables::Table& settings, tables::Table& users, tables::Table& permissions) {
    for (tables::Table* table : {&databases, &settings, &users, &permissions})
        if (!table->Active())
            table->Open();
    sweepPass(databases, users, settings, kUserDbPass);
    sweepPass(databases, users, permissions, kPermPass);
}
