#include "session/AlarmSound.h"

#include <QFileInfo>

#include "common/Utilities.h"
#include "session/QtAlarmSoundPlayer.h"

namespace session {

namespace {

AlarmSoundPlayer*& installedPlayer() {
    static AlarmSoundPlayer* player = nullptr;
    return player;
}

}  // namespace

AlarmSoundPlayer& alarmSoundPlayer() {
    if (AlarmSoundPlayer* player = installedPlayer())
        return *player;
    // Lives to the end of the program, so a repeating sound outlasts the dialog that started it; its
    // sound object goes with the application object.
    static QtAlarmSoundPlayer* real = new QtAlarmSoundPlayer;
    return *real;
}

AlarmSoundPlayer* setAlarmSoundPlayer(AlarmSoundPlayer* player) {
    AlarmSoundPlayer* previous = installedPlayer();
    installedPlayer() = player;
    return previous;
}

void playAlarmSound(const QString& fileName, bool play, bool loop) {
    if (!play) {
        alarmSoundPlayer().stop();
        return;
    }
    if (IsBlank(fileName) || fileName.size() > kMaxSoundPathLength)
        return;
    const QFileInfo file(fileName);
    if (!file.exists() || file.isDir())
        return;
    alarmSoundPlayer().play(file.absoluteFilePath(), loop);
}

}  // namespace session
