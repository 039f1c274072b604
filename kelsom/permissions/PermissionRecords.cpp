#include "permissions/PermissionRecords.h"

#include <QHash>
#include <QList>
#include <QVariant>

#include "common/DataPaths.h"
#include "common/Journal.h"
#include "common/JournaledChange.h"
#include "common/JournaledPass.h"
#include "permissions/PermissionModel.h"
#include "tables/BulkWrites.h"
#include "tables/Table.h"

namespace perms {

namespace {

const QString kDB = QStringLiteral("DB");
const QString kWho = QStringLiteral("Who");

enum class Presence { Missing, Incomplete, Complete };

QList<int> logicalFields(tables::Table& table) {
    QList<int> indexes;
    for (int i = 0; i < table.FieldCount(); ++i)
        if (table.Fields(i).DataType() == tables::FieldType::Logical)
            indexes.append(i);
    return indexes;
}

bool anyNull(tables::Table& table, const QList<int>& fields) {
    for (int i : fields)
        if (table.Fields(i).IsNull())
            return true;
    return false;
}

// One key field of every record, in key order, read in one statement; the cursor stays where it is.
QList<QString> keyColumn(tables::Table& table, const QString& field) {
    QList<QString> values;
    for (const QVariantList& row : tables::ReadFields(table, {field})) values.append(row.at(0).toString());
    return values;
}

void cancelPending(tables::Table& table) {
    if (isEditing(table))
        table.Cancel();
}

// A (database, user) pair that InitializePermSetting has to make or complete.
struct PendingRecord {
    QString db;
    QString who;
    Presence presence;
};

// Makes or completes the pending records in order, in grouped commits that hold each record with its
// journal entry: a missing record is inserted with every logical field true and journaled as added, an
// incomplete one gets true in its fields that hold no value and is journaled as changed. A missing
// record that another workstation has made meanwhile is passed over, as is an incomplete one it has
// deleted. An error ends the pass: the records stored before it stay stored with their entries. The
// permission cursor's current record afterwards is undefined.
InitializeCounts settleRecords(tables::Table& perm, const QList<int>& logicals, const QList<PendingRecord>& pending) {
    InitializeCounts counts;
    if (pending.isEmpty())
        return counts;
    // Every logical field true, worked out once for the pass.
    const tables::RecordTemplate grantAll = tables::CaptureNewRecord(perm, [&] {
        for (int i : logicals) perm.Fields(i).SetAsBoolean(true);
    });
    const int dbIndex = perm.FieldByName(kDB).Index();
    const int whoIndex = perm.FieldByName(kWho).Index();
    // What became of each record; a change that is made again after an undo overwrites its entry.
    QList<tables::BulkPass::Outcome> outcomes(pending.size(), tables::BulkPass::Skipped);
    JournaledPass pass(perm);
    try {
        pass.Run(int(pending.size()), [&](int i) {
            const PendingRecord& record = pending[i];
            tables::BulkPass::Outcome outcome = tables::BulkPass::Stored;
            try {
                if (record.presence == Presence::Missing) {
                    perm.Insert();  // the new-record event gives it its twinfoldno
                    tables::ApplyTemplate(perm, grantAll);
                    perm.Fields(dbIndex).SetAsString(record.db);
                    perm.Fields(whoIndex).SetAsString(record.who);
                    if (tables::StoreInserted(perm, tables::KeyViolation::Skip))
                        JournalRecordChange(perm, kJournalRecordAdded);
                    else
                        outcome = tables::BulkPass::Skipped;  // made meanwhile elsewhere: nothing written
                } else if (perm.FindKey({record.db, record.who})) {
                    tables::Transaction unit(perm);  // the record and its entry, or neither
                    perm.Edit();
                    for (int field : logicals)
                        if (perm.Fields(field).IsNull())
                            perm.Fields(field).SetAsBoolean(true);
                    perm.Post();                                       // the before-post event journals it
                    JournalRecordChange(perm, kJournalRecordChanged);  // (the same entry is not stored twice)
                    unit.Commit();
                } else {
                    outcome = tables::BulkPass::Skipped;  // deleted meanwhile by another workstation
                }
            } catch (...) {
                cancelPending(perm);
                throw;
            }
            outcomes[i] = outcome;
            return outcome;
        });
    } catch (...) {
        pass.KeepWhatWasDone();
        throw;
    }
    for (int i = 0; i < pending.size(); ++i) {
        if (outcomes[i] != tables::BulkPass::Stored)
            continue;
        if (pending[i].presence == Presence::Missing)
            ++counts.added;
        else
            ++counts.completed;
    }
    return counts;
}

QString pairKey(const QString& db, const QString& who) {
    return db + QChar(0x1f) + who;
}

}  // namespace

void permNewRecord(tables::Table& perm) {
    perm.FieldByName(QStringLiteral("twinfoldno")).SetAsString(NewTwinfoldKey());
}

void permBeforePost(tables::Table& perm) {
    if (perm.State() == tables::DataSetState::Edit)
        JournalRecordChange(perm, kJournalRecordChanged);
}

void preparePermissionCursor(tables::Table& perm) {
    perm.OnNewRecord = permNewRecord;
    perm.BeforePost = permBeforePost;
}

void storeShown(tables::Table& table) {
    if (isEditing(table))
        PostJournaled(table, kJournalRecordChanged);
}

InitializeCounts InitializePermSetting(tables::Table& databases, tables::Table& perm, const QString& who) {
    const QList<int> logicals = logicalFields(perm);
    QList<PendingRecord> pending;
    for (const QString& db : keyColumn(databases, kDB)) {
        Presence presence = Presence::Missing;
        if (perm.FindKey({db, who}))
            presence = anyNull(perm, logicals) ? Presence::Incomplete : Presence::Complete;
        if (presence != Presence::Complete)
            pending.append({db, who, presence});
    }
    return settleRecords(perm, logicals, pending);
}

InitializeCounts InitializeAllUsers(tables::Table& users, tables::Table& databases, tables::Table& perm,
                                    const QString& editedWho) {
    InitializeCounts counts;
    {
        tables::ControlsOff off{&users, &databases, &perm};
        const QList<QString> whos = keyColumn(users, kWho);
        const QList<QString> codes = keyColumn(databases, kDB);

        // One walk over the permission records tells which pairs exist and which lack a value.
        const QList<int> logicals = logicalFields(perm);
        const int dbIndex = perm.FieldByName(kDB).Index();
        const int whoIndex = perm.FieldByName(kWho).Index();
        QHash<QString, bool> incomplete;
        for (perm.First(); !perm.Eof(); perm.Next())
            incomplete.insert(pairKey(perm.Fields(dbIndex).AsString(), perm.Fields(whoIndex).AsString()),
                              anyNull(perm, logicals));

        QList<PendingRecord> pending;
        for (const QString& who : whos) {
            for (const QString& db : codes) {
                const auto found = incomplete.constFind(pairKey(db, who));
                if (found == incomplete.constEnd())
                    pending.append({db, who, Presence::Missing});
                else if (*found)
                    pending.append({db, who, Presence::Incomplete});
            }
        }
        counts = settleRecords(perm, logicals, pending);
        users.FindKey({editedWho});
        databases.First();
        if (!databases.Eof())
            perm.FindKey({databases.FieldByName(kDB).AsString(), editedWho});
    }
    return counts;
}

bool settleSuperUser(tables::Table& user) {
    tables::Field& field = user.FieldByName(QStringLiteral("SuperUser"));
    if (!field.IsNull())
        return false;
    try {
        JournaledChange unit(user);
        ensureEditing(user);
        user.FieldByName(QStringLiteral("SuperUser")).SetAsBoolean(false);
        user.Post();
        JournalFieldChange(user, QStringLiteral("SuperUser"), kJournalFieldChanged);
        unit.Commit();
    } catch (...) {
        cancelPending(user);
        throw;
    }
    return true;
}

int ApplyToAll(tables::Table& shown, tables::Table& others) {
    const QString who = shown.FieldByName(kWho).AsString();
    const FieldRun from = SystemRun(shown);
    QList<QVariant> values;
    for (int i = from.first; i <= from.last; ++i) values.append(shown.Fields(i).AsVariant());

    if (!others.Active())
        others.Open();
    const FieldRun to = SystemRun(others);
    const int whoIndex = others.FieldByName(kWho).Index();
    int written = 0;
    for (others.First(); !others.Eof(); others.Next()) {
        if (others.Fields(whoIndex).AsString() == who)
            continue;
        try {
            others.Edit();
            for (int k = 0; k < to.count() && k < values.size(); ++k)
                others.Fields(to.first + k).SetAsVariant(values[k]);
            PostJournaled(others, kJournalRecordChanged);
        } catch (...) {
            cancelPending(others);
            throw;
        }
        ++written;
    }
    return written;
}

void AssignPermissions(tables::Table& source, tables::Table& target) {
    try {
        ensureEditing(target);
        for (int i = 0; i < target.FieldCount() && i < source.FieldCount(); ++i) {
            if (target.Fields(i).DataType() == tables::FieldType::Logical)
                target.Fields(i).SetAsVariant(source.Fields(i).AsVariant());
        }
        PostJournaled(target, kJournalRecordChanged);
    } catch (...) {
        cancelPending(target);
        throw;
    }
}

ShortcutResult copyPermissions(tables::Table& source, tables::Table& target, const QString& databaseCode,
                               const QString& userId, ShortcutScope scope) {
    ShortcutResult result;
    if (!source.Active())
        source.Open();
    if (!target.Active())
        target.Open();
    // The source is read again now: another workstation may have changed or deleted it meanwhile.
    source.Refresh();
    if (!source.FindKey({databaseCode, userId}))
        return result;
    result.sourceFound = true;
    const bool byUser = scope == ShortcutScope::AllDatabasesOfUser;
    const int selector = target.FieldByName(byUser ? kWho : kDB).Index();
    const QString wanted = byUser ? userId : databaseCode;
    for (target.First(); !target.Eof(); target.Next()) {
        if (target.Fields(selector).AsString() != wanted)
            continue;
        AssignPermissions(source, target);
        ++result.written;
    }
    return result;
}

void SetRow(tables::Table& perm, bool value) {
    try {
        setAllDB(perm, value);
        PostJournaled(perm, kJournalRecordChanged);
    } catch (...) {
        cancelPending(perm);
        throw;
    }
}

}  // namespace perms
