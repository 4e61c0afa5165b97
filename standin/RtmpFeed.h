#pragma once
// One stream published to the WHIP peer, handed on to an RTMP server under the same name, so that
// the server's HLS of that name (nginx cuts HLS from what is published to it) is what the camera
// publishes now, over whichever road: its pictures (H.264 access units, as the publisher sent
// them) go out muxed into FLV, without decoding; its sound stays out.
//
// The camera publishes over WHIP before it stops its RTMP publish, so the server may refuse the
// name at first, or drop the feed later (an idle publisher): the feed then starts again with a
// later picture, a second on. Stopping it gives the name back at once, so the camera's RTMP
// publish that follows its WHIP teardown finds it free. Thread-safe.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

typedef struct _GstElement GstElement;
typedef struct _GstSample GstSample;

namespace standin {

class RtmpFeed {
public:
    // `address`: rtmp://host:port/application/name.
    explicit RtmpFeed(std::string address);
    ~RtmpFeed();
    RtmpFeed(const RtmpFeed&) = delete;
    RtmpFeed& operator=(const RtmpFeed&) = delete;

    // One H.264 access unit (byte stream) of the publisher's pictures.
    void push(GstSample* picture);
    // Ends the publish; a later push starts it again.
    void stop();

private:
    // Under the mutex: a running pipeline, or none while the retry wait lasts.
    bool running();
    void endPipeline();

    const std::string address_;
    std::mutex mutex_;
    GstElement* pipeline_ = nullptr;
    GstElement* source_ = nullptr;
    std::optional<std::chrono::steady_clock::time_point> failedAt_;
};

}  // namespace standin
