#pragma once
// The microphone's input/output audio unit. Set up like the phone's: enable input, give the PCM
// format the application wants (signed 16-bit, packed, interleaved, at its rate and channel
// count), set the input callback, initialise, start. While it runs, a render thread of its own
// calls the input callback once per slice (1024 sample frames unless set otherwise), paced in
// real time like the hardware; inside the callback the application calls render() to pull that
// slice of the microphone (media::Microphone) into a buffer, its own or the unit's. Without the
// microphone permission the unit renders silence, as the phone does.
//
// Each operation answers a status (AudioUnitStatus, 0 for success). Stopping waits for a
// callback in progress, except from inside the callback itself, where it only asks the render
// thread to end; a unit may even be released from inside its own callback.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/media/PcmFormat.h"

namespace media {

struct AudioUnitRun;  // one start-to-stop of the render thread (internal)

namespace AudioUnitStatus {
inline constexpr int32_t ok = 0;
inline constexpr int32_t badParameter = -50;
inline constexpr int32_t failedInitialization = -10875;
inline constexpr int32_t tooManyFramesToProcess = -10874;
inline constexpr int32_t formatNotSupported = -10868;
inline constexpr int32_t uninitialized = -10867;
inline constexpr int32_t cannotDoInCurrentContext = -10863;
inline constexpr int32_t alreadyInitialized = -10849;
}  // namespace AudioUnitStatus

// Where render() puts a slice. With no data the unit supplies the memory (valid until the
// callback returns) and fills in data and byteSize.
struct AudioBuffer {
    int channels = 0;
    uint32_t byteSize = 0;
    void* data = nullptr;
};

class AudioUnit {
public:
    // Called on the render thread with the number of sample frames ready; answers a status.
    using InputCallback = std::function<int32_t(AudioUnit& unit, uint32_t frames)>;

    static constexpr uint32_t kDefaultFramesPerSlice = 1024;
    static constexpr uint32_t kMaximumFramesPerSlice = 4096;

    // The unit of the built-in microphone; none on a machine without an input device.
    static std::shared_ptr<AudioUnit> createMicrophoneUnit();
    ~AudioUnit();

    // These three are refused while initialised.
    int32_t setInputEnabled(bool enabled);
    // 8000 to 192000 Hz, one or two channels; checked when initialising.
    int32_t setInputFormat(const PcmFormat& format);
    int32_t setFramesPerSlice(uint32_t frames);
    int32_t setInputCallback(InputCallback callback);

    // Fails without input enabled, without an input device, or with an unsupported format.
    int32_t initialize();
    // Stops the unit first when it runs.
    int32_t uninitialize();
    int32_t start();
    int32_t stop();

    bool isInitialized() const;
    bool isRunning() const;
    // True inside this unit's input callback.
    bool isCurrentRenderThread() const;
    PcmFormat inputFormat() const;
    uint32_t framesPerSlice() const;

    // Only inside the input callback: `frames` (at most a slice) of the microphone into the
    // buffer, whose channel count must be the format's.
    int32_t render(uint32_t frames, AudioBuffer& buffer);
    // Only inside the input callback: the time on base::Clock of the slice's first sample frame,
    // counted in samples from the unit's start, however late the callback itself runs.
    double renderTime() const;

    AudioUnit(const AudioUnit&) = delete;
    AudioUnit& operator=(const AudioUnit&) = delete;

private:
    AudioUnit() = default;
    static void renderLoop(const std::shared_ptr<AudioUnitRun>& run);

    mutable std::mutex mutex_;
    bool inputEnabled_ = false;
    PcmFormat format_;
    uint32_t framesPerSlice_ = kDefaultFramesPerSlice;
    InputCallback callback_;
    bool initialized_ = false;
    std::shared_ptr<AudioUnitRun> run_;
    std::thread thread_;
};

}  // namespace media
