#pragma once
// One stream published to the WHIP peer, handed on to an RTMP server under the same name, so that
// the server's HLS of that name (nginx cuts HLS from what is published to it) is what the camera
// publishes now, over whichever road: its pictures and its sound, muxed into FLV (see FlvPublish).
//
// The camera publishes over WHIP before it stops its RTMP publish, so the server may refuse the
// name at first, or drop the feed later (an idle publisher): the feed then starts again a second
// on, while pictures come. Stopping it gives the name back within a tenth of a second, so the
// camera's RTMP publish that follows its WHIP teardown finds it free. The publish is made, watched
// and ended on a thread of the feed's own: handing it media never waits, so the publisher's
// players never wait for the RTMP server. Thread-safe.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "standin/FlvPublish.h"

namespace standin {

class RtmpFeed {
public:
    // `address`: rtmp://host:port/application/name.
    explicit RtmpFeed(std::string address);
    ~RtmpFeed();
    RtmpFeed(const RtmpFeed&) = delete;
    RtmpFeed& operator=(const RtmpFeed&) = delete;

    // One H.264 access unit (byte stream) of the publisher's pictures or one Opus packet of its
    // sound; dropped while the publish is not up. A picture starts the publish.
    void push(FeedMedia kind, GstSample* sample);
    // Ends the publish; a later picture starts it again.
    void stop();

private:
    void run();
    // Publishes until the server fails it (true) or the feed is stopped (false).
    bool publish();

    const std::string address_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool wanted_ = false;
    bool quitting_ = false;
    std::unique_ptr<FlvPublish> running_;
    std::thread thread_;
};

}  // namespace standin
