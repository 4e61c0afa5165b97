#pragma once
// What a monitor makes the camera phone play: a melody among the application's resources
// ("zorvik_1.m4a" to "zorvik_10.m4a"), or a voice message from the service's files folder. A new
// melody replaces the melody playing before and a new voice message the voice message before;
// the other keeps playing. A name that names no melody file ("zorvik_0.m4a" is how a monitor
// stops a melody) leaves no melody playing. Names come from a push: only a plain file name is
// taken, and a melody only when it is a regular file directly in the resource folder.
// Main thread.
#include <memory>
#include <string>

namespace media {
class AudioPlayer;
}

class RemoteSounds {
public:
    // The word that marks a melody's name.
    static constexpr const char* kMelodyMarker = "zorvik";

    // A melody when the name carries kMelodyMarker, else a voice message.
    void playAudioNamed(const std::string& name);
    void playMelody(const std::string& name);
    void playVoiceMessage(const std::string& name);

    // The players kept while they play.
    const std::shared_ptr<media::AudioPlayer>& audioPlayer() const { return audioPlayer_; }
    const std::shared_ptr<media::AudioPlayer>& webPlayer() const { return webPlayer_; }

    // The file a melody name stands for, when it is a plain name of a regular file directly in
    // the resource folder; else empty.
    static std::string melodyPath(const std::string& name);
    // The voice message's address in the service's files folder, the name as one path segment;
    // empty when the name is not a plain file name.
    static std::string voiceMessageAddress(const std::string& name);

private:
    std::shared_ptr<media::AudioPlayer> audioPlayer_;
    std::shared_ptr<media::AudioPlayer> webPlayer_;
};
