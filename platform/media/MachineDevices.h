#pragma once
// Where media opens the machine's own devices: a camera's picture source, a PulseAudio sink to
// play to and a source to hear. The device sources (platform/media/devices) stand over media and
// install their openers once while the program loads, so media never names them; every program
// that links the platform has them before its first capture or sound.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/media/PcmFormat.h"

namespace media {

struct CaptureDeviceInfo;
class VideoSource;

// Played sound on its way to a device.
class SoundSink {
public:
    virtual ~SoundSink() = default;
    // Interleaved samples of whole frames, already at their volume.
    virtual void play(std::span<const int16_t> samples) = 0;
};

// What a device hears.
class SoundSource {
public:
    virtual ~SoundSource() = default;
    // The sound at the times start + i / sampleRate, between -1 and 1; silence where none was heard.
    virtual void read(double startTime, double sampleRate, std::span<float> samples) const = 0;
    // Whether a read of the present moment is what the device heard, not silence standing in while
    // its stream opens or after it was lost.
    virtual bool hearsNow() const = 0;
};

struct MachineDevices {
    // A camera that is not synthetic.
    std::function<std::shared_ptr<VideoSource>(const CaptureDeviceInfo& camera)> openCamera;
    // `sink` and `source` empty: the server's default.
    std::function<std::unique_ptr<SoundSink>(const std::string& sink, PcmFormat format, double mostQueuedSeconds)>
        openSoundOutput;
    std::function<std::shared_ptr<SoundSource>(const std::string& source)> openSoundInput;

    static const MachineDevices& installed();
    static void install(MachineDevices devices);
};

}  // namespace media
