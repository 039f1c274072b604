/*
 * Helpers shared by the permission tests: they read a row back by scanning the whole table, filter
 * journal entries by action, open cursors on the installation and walk the focus chain.
 * PermissionsTest builds a fresh installation with the journal for each test, then switches
 * journaling on.
 */
#include "PermissionsTestSupport.h"

#include <QWidget>

#include "Installation.h"
#include "Schema.h"
#include "common/Journal.h"
#include "permissions/PermissionFields.h"
#include "tables/SqlFile.h"

QVariantMap permRecord(tables::Session& session, const QString& db, const QString& who) {
    // The whole of PERM.DB is read on each call, and db and who are compared case-exactly. The
    // first match is returned.
    for (const QVariantMap& record : readTable(session, QStringLiteral("PERM.DB")))
        if (record.value("db").toString() == db && record.value("who").toString() == who)
            return record;
    return {};
}

QList<QVariantMap> entriesWithAction(tables::Session& session, int action) {
    QList<QVariantMap> entries;
    for (const QVariantMap& entry : journalEntries(session))
        if (action < 0 || entry.value("action").toInt() == action)
            entries.append(entry);
    return entries;
}

std::unique_ptr<tables::Table> openTable(TestInstallation& inst, const QString& tableName) {
    auto table = std::make_unique<tables::Table>(QStringLiteral("QUILLDB"), tableName, QString(), inst.session);
    table->Open();
    return table;
}


namespace {
QStringList runNames(TestInstallation& inst, const QString& table, perms::FieldRun (*find)(tables::Table&)) {
    auto cursor = openTable(inst, table);
    const perms::FieldRun run = find(*cursor);
    QStringList names;
    // Collects the names from index first to last, both inclusive, of the run that find returns on
    // a fresh cursor.
    for (int i = run.first; i <= run.last; ++i) names.append(cursor->Fields(i).FieldName());
    return names;
}
}  // namespace

QStringList actionRunNames(TestInstallation& inst) {
    return runNames(inst, "PERM.DB", perms::ActionRun);
}

QStringList systemRunNames(TestInstallation& inst) {
    return runNames(inst, "USERPREF.DB", perms::SystemRun);
}

QWidget* nextTabStop(QWidget* w) {
    // Stops once the chain wraps back round to w, so nullptr means no other widget takes the focus
    // by Tab.
    for (QWidget* next = w->nextInFocusChain(); next && next != w; next = next->nextInFocusChain())
        if ((next->focusPolicy() & Qt::TabFocus) && next->isEnabled())
            return next;
    return nullptr;
}

void PermissionsTest::SetUp() {
    WindowTest::SetUp();
    inst = std::make_unique<TestInstallation>(withJournal(), backend());
    // Journaling is switched on only after the installation exists.
    SetJournalActive(true);
}

void PermissionsTest::TearDown() {
    WindowTest::TearDown();
    // The installation is dropped after the window teardown has run.
    inst.reset();
}
