#pragma once
// Helpers of the permission tests: the permission record of a pair read back, journal entries counted
// by action, a cursor opened on the fixture's tables.

#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>

#include "UsersTestSupport.h"
#include "tables/Table.h"

// The record of PERM.DB for (db, who); empty when there is none.
QVariantMap permRecord(tables::Session& session, const QString& db, const QString& who);
// merge.db's entries with that action (all when action < 0).
QList<QVariantMap> entriesWithAction(tables::Session& session, int action);
// An open cursor on a table of the installation.
std::unique_ptr<tables::Table> openTable(TestInstallation& inst, const QString& tableName);
// The field names of the action run of PERM.DB and the system run of USERPREF.DB, in field order.
QStringList actionRunNames(TestInstallation& inst);
QStringList systemRunNames(TestInstallation& inst);

// The widget that Tab moves to from w: the next one in the focus chain that takes the focus by Tab.
QWidget* nextTabStop(QWidget* w);

// A window test on a tiny installation with merge.db (users ADM, JS, MKT; databases MAIN, SALES;
// MKT has no SALES record and holds no value in DatesTab and CountTab of MAIN).
class PermissionsTest : public WindowTest {
protected:
    void SetUp() override;
    void TearDown() override;
    std::unique_ptr<TestInstallation> inst;
};
