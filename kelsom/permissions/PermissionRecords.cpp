#include "permissions/PermissionRecords.h"

#include <QHash>
#include <QList>
#include <QVariant>

#include "common/DataPaths.h"
#include "common/Journal.h"
#include "common/JournaledChange.h"
#include "permissions/CommitGroups.h"
#include "permissions/PermissionModel.h"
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

QList<QString> keyColumn(tables::Table& table, const QString& field) {
    QList<QString> values;
    const int index = table.FieldByName(field).Index();
    for (table.First(); !table.Eof(); table.Next()) values.append(table.Fields(index).AsString());
    return values;
}

// Stops the display of the cursors' bound controls for a pass and turns it on again however it ends.
class ControlsOff {
public:
    explicit ControlsOff(std::initializer_list<tables::Table*> tables) : m_tables(tables) {
        for (tables::Table* t : m_tables) t->DisableControls();
    }
    ~ControlsOff() {
        for (tables::Table* t : m_tables) t->EnableControls();
    }
    ControlsOff(const ControlsOff&) = delete;
    ControlsOff& operator=(const ControlsOff&) = delete;

private:
    QList<tables::Table*> m_tables;
};

void cancelPending(tables::Table& table) {
    if (isEditing(table))
        table.Cancel();
}

// Makes or completes the record (db, who) as InitializePermSetting describes; the permission cursor's
// current record afterwards is undefined.
void settleRecord(tables::Table& perm, const QList<int>& logicals, const QString& db, const QString& who,
                  Presence presence, InitializeCounts& counts) {
    if (presence == Presence::Complete)
        return;
    try {
        tables::Transaction unit(perm);  // within the group: the record and its entry, or neither
        if (presence == Presence::Missing) {
            perm.Insert();
            perm.FieldByName(kDB).SetAsString(db);
            perm.FieldByName(kWho).SetAsString(who);
            for (int i : logicals) perm.Fields(i).SetAsBoolean(true);
            JournalRecordChange(perm, kJournalRecordAdded);
            perm.Post();
            ++counts.added;
        } else {
            if (!perm.FindKey({db, who}))
                return;  // deleted meanwhile by another workstation
            perm.Edit();
            for (int i : logicals)
                if (perm.Fields(i).IsNull())
                    perm.Fields(i).SetAsBoolean(true);
            perm.Post();                                       // the before-post event journals the change
            JournalRecordChange(perm, kJournalRecordChanged);  // (the same entry again is not stored twice)
            ++counts.completed;
        }
        unit.Commit();
    } catch (...) {
        cancelPending(perm);
        throw;
    }
}

// Runs body with grouped commits on the table; the records completed before an error stay stored.
template <class Body>
void inGroups(tables::Table& table, Body body) {
    CommitGroups groups(table);
    try {
        body(groups);
    } catch (...) {
        groups.finish();
        throw;
    }
    groups.finish();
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
    InitializeCounts counts;
    const QList<int> logicals = logicalFields(perm);
    const QList<QString> codes = keyColumn(databases, kDB);
    inGroups(perm, [&](CommitGroups& groups) {
        for (const QString& db : codes) {
            Presence presence = Presence::Missing;
            if (perm.FindKey({db, who}))
                presence = anyNull(perm, logicals) ? Presence::Incomplete : Presence::Complete;
            if (presence == Presence::Complete)
                continue;
            groups.beforeRecord();
            settleRecord(perm, logicals, db, who, presence, counts);
        }
    });
    return counts;
}

InitializeCounts InitializeAllUsers(tables::Table& users, tables::Table& databases, tables::Table& perm,
                                    const QString& editedWho) {
    InitializeCounts counts;
    {
        ControlsOff off{&users, &databases, &perm};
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

        inGroups(perm, [&](CommitGroups& groups) {
            for (const QString& who : whos) {
                for (const QString& db : codes) {
                    const auto found = incomplete.constFind(pairKey(db, who));
                    const Presence presence = found == incomplete.constEnd() ? Presence::Missing
                                              : *found                       ? Presence::Incomplete
                                                                             : Presence::Complete;
                    if (presence == Presence::Complete)
                        continue;
                    groups.beforeRecord();
                    settleRecord(perm, logicals, db, who, presence, counts);
                }
            }
        });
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
