#pragma once
// The real alarm sound player: one QSoundEffect, looping without end for a repeating sound. With no
// sound device it plays nothing and reports nothing.

#include <QPointer>
#include <QSoundEffect>
#include <QString>

#include "session/AlarmSound.h"

namespace session {

class QtAlarmSoundPlayer : public AlarmSoundPlayer {
public:
    QtAlarmSoundPlayer();
    ~QtAlarmSoundPlayer() override;

    void play(const QString& fileName, bool loop) override;
    void stop() override;

private:
    QPointer<QSoundEffect> m_effect;  // belongs to the application object, made on first play
};

}  // namespace session
