#pragma once
// Where a live session publishes (YMLiveStreamInfo), and the statistics one RTMP socket
// connection gathers while it sends (YMLiveDebug). Plain values with public fields; texts are
// copies, the configurations are shared with the session.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/media/Geometry.h"

class YMLiveAudioConfiguration;
class YMLiveVideoConfiguration;

class YMLiveStreamInfo {
public:
    std::string streamId;
    std::string host;
    int64_t port = 0;
    // The full RTMP URL to publish to.
    std::string url;
    std::shared_ptr<YMLiveAudioConfiguration> audioConfiguration;
    // None for an audio-only session.
    std::shared_ptr<YMLiveVideoConfiguration> videoConfiguration;
};

class YMLiveDebug {
public:
    bool isRtmp = false;
    std::string streamId;
    std::string uploadUrl;
    // Time since the current one-second window began, as of the last frame sent (ms).
    double elapsedMilli = 0;
    // Start of the current window, ms of the host media clock.
    double timeStamp = 0;
    // Payload bytes: since the record was made / in this window / in the last finished window.
    double dataFlow = 0;
    double bandwidth = 0;
    double currentBandwidth = 0;
    int64_t dropFrame = 0;
    int64_t totalFrame = 0;
    int64_t capturedAudioCount = 0;
    int64_t capturedVideoCount = 0;
    int64_t currentCapturedAudioCount = 0;
    int64_t currentCapturedVideoCount = 0;
    int64_t unSendCount = 0;
    media::Size videoSize;

    // One line: dropped, total, last window's audio and video frames, unsent, total bytes.
    std::string description() const;
};
