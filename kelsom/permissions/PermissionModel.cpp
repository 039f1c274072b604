/*
 * Applies the set-all rules, run copying and supervisor checks to the current record of a table.
 * Every writer first calls ensureEditing, so the record enters edit state once and stays there.
 * Only setAllSysActions stores what it wrote; the rest leave storing to the caller. The supervisor
 * checks only read, through runTicks and FieldByName.
 */
#include "permissions/PermissionModel.h"

#include "common/Journal.h"
#include "common/JournaledChange.h"
#include "tables/Table.h"

namespace perms {

const QString kDBSupervisorWarning = QStringLiteral(
    "Note that you have set this user to be a Supervisor but there are some permissions set to FALSE.\r\r"
    "The Supervisor setting will override any negative permissions.\r\r"
    "Thus allowing this user full access to all Data, Tabs and Functions.");

const QString kSysSupervisorWarning = QStringLiteral(
    "Note that this user in now a Supervisor.\r\r"
    "However, there are some global system permission settings set to FALSE.\r\r"
    "Thus, the Supervisor setting will override any FALSE permissions, allowing this user full access to all "
    "functions.");

namespace {

void setNamed(tables::Table& table, const QStringList& names, bool value) {
    ensureEditing(table);
    for (const QString& name : names) table.FieldByName(name).SetAsBoolean(value);
}

// Every logical field whose name starts with prefix := value.
void setByPrefix(tables::Table& table, const QString& prefix, Qt::CaseSensitivity cs, bool value) {
    // Matches by name only, on the first three characters, so the prefix must be three characters
    // long and any field so named is set whatever its type. With CaseInsensitive, "sysBroadcast"
    // matches "SYS".
    ensureEditing(table);
    for (int i = 0; i < table.FieldCount(); ++i) {
        tables::Field& field = table.Fields(i);
        if (field.FieldName().left(3).compare(prefix, cs) == 0)
            field.SetAsBoolean(value);
    }
}

bool superUser(tables::Table& user) {
    return user.FieldByName(QStringLiteral("SuperUser")).AsBoolean();
}

}  // namespace

bool isEditing(const tables::Table& table) {
    // Insert counts as editing, so ensureEditing does not call Edit on a record that is being
    // inserted.
    return table.State() == tables::DataSetState::Edit || table.State() == tables::DataSetState::Insert;
}

void ensureEditing(tables::Table& table) {
    if (!isEditing(table))
        table.Edit();
}

void setAllDB(tables::Table& perm, bool value) {
    setNamed(perm, DataRightFields(), value);
}

void setAllTabs(tables::Table& perm, bool value) {
    setNamed(perm, TabFields(), value);
}

void setAllActions(tables::Table& perm, bool value) {
    setByPrefix(perm, QStringLiteral("Act"), Qt::CaseSensitive, value);
}

void setAllSysActions(tables::Table& users, bool value) {
    setByPrefix(users, QStringLiteral("SYS"), Qt::CaseInsensitive, value);
    PostJournaled(users, kJournalRecordChanged);
}

QList<bool> runTicks(tables::Table& table, FieldRun run) {
    QList<bool> ticks;
    // The run.first >= 0 test makes the default run (-1, -1) yield an empty list instead of
    // reading field -1.
    for (int i = run.first; i <= run.last && run.first >= 0; ++i) ticks.append(table.Fields(i).AsBoolean());
    return ticks;
}

void setRunTicks(tables::Table& table, FieldRun run, const QList<bool>& ticks) {
    ensureEditing(table);
    // Bounded by both lengths: extra ticks are ignored, and fields past the list's end keep their
    // values.
    for (int k = 0; k < run.count() && k < ticks.size(); ++k) table.Fields(run.first + k).SetAsBoolean(ticks[k]);
}

QString numberSetText(int set, int total) {
    return QString::asprintf("%d set, %d clear", set, total - set);
}

bool dbSupervisorWarningDue(tables::Table& user, tables::Table& perm, FieldRun actions) {
    if (!superUser(user))
        return false;
    // Actions are checked first. Only when every action is true are the 45 named boxes read:
    // Access, the 31 data rights and the 13 tabs.
    const QList<bool> ticks = runTicks(perm, actions);
    if (ticks.contains(false))
        return true;
    // The Contacts row has no View box: CVisible is not among the boxes the editor shows.
    QStringList boxes = DataRightFields().mid(1);
    boxes << QStringLiteral("Access") << TabFields();
    for (const QString& name : boxes)
        if (!perm.FieldByName(name).AsBoolean())
            return true;
    return false;
}

bool sysSupervisorWarningDue(tables::Table& user, FieldRun system) {
    return superUser(user) && runTicks(user, system).contains(false);
}

}  // namespace perms
