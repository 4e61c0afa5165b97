#pragma once
// The GStreamer stack's microphone and loudspeaker. The stack's audio session switches it: while
// audio is on, the microphone's audio unit runs (the same microphone the rest of the application
// records, media::Microphone) and every slice it renders is pushed into each published audio
// branch; received sound is played on the device's output. Turning audio on first hands the
// stack's audio configuration (category, mode, options) to the system audio session and activates
// it, as a phone's WebRTC stack does. While audio is off nothing is captured and nothing plays.
//
// Thread-safe: the switch comes from the stack's audio session, branches are added and removed by
// peer connections, slices arrive on the unit's render thread, received sound on GStreamer's.
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/rtc/AudioSession.h"

typedef struct _GstElement GstElement;

namespace media {
class AudioOutput;
class AudioUnit;
}  // namespace media

namespace rtc {

class GstAudioDevice : public std::enable_shared_from_this<GstAudioDevice> {
public:
    // What published branches are fed with: 16-bit mono at 48 kHz. Received sound is played as
    // 16-bit stereo at 48 kHz.
    static constexpr int kSampleRate = 48000;
    static constexpr int kMicrophoneChannels = 1;
    static constexpr int kOutputChannels = 2;

    static std::shared_ptr<GstAudioDevice> create();
    ~GstAudioDevice();

    void setEnabled(bool enabled, const AudioConfiguration& configuration);
    bool isEnabled() const;
    // The microphone's unit runs (false on a machine without a microphone).
    bool isCapturing() const;

    // An appsrc of a published audio branch (caps: the microphone format, set here).
    void addMicrophoneBranch(GstElement* appsrc);
    void removeMicrophoneBranch(GstElement* appsrc);

    // Received sound, interleaved stereo; dropped while audio is off.
    void play(std::span<const int16_t> samples);
    const std::shared_ptr<media::AudioOutput>& output() const { return output_; }

    GstAudioDevice(const GstAudioDevice&) = delete;
    GstAudioDevice& operator=(const GstAudioDevice&) = delete;
    GstAudioDevice();

private:
    void startCapture();
    void stopCapture();
    void captured(media::AudioUnit& unit, uint32_t frames);

    mutable std::mutex mutex_;  // enabled_, branches_
    bool enabled_ = false;
    std::vector<GstElement*> branches_;
    mutable std::mutex unitMutex_;  // unit_: started and stopped outside mutex_, which the render thread takes
    std::shared_ptr<media::AudioUnit> unit_;
    const std::shared_ptr<media::AudioOutput> output_;
};

}  // namespace rtc
