#pragma once
// Shared by the encoder tests: delegates that collect what the encoders send, and a fixture that
// keeps the encoders' dump files in a temporary data folder.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "camera/publish/YMAudioEncoding.h"
#include "camera/publish/YMFrame.h"
#include "camera/publish/YMVideoEncoding.h"

class CollectingVideoDelegate : public YMVideoEncodingDelegate {
public:
    void videoFrame(YMVideoEncoding*, const std::shared_ptr<YMVideoFrame>& frame) override {
        std::lock_guard lock(mutex);
        frames.push_back(frame);
    }
    std::vector<std::shared_ptr<YMVideoFrame>> snapshot() {
        std::lock_guard lock(mutex);
        return frames;
    }
    std::mutex mutex;
    std::vector<std::shared_ptr<YMVideoFrame>> frames;
};

class CollectingAudioDelegate : public YMAudioEncodingDelegate {
public:
    void audioFrame(YMAudioEncoding*, const std::shared_ptr<YMAudioFrame>& frame) override { frames.push_back(frame); }
    std::vector<std::shared_ptr<YMAudioFrame>> frames;
};

// Points the data root (the encoders' Documents folder) at a per-process temporary folder.
class EncoderTest : public testing::Test {
protected:
    void SetUp() override;
};
