#pragma once
// Helpers of the user maintenance tests: reading and writing fixture tables through a cursor of the
// installation's session, the journal entries, and the common set-up of a window test.

#include <gtest/gtest.h>
#include <QList>
#include <QString>
#include <QVariantMap>

#include "TestInstallation.h"

namespace tables {
class Session;
}

// Every record of the table, in the table's order, as lower-case field name -> value (invalid for
// "holds no value").
QList<QVariantMap> readTable(tables::Session& session, const QString& tableName);
// The values of one field over readTable.
QStringList fieldValues(tables::Session& session, const QString& tableName, const QString& fieldName);
// The record of USERPREF.DB with that user ID; empty when there is none.
QVariantMap userRecord(tables::Session& session, const QString& who);
// Adds one record with the given values (others as the engine fills a new record).
void insertRecord(tables::Session& session, const QString& tableName, const QVariantMap& values);
// Deletes every record of the table.
void emptyTable(tables::Session& session, const QString& tableName);
// merge.db's entries in order.
QList<QVariantMap> journalEntries(tables::Session& session);
// Makes merge.db refuse every new entry (a trigger), as a journal that cannot store anything.
void refuseJournalEntries(const TestInstallation& inst);
// Rewrites the installation's USERPREF.DB without one of its fields (before any cursor opens it).
void dropUserPrefField(const TestInstallation& inst, const QString& fieldName);

// Journal state, clock and message boxes are program-wide: every window test starts and ends clean.
// Its installations are made on backend(): the shared directory, or the test's parameter in
// OnBothBackends<...> (TEST_P, instantiated with INSTANTIATE_ON_BOTH_BACKENDS).
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    virtual Backend backend() const { return Backend::SharedDirectory; }
    static quillsim::CreateOptions withJournal();
};
