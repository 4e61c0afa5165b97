#pragma once
// The stack's shared audio session: manual audio (the application says when audio runs) and the
// audio-enabled switch. Changes are made between lockForConfiguration() and
// unlockForConfiguration(); the stack starts or stops its audio unit on the enabled switch.
#include <cstdint>
#include <functional>
#include <mutex>

namespace media {
enum class AudioSessionCategory;
enum class AudioSessionMode;
}  // namespace media

namespace rtc {

// The configuration the stack applies to the system audio session when it activates audio.
struct AudioConfiguration {
    media::AudioSessionCategory category{};
    media::AudioSessionMode mode{};
    uint32_t options = 0;
};

class AudioSession {
public:
    AudioSession();
    void lockForConfiguration() { mutex_.lock(); }
    void unlockForConfiguration() { mutex_.unlock(); }

    bool useManualAudio() const { return useManualAudio_; }
    void setUseManualAudio(bool manual) { useManualAudio_ = manual; }
    bool isAudioEnabled() const { return audioEnabled_; }
    void setAudioEnabled(bool enabled);
    AudioConfiguration defaultConfiguration() const { return defaultConfiguration_; }
    void setDefaultConfiguration(const AudioConfiguration& configuration) { defaultConfiguration_ = configuration; }

    // The stack's hook on the enabled switch (called under the configuration lock).
    void setEnabledObserver(std::function<void(bool enabled)> observer) { enabledObserver_ = std::move(observer); }

private:
    std::recursive_mutex mutex_;
    bool useManualAudio_ = false;
    bool audioEnabled_ = false;
    AudioConfiguration defaultConfiguration_;
    std::function<void(bool)> enabledObserver_;
};

}  // namespace rtc
