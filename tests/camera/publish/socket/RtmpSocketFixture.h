/*
 * Helpers that the socket tests combine: a stream info from testStreamInfo, a SocketReports set as
 * the socket's delegate, and frames from testPicture and testSound fed to the socket, after which
 * the test reads back what the delegate recorded. Every record and every read in SocketReports
 * goes through one mutex, so a test can poll while callbacks are still arriving. The frames carry
 * fixed parameter sets and patterned payloads, so bytes seen at the far end can be matched to the
 * frame they came from.
 */
#pragma once
// Shared pieces of the RTMP socket tests: a delegate that records every report, frames with
// recognisable payloads, and a publishing stream info (1280 x 720 at 30 fps and 1.4 Mbit/s,
// AAC 44.1 kHz stereo at 128 kbit/s).
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camera/publish/YMFrame.h"
#include "camera/publish/YMLiveAudioConfiguration.h"
#include "camera/publish/YMLiveStreamInfo.h"
#include "camera/publish/YMLiveVideoConfiguration.h"
#include "camera/publish/YMStreamSocket.h"

// Each callback appends to its own list in arrival order, and nothing is ever cleared, so the
// lists grow over the whole life of one instance.
class SocketReports : public YMStreamSocketDelegate {
public:
    void socketStatus(YMStreamSocket*, uint64_t status) override {
        std::lock_guard lock(mutex_);
        statuses_.push_back(status);
    }
    void socketDidError(YMStreamSocket*, uint64_t errorCode) override {
        std::lock_guard lock(mutex_);
        errors_.push_back(errorCode);
    }
    void socketBufferStatus(YMStreamSocket*, uint64_t status) override {
        std::lock_guard lock(mutex_);
        bufferStates_.push_back(status);
    }
    void socketDebug(YMStreamSocket*, const std::shared_ptr<YMLiveDebug>& debugInfo) override {
        std::lock_guard lock(mutex_);
        debugInfos_.push_back(debugInfo);
    }

    // Getters return copies taken under the lock, so a caller can iterate them while callbacks
    // keep appending.
    std::vector<uint64_t> statuses() const {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    // Counts the reports equal to status and gives 0 if it was never reported; tests use it to
    // wait until a state has been reached exactly once.
    size_t count(uint64_t status) const {
        std::lock_guard lock(mutex_);
        size_t n = 0;
        for (auto s : statuses_) n += s == status;
        return n;
    }
    std::vector<uint64_t> errors() const {
        std::lock_guard lock(mutex_);
        return errors_;
    }
    std::vector<uint64_t> bufferStates() const {
        std::lock_guard lock(mutex_);
        return bufferStates_;
    }
    std::vector<std::shared_ptr<YMLiveDebug>> debugInfos() const {
        std::lock_guard lock(mutex_);
        return debugInfos_;
    }

private:
    // Mutable so that the const getters can lock it.
    mutable std::mutex mutex_;
    std::vector<uint64_t> statuses_;
    std::vector<uint64_t> errors_;
    std::vector<uint64_t> bufferStates_;
    std::vector<std::shared_ptr<YMLiveDebug>> debugInfos_;
};

inline const std::vector<uint8_t> kTestSps = {0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9, 0x40, 0x50, 0x05, 0xBB, 0x01, 0x10};
inline const std::vector<uint8_t> kTestPps = {0x68, 0xEB, 0xE3, 0xCB, 0x22, 0xC0};

// Byte i is seed + 7i, wrapping modulo 256, so seed 0x41 gives 0x41, 0x48, 0x4F and so on; the
// first byte is always the seed.
inline std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// Key pictures start with 0x65 and other pictures with 0x41. Passing false for withParameterSets
// leaves sps and pps empty, giving a picture that has none.
inline std::shared_ptr<YMVideoFrame> testPicture(uint64_t timestamp, bool key, size_t size = 300,
                                                 bool withParameterSets = true) {
    auto frame = std::make_shared<YMVideoFrame>();
    frame->timestamp = timestamp;
    frame->isKeyFrame = key;
    frame->data = pattern(size, key ? 0x65 : 0x41);
    if (withParameterSets) {
        frame->sps = kTestSps;
        frame->pps = kTestPps;
    }
    return frame;
}

// Every sound carries the same two-byte audioInfo, and its payload starts with 0x21.
inline std::shared_ptr<YMAudioFrame> testSound(uint64_t timestamp, size_t size = 20) {
    auto frame = std::make_shared<YMAudioFrame>();
    frame->timestamp = timestamp;
    frame->data = pattern(size, 0x21);
    frame->audioInfo = {0x12, 0x10};
    return frame;
}

inline std::shared_ptr<YMLiveVideoConfiguration> testVideoConfiguration() {
    auto video = std::make_shared<YMLiveVideoConfiguration>();
    video->setVideoFrameRate(30);
    video->setVideoBitRate(1400000);
    video->setVideoMaxKeyframeInterval(60);
    video->setVideoSize({1280, 720});
    return video;
}

inline std::shared_ptr<YMLiveAudioConfiguration> testAudioConfiguration() {
    auto audio = std::make_shared<YMLiveAudioConfiguration>();
    audio->setNumberOfChannels(2);
    audio->setAudioBitrate(128000);
    audio->setAudioSampleRate(44100);
    return audio;
}

// With withVideo false, videoConfiguration stays unset, which gives an audio-only stream info. The
// stream id is the same whatever the url.
inline std::shared_ptr<YMLiveStreamInfo> testStreamInfo(const std::string& url, bool withVideo = true) {
    auto info = std::make_shared<YMLiveStreamInfo>();
    info->url = url;
    info->streamId = "TESTCODE";
    info->audioConfiguration = testAudioConfiguration();
    if (withVideo) info->videoConfiguration = testVideoConfiguration();
    return info;
}
