#pragma once
// What the player tests serve and watch: short movie clips of the synthetic pictures with a
// 440 Hz tone (made once per process with the ffmpeg command line), ffmpeg child processes that
// serve or publish a clip (stopped by their pid), and a delegate that records the live player's
// events with the thread they came on.
#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/RtmpPlayer.h"

namespace playertest {

// An FLV clip (H.264 at 30 fps, a key frame a second, AAC stereo); empty when ffmpeg failed.
const std::string& clip(int width, int height, int seconds = 15);

// Two 8192x8192 H.264 pictures a second apart, no sound, as FLV; empty when ffmpeg failed.
const std::string& hugeClip();

// A child ffmpeg, stopped (and waited for) when released.
class FfmpegProcess {
public:
    static std::unique_ptr<FfmpegProcess> start(const std::vector<std::string>& arguments);
    ~FfmpegProcess();
    FfmpegProcess(const FfmpegProcess&) = delete;
    FfmpegProcess& operator=(const FfmpegProcess&) = delete;
    void stop();
    bool hasExited();

private:
    explicit FfmpegProcess(pid_t pid) : pid_(pid) {}
    pid_t pid_;
};

// ffmpeg serving one player at rtmp://127.0.0.1:<port>/live/x, at the clip's pace when
// `realTime`, else as fast as the player reads; returns once it listens.
std::unique_ptr<FfmpegProcess> serveOnce(const std::string& clip, int port, bool realTime);
// ffmpeg publishing the clip, looped, at its pace, to an RTMP address.
std::unique_ptr<FfmpegProcess> publish(const std::string& clip, const std::string& url);
// A TCP socket is in the listening state on 127.0.0.1:port (checked without connecting).
bool isListening(int port);

// The new pictures on the surface in each second of a window of `seconds`, while the main loop
// runs: a live picture is one with at least 5 in every second.
std::vector<uint64_t> picturesPerSecond(const media::VideoSurface& surface, int seconds = 5);

struct RecordedEvent {
    int code;
    std::string message;
    std::thread::id thread;
};

class EventRecorder : public media::RtmpPlayerDelegate {
public:
    void onEventCallback(media::RtmpPlayer& player, int event, const std::string& message) override;
    std::vector<RecordedEvent> events() const;
    std::vector<int> codes() const;
    size_t count(int code) const;
    // Position of the first `code` at or after `from`; -1 when there is none.
    int indexOf(int code, int from = 0) const;
    std::string messageOf(int code) const;

private:
    mutable std::mutex mutex_;
    std::vector<RecordedEvent> events_;
};

}  // namespace playertest
