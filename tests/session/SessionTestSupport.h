#pragma once
// Helpers of the session-control tests: the settings record and other fixture tables read and
// written through cursors of the installation's session, a sound player that records what would
// play, and the common set-up of a window test.

#include <gtest/gtest.h>
#include <QList>
#include <QString>
#include <QVariantMap>

#include "TestInstallation.h"
#include "session/AlarmSound.h"

namespace tables {
class Session;
}

// The first record of SETTINGS.DB as lower-case field name -> value (invalid for "holds no value").
QVariantMap settingsRecord(tables::Session& session);
// Gives fields of the first record of SETTINGS.DB new values and posts them.
void setSettings(tables::Session& session, const QVariantMap& values);
// Gives fields of a user's USERPREF.DB record new values.
void setUser(tables::Session& session, const QString& who, const QVariantMap& values);
// Every record of the table in the table's order (lower-case field names).
QList<QVariantMap> readTable(tables::Session& session, const QString& tableName);
// Adds one record with the given values.
void insertRecord(tables::Session& session, const QString& tableName, const QVariantMap& values);
// Deletes every record of the table whose field holds the value (all records when field is empty).
void deleteRecords(tables::Session& session, const QString& tableName, const QString& field = QString(),
                   const QVariant& value = QVariant());

// Records every call instead of playing, while it is installed.
class RecordingSoundPlayer : public session::AlarmSoundPlayer {
public:
    RecordingSoundPlayer();
    ~RecordingSoundPlayer() override;
    void play(const QString& fileName, bool loop) override;
    void stop() override;
    QStringList calls;  // "play <file> once", "play <file> loop", "stop"

private:
    session::AlarmSoundPlayer* m_previous;
};

// The clock and the locale are program-wide: every window test starts and ends clean.
// Installations are made on backend() (see WindowTest).
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    virtual Backend backend() const { return Backend::SharedDirectory; }
};
