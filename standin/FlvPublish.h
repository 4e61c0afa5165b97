#pragma once
// One publish of a stream's pictures and sound to an RTMP server as FLV, the way a camera publishes
// over RTMP: its pictures (H.264 access units) go out as they came, without decoding; its sound
// (Opus packets, as WebRTC carries it) is decoded and encoded again as AAC, which FLV and the
// server's HLS take. The sound track is there from the start, silent until sound comes and while
// none comes, so a stream without sound still publishes its pictures, and sound that starts late
// has a track to go into.
//
// Both kinds are stamped on arrival by the one clock of the publish, so they stay in step with
// each other as they arrived; the sound's stamps then follow its sample count, so the arrival
// jitter of its packets leaves no gaps or overlaps, and are set again from the clock when they
// stay more than 40 ms from it for a second (the mixer's own rule). Handing media over never
// waits: a publish that falls behind drops the oldest. Thread-safe.
#include <memory>
#include <string>

typedef struct _GstElement GstElement;
typedef struct _GstSample GstSample;

namespace standin {

enum class FeedMedia { pictures, sound };

class FlvPublish {
public:
    // Starts publishing to `address` (rtmp://host:port/application/name); null when GStreamer lacks
    // an element.
    static std::unique_ptr<FlvPublish> start(const std::string& address);
    ~FlvPublish();
    FlvPublish(const FlvPublish&) = delete;
    FlvPublish& operator=(const FlvPublish&) = delete;

    // One H.264 access unit (byte stream) or one Opus packet.
    void push(FeedMedia kind, GstSample* sample);
    // Waits up to `nanoseconds` for the server to refuse or drop the publish: true when it did.
    bool failsWithin(unsigned long long nanoseconds);

private:
    explicit FlvPublish(GstElement* pipeline);

    GstElement* const pipeline_;
    GstElement* const pictures_;
    GstElement* const sound_;
};

}  // namespace standin
