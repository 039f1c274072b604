#include "session/QtAlarmSoundPlayer.h"

#include <QCoreApplication>
#include <QUrl>

namespace session {

QtAlarmSoundPlayer::QtAlarmSoundPlayer() = default;
QtAlarmSoundPlayer::~QtAlarmSoundPlayer() {
    delete m_effect;
}

void QtAlarmSoundPlayer::play(const QString& fileName, bool loop) {
    // Made on first use: a program that never tests the sound never opens the audio device.
    if (!m_effect)
        m_effect = new QSoundEffect(QCoreApplication::instance());
    m_effect->stop();
    m_effect->setSource(QUrl::fromLocalFile(fileName));
    m_effect->setLoopCount(loop ? int(QSoundEffect::Infinite) : 1);
    m_effect->play();  // plays once loaded; a file that cannot be decoded stays silent
}

void QtAlarmSoundPlayer::stop() {
    if (m_effect)
        m_effect->stop();
}

}  // namespace session
