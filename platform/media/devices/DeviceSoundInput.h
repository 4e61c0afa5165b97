#pragma once
// What a PulseAudio source hears, kept for the last few seconds on the process clock so that every
// listener of the microphone (Microphone::read) hears the same moment, at any sample rate. A
// thread of its own reads the source. When the source or the server goes away it says so, the
// audio session is interrupted (SoundDevices), listeners hear silence, and the source is opened
// again every second until it answers.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/MachineDevices.h"

namespace media {

class DeviceSoundInput : public SoundSource {
public:
    // Listeners hear the device this long after it heard: the time its fragments take to arrive.
    static constexpr double kDelay = 0.1;

    // `source` empty: the server's default source.
    explicit DeviceSoundInput(std::string source);
    ~DeviceSoundInput() override;
    DeviceSoundInput(const DeviceSoundInput&) = delete;
    DeviceSoundInput& operator=(const DeviceSoundInput&) = delete;

    // The sound at the times start + i / sampleRate, between -1 and 1; silence where none was heard.
    void read(double startTime, double sampleRate, std::span<float> samples) const override;
    // A new stream hears nothing until the source delivers its first fragment, which a source still
    // working in long periods for other clients (a null sink's monitor: up to 2 s) holds back;
    // listeners, kDelay behind, hear it kDelay later.
    bool hearsNow() const override;

private:
    void run();
    // Keeps a fragment that ended now; a fresh stream starts a new count of samples.
    void keep(std::span<const float> fragment, double now);
    void forget();
    // False when told to stop during the wait.
    bool waitBeforeRetrying();

    const std::string source_;

    mutable std::mutex mutex_;
    std::vector<float> ring_;
    int64_t written_ = 0;      // samples heard since the stream opened
    double firstSampleAt_ = 0;  // process-clock time of that stream's first sample
    bool heard_ = false;

    std::mutex stopMutex_;
    std::condition_variable stopWake_;
    std::atomic<bool> stopping_{false};  // also ends the stream's waits
    std::atomic<bool> processEnding_{false};
    std::thread thread_;
};

}  // namespace media
