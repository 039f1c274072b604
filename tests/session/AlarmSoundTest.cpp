// playAlarmSound's rules on what it hands to the player: stop, play once, loop, and nothing at all
// for a blank, missing or over-long file name; and the real player on a machine without sound.

#include <gtest/gtest.h>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "SessionTestSupport.h"
#include "session/AlarmSound.h"
#include "session/QtAlarmSoundPlayer.h"

namespace {

// A valid, silent wave file of a tenth of a second.
void writeWave(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 samples = 800;
    file.write("RIFF");
    out << quint32(36 + samples * 2);
    file.write("WAVEfmt ");
    out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(16000) << quint16(2) << quint16(16);
    file.write("data");
    out << quint32(samples * 2);
    for (quint32 i = 0; i < samples; ++i) out << qint16(0);
}

// A path of exactly length characters to an existing file under dir.
QString pathOfLength(const QTemporaryDir& dir, int length) {
    QString path = dir.path() + "/";
    while (length - path.size() > 60) {
        path += QString(50, 'd') + "/";
        QDir().mkpath(path);
    }
    path += QString(length - path.size() - 4, 'w') + ".wav";
    writeWave(path);
    return path;
}

TEST(PlayAlarmSound, HandsThePlayerOnlyFilesThatExistWithinTheLengthLimit) {
    QTemporaryDir dir;
    const QString wav = dir.filePath("alarm.wav");
    writeWave(wav);
    const QString longest = pathOfLength(dir, session::kMaxSoundPathLength);
    const QString tooLong = pathOfLength(dir, session::kMaxSoundPathLength + 1);
    ASSERT_EQ(longest.size(), 200);
    ASSERT_EQ(tooLong.size(), 201);
    ASSERT_TRUE(QFile::exists(tooLong));

    struct Case {
        const char* name;
        QString file;
        bool play, loop;
        QStringList calls;
    };
    const QList<Case> cases{
        {"once", wav, true, false, {"play " + wav + " once"}},
        {"loop", wav, true, true, {"play " + wav + " loop"}},
        {"stop, whatever the name", wav, false, true, {"stop"}},
        {"stop without a name", "", false, false, {"stop"}},
        {"blank name", " \t", true, false, {}},
        {"missing file", dir.filePath("none.wav"), true, true, {}},
        {"a folder", dir.path(), true, false, {}},
        {"200 characters", longest, true, false, {"play " + longest + " once"}},
        {"201 characters", tooLong, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSoundPlayer player;
        session::playAlarmSound(c.file, c.play, c.loop);
        EXPECT_EQ(player.calls, c.calls);
    }
}

TEST(PlayAlarmSound, RealPlayerPlaysLoopsAndStopsWithoutASoundDevice) {
    QTemporaryDir dir;
    const QString wav = dir.filePath("alarm.wav");
    writeWave(wav);
    session::QtAlarmSoundPlayer player;
    player.play(wav, true);
    QTest::qWait(50);
    player.play(wav, false);
    player.stop();
    player.stop();
    SUCCEED() << "no device: nothing is played and nothing fails";
}

}  // namespace
