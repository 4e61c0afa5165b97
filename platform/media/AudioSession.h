#pragma once
// The process's one audio session: how the application means to use sound (category, mode and
// options), its preferred sample rate, whether it is active, the microphone permission, the
// current route (which input and outputs sound takes), the loudspeaker override and the output
// volume. Its notices go through the default notification centre with the session as object:
// route changes (with the reason and the previous route), interruptions (began, or ended with
// or without the should-resume option) and output-volume changes. A notice is posted on the
// thread that made the change, after the change and outside the session's lock.
//
// What the phone or its owner does to the session (the answer to the permission prompt, a
// headset plugged in, a call interrupting, the volume buttons) is done here by tests and the demo
// through the "system side" methods. The permission answer always arrives later, on a thread of
// the session's own, as the system's does.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace base {
class SerialQueue;
}

namespace media {

enum class AudioSessionCategory { ambient, soloAmbient, playback, record, playAndRecord };
enum class AudioSessionMode { defaultMode, voiceChat, videoChat, videoRecording, measurement };

// Category options, a bit mask.
namespace AudioSessionOption {
inline constexpr uint32_t mixWithOthers = 0x1;
inline constexpr uint32_t duckOthers = 0x2;
inline constexpr uint32_t allowBluetooth = 0x4;
inline constexpr uint32_t defaultToSpeaker = 0x8;
inline constexpr uint32_t interruptSpokenAudioAndMixWithOthers = 0x11;
}  // namespace AudioSessionOption

// Activation option: tell other applications when this session deactivates.
inline constexpr uint32_t kAudioSessionNotifyOthersOnDeactivation = 0x1;

enum class RecordPermission { undetermined, denied, granted };

enum class AudioPortType { builtInMic, headsetMic, builtInReceiver, builtInSpeaker, headphones };
std::string audioPortTypeName(AudioPortType type);

struct AudioPort {
    AudioPortType type;
    std::string name;
};

struct AudioRoute {
    std::vector<AudioPort> inputs;
    std::vector<AudioPort> outputs;

    bool hasOutput(AudioPortType type) const;
    nlohmann::json json() const;
    bool operator==(const AudioRoute& other) const;
};

enum class AudioRouteChangeReason {
    unknown = 0,
    newDeviceAvailable = 1,
    oldDeviceUnavailable = 2,
    categoryChange = 3,
    override = 4,
    wakeFromSleep = 6,
    noSuitableRouteForCategory = 7,
    routeConfigurationChange = 8,
};

enum class AudioInterruptionType { ended = 0, began = 1 };
// Interruption option of an ended interruption: the session may resume.
inline constexpr uint32_t kAudioInterruptionShouldResume = 0x1;

enum class AudioPortOverride { none, speaker };

struct AudioSessionError {
    int code = 0;
    std::string description;
};

namespace AudioSessionErrorCode {
inline constexpr int badParameter = -50;
inline constexpr int cannotInterruptOthers = 560557684;
}  // namespace AudioSessionErrorCode

class AudioSession {
public:
    static constexpr const char* kRouteChangeNotification = "AudioSessionRouteChangeNotification";
    static constexpr const char* kInterruptionNotification = "AudioSessionInterruptionNotification";
    static constexpr const char* kOutputVolumeDidChangeNotification = "AudioSessionOutputVolumeDidChangeNotification";
    // userInfo keys: the reason (integer) and the route before the change (AudioRoute::json()).
    static constexpr const char* kRouteChangeReasonKey = "reason";
    static constexpr const char* kRouteChangePreviousRouteKey = "previousRoute";
    // userInfo keys: the type (integer) and, for an ended interruption, the options (integer).
    static constexpr const char* kInterruptionTypeKey = "type";
    static constexpr const char* kInterruptionOptionKey = "option";
    // userInfo key: the new volume (0 to 1).
    static constexpr const char* kOutputVolumeKey = "volume";

    static constexpr double kDefaultSampleRate = 48000;
    static constexpr float kDefaultOutputVolume = 0.5f;

    static AudioSession& shared();

    // Errors leave the session as it was. Default-to-speaker needs play-and-record.
    bool setCategory(AudioSessionCategory category, uint32_t options, AudioSessionError* error = nullptr);
    bool setCategory(AudioSessionCategory category, AudioSessionMode mode, uint32_t options,
                     AudioSessionError* error = nullptr);
    AudioSessionCategory category() const;
    AudioSessionMode mode() const;
    uint32_t categoryOptions() const;

    // 8000 to 48000 Hz.
    bool setPreferredSampleRate(double sampleRate, AudioSessionError* error = nullptr);
    double preferredSampleRate() const;
    // The rate the hardware runs at: the preferred one while active, else the default.
    double sampleRate() const;

    // Activation fails while an interruption is under way.
    bool setActive(bool active, uint32_t options = 0, AudioSessionError* error = nullptr);
    bool isActive() const;

    RecordPermission recordPermission() const;
    // Asks once (the person's answer is setRecordPermissionAnswer's); later requests get the
    // stored answer. The response runs later, on the session's own thread.
    void requestRecordPermission(std::function<void(bool granted)> response);

    AudioRoute currentRoute() const;
    // Speaker forces the loudspeaker until none, a new category or a new device. Needs
    // play-and-record.
    bool overrideOutputAudioPort(AudioPortOverride override, AudioSessionError* error = nullptr);

    float outputVolume() const;

    // ---- The system side ----
    // What the person answers when asked for the microphone (granted by default).
    void setRecordPermissionAnswer(bool granted);
    void setHeadsetConnected(bool connected);
    void beginInterruption();
    void endInterruption(bool shouldResume);
    // The volume buttons; clamped to 0..1. A change is posted, a repeat is not.
    void setOutputVolume(float volume);
    // Another holder of the hardware makes every category change fail with this code until it
    // is set back to 0.
    void setCategoryRefusal(int code);

    // Back to a fresh process: solo-ambient, default mode, inactive, permission undetermined (and
    // answered "granted" when asked), no headset, no interruption, default volume.
    void resetForTesting();

    AudioSession(const AudioSession&) = delete;
    AudioSession& operator=(const AudioSession&) = delete;

private:
    struct State {
        AudioSessionCategory category = AudioSessionCategory::soloAmbient;
        AudioSessionMode mode = AudioSessionMode::defaultMode;
        uint32_t options = 0;
        double preferredSampleRate = 0;
        bool active = false;
        RecordPermission permission = RecordPermission::undetermined;
        bool permissionAnswer = true;
        bool headsetConnected = false;
        bool speakerOverride = false;
        bool interrupted = false;
        float outputVolume = kDefaultOutputVolume;
        int categoryRefusal = 0;
    };

    AudioSession();
    static AudioRoute routeFor(const State& state);
    static bool fail(AudioSessionError* error, int code, std::string description);
    // Changes the state under the lock, then posts a route change when the route (or, for a
    // category change, the category) differs.
    void changeRoute(AudioRouteChangeReason reason, const std::function<void(State&)>& change);
    void postRouteChange(AudioRouteChangeReason reason, const AudioRoute& previous);
    void postInterruption(AudioInterruptionType type, uint32_t options);

    mutable std::mutex mutex_;
    State state_;
    std::shared_ptr<base::SerialQueue> permissionQueue_;
};

}  // namespace media
