#pragma once
// Plays one sound once: a file (a melody among the resources) or an http address (a voice
// message on the service), decoded with FFmpeg on a thread of the player's own and handed to an
// AudioOutput (48 kHz stereo) at the pace of the process clock, so a player on the manual clock
// moves only as the test advances it. A file player is opened when it is made and refused when the
// file holds no sound; an address player opens when it starts, as a network player does, and
// reports a failure through its completion. Only sound files are played (the usual audio
// containers and sound decoders; no playlist), over only the protocols the source needs: "file"
// for a file, http(s) for an address. Host names under ".localhost" are taken to loopback before
// FFmpeg connects; network waits are bounded. Stopping, or releasing the player, ends the sound at
// once; releasing it waits for its thread at most half a second. The completion runs on the main
// queue, once, unless the player stopped or went.
#include <functional>
#include <memory>
#include <string>

#include "platform/base/BoundedJoin.h"

namespace media {

class AudioOutput;

class AudioPlayer {
public:
    static constexpr double kOutputSampleRate = 48000;
    static constexpr int kOutputChannels = 2;
    // How long a network read may stall before the player gives up.
    static constexpr double kNetworkTimeout = 10;

    // true: played to the end; false: the sound could not be opened or decoded.
    using Completion = std::function<void(bool finished)>;

    // None, with the reason in `error` when asked, when the file cannot be opened as sound.
    static std::shared_ptr<AudioPlayer> withContentsOfFile(const std::string& path, std::string* error = nullptr);
    // "http://", "https://" or "file:" address; opened when it plays.
    static std::shared_ptr<AudioPlayer> withURL(const std::string& url);

    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Starts playing from the start; false when it played or stopped before.
    bool play();
    void stop();
    bool isPlaying() const;
    // The file path or the address the player was made with.
    const std::string& source() const { return source_; }
    const std::shared_ptr<AudioOutput>& output() const { return output_; }
    // Set before play().
    void setCompletion(Completion completion);

private:
    struct Decoder;
    struct Playback;

    explicit AudioPlayer(std::shared_ptr<Playback> playback);
    static void run(const std::shared_ptr<Playback>& playback);

    const std::string source_;
    const std::shared_ptr<AudioOutput> output_;
    // What the playing thread shares with the player.
    std::shared_ptr<Playback> playback_;
    bool started_ = false;
    base::BoundedJoin playingThread_;
};

}  // namespace media
