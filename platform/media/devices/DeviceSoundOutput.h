#pragma once
// Played sound on its way to a PulseAudio sink. Players hand their blocks over at once, at their
// pace, and never wait for the device: a thread of the output's own writes them at the device's
// pace, keeping at most what it was told queued (older sound goes first). When the sink or the server goes away it says so,
// the audio session is interrupted (SoundDevices), what is played meanwhile is dropped, and the
// sink is opened again every second until it answers. The thread starts with the first block.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "platform/media/MachineDevices.h"
#include "platform/media/PcmFormat.h"

namespace media {

class DeviceSoundOutput : public SoundSink {
public:
    // `sink` empty: the server's default sink.
    DeviceSoundOutput(std::string sink, PcmFormat format, double mostQueuedSeconds);
    ~DeviceSoundOutput() override;
    DeviceSoundOutput(const DeviceSoundOutput&) = delete;
    DeviceSoundOutput& operator=(const DeviceSoundOutput&) = delete;

    // Interleaved samples of whole frames, already at their volume.
    void play(std::span<const int16_t> samples) override;

private:
    void run();

    const std::string sink_;
    const PcmFormat format_;
    const size_t mostQueued_;  // samples
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<int16_t> queued_;
    std::atomic<bool> stopping_{false};  // also ends the stream's waits
    std::atomic<bool> processEnding_{false};
    std::thread thread_;
};

}  // namespace media
