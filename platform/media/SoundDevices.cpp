/*
 * Caches one device choice per role in a process-wide state behind one mutex; each choice is made
 * on the first ask from the configuration, and the server is probed only for "auto". chosen
 * decides outside the lock, so a slow probe never holds up other callers, and keeps whichever
 * answer is stored first. streamLost and streamBack count lost streams, so the audio session is
 * interrupted only on the first loss and resumed only when the last one returns.
 */
#include "platform/media/SoundDevices.h"

#include <mutex>

#include "platform/base/Config.h"
#include "platform/base/Log.h"
#include "platform/media/AudioSession.h"
#include "platform/media/PulseStream.h"

namespace media::SoundDevices {

namespace {

struct Choice {
    // Separates not asked yet from a decided none, since an empty optional already means the
    // synthetic device.
    bool decided = false;
    std::optional<std::string> device;
};

struct State {
    std::mutex mutex;
    Choice input;
    Choice output;
    Choice receiver;
    int lostStreams = 0;
};

State& state() {
    static State shared;
    return shared;
}

struct Device {
    const char* key;
    const char* what;
    const char* synthetic;
    // Whether the server's default device opens, and why not.
    bool (*answers)(std::string* error);
};

const Device kInput{base::ConfigKey::kSoundInput, "Microphone", "synthetic sound",
                    [](std::string* error) { return PulseStream::openRecording("", error) != nullptr; }};
const Device kOutput{base::ConfigKey::kSoundOutput, "Loudspeaker", "none, played sound is only counted",
                     [](std::string* error) { return PulseStream::openPlayback("", {48000, 2}, error) != nullptr; }};

// The receiver uses the loudspeaker's probe, so its "auto" checks the server's default sink.
const Device kReceiver{base::ConfigKey::kSoundReceiver, "Receiver", "none, played sound is only counted",
                       kOutput.answers};

// "auto" asks the server for its default device; a name is kept even when it does not answer now,
// since a stream opens it again until it does.
std::optional<std::string> decide(const Device& device) {
    const char* what = device.what;
    const char* synthetic = device.synthetic;
    const std::string setting = base::Config::shared().string(device.key, "auto");
    if (setting == "synthetic") {
        base::Log::log(std::string(what) + ": " + synthetic + " (as configured)");
        return std::nullopt;
    }
    if (setting != "auto") {
        base::Log::log(std::string(what) + ": PulseAudio device \"" + setting + "\"");
        return setting;
    }
    std::string error;
    if (!device.answers(&error)) {
        base::Log::log(std::string(what) + ": " + synthetic + " (no sound device: " + error + ")");
        return std::nullopt;
    }
    base::Log::log(std::string(what) + ": the PulseAudio server's default device");
    // An empty name, unlike none, means a real device: the server's default.
    return std::string();
}

std::optional<std::string> chosen(Choice& choice, const Device& device) {
    // Deciding may talk to the server: outside the lock, and the first answer wins.
    {
        std::lock_guard lock(state().mutex);
        if (choice.decided) return choice.device;
    }
    auto name = decide(device);
    std::lock_guard lock(state().mutex);
    // When two threads race, both may decide and log, but the later answer is dropped and both
    // return the one stored first.
    if (!choice.decided) choice = {true, std::move(name)};
    return choice.device;
}

}  // namespace

std::optional<std::string> input() {
    return chosen(state().input, kInput);
}

std::optional<std::string> output() {
    return chosen(state().output, kOutput);
}

std::optional<std::string> outputFor(AudioPortType port) {
    // The receiver gets a choice of its own only when the receiver key is configured; otherwise it
    // shares the loudspeaker's.
    if (port != AudioPortType::builtInReceiver || !base::Config::shared().has(base::ConfigKey::kSoundReceiver)) {
        return output();
    }
    return chosen(state().receiver, kReceiver);
}

void resetForTesting() {
    std::lock_guard lock(state().mutex);
    state().input = {};
    state().output = {};
    state().receiver = {};
    state().lostStreams = 0;
}

void streamLost() {
    bool first = false;
    {
        std::lock_guard lock(state().mutex);
        first = state().lostStreams++ == 0;
    }
    if (first) AudioSession::shared().beginInterruption();
}

void streamBack() {
    bool last = false;
    {
        std::lock_guard lock(state().mutex);
        // An unmatched back is ignored, so the count never drops below zero.
        if (state().lostStreams == 0) return;
        last = --state().lostStreams == 0;
    }
    if (last) AudioSession::shared().endInterruption(true);
}

}  // namespace media::SoundDevices
