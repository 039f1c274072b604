#pragma once
// The alarm sound that the host application plays when users are forced off, played here as a test:
// playAlarmSound and the player it goes through. The program has one player, so a repeating sound
// goes on after the force dialog closes (as the dialog leaves it); tests install their own player to
// see what would play.

#include <QString>

namespace session {

// Plays wave files asynchronously; a new play replaces the sound that is playing.
class AlarmSoundPlayer {
public:
    virtual ~AlarmSoundPlayer() = default;
    // Starts playing the file: once, or again and again until stopped when loop is true.
    virtual void play(const QString& fileName, bool loop) = 0;
    // Stops any sound that is playing.
    virtual void stop() = 0;
};

// The player every alarm sound goes through: the installed one, else the program's Qt Multimedia one.
AlarmSoundPlayer& alarmSoundPlayer();
// Installs a player (not owned) and returns the previous one; nullptr brings back the real player.
AlarmSoundPlayer* setAlarmSoundPlayer(AlarmSoundPlayer* player);

// The longest sound file path that is played; a longer one plays nothing.
inline constexpr int kMaxSoundPathLength = 200;

// Play false stops any sound. Otherwise a blank name, a name longer than kMaxSoundPathLength or one
// that names no existing file plays nothing and says nothing; else the file starts playing, looping
// when loop is true. Returns at once.
void playAlarmSound(const QString& fileName, bool play, bool loop);

}  // namespace session
