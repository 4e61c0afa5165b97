#pragma once
// A camera phone's microphone for the audio capture tests: fresh user defaults holding the
// phone's code, a fresh audio session and microphone, captured console lines, and a delegate that
// records every slice the capture hands on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "camera/publish/YMAudioCapture.h"
#include "camera/publish/YMLiveAudioConfiguration.h"
#include "core/DefaultsKeys.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/media/AudioSession.h"
#include "platform/media/AudioUnit.h"
#include "platform/media/Microphone.h"

inline constexpr const char* kPhoneCode = "ABCD2345";
inline constexpr double kRealWait = 3;

// Slices as the publishing session would get them.
class PcmSink : public YMAudioCaptureDelegate {
public:
    void audioData(AudioCapturing* capture, std::span<const uint8_t> data, uint64_t) override {
        {
            std::lock_guard lock(mutex_);
            sizes_.push_back(data.size());
            threads_.push_back(std::this_thread::get_id());
            silent_.push_back(std::all_of(data.begin(), data.end(), [](uint8_t byte) { return byte == 0; }));
        }
        if (onSlice) onSlice(capture);
    }

    size_t count() const {
        std::lock_guard lock(mutex_);
        return sizes_.size();
    }
    size_t size(size_t index) const {
        std::lock_guard lock(mutex_);
        return sizes_.at(index);
    }
    std::thread::id thread(size_t index) const {
        std::lock_guard lock(mutex_);
        return threads_.at(index);
    }
    bool silent(size_t index) const {
        std::lock_guard lock(mutex_);
        return silent_.at(index);
    }

    // Called on the render thread after each slice is noted.
    std::function<void(AudioCapturing*)> onSlice;

private:
    mutable std::mutex mutex_;
    std::vector<size_t> sizes_;
    std::vector<std::thread::id> threads_;
    std::vector<bool> silent_;
};

// A second microphone unit beside the capture's, paced like it: while it renders a few slices, a
// running capture would deliver about as many, so "nothing more arrived" is counted in slices
// rather than in the machine's time.
class ReferenceUnit {
public:
    // Made while the microphone is there; it keeps running when the microphone goes away.
    ReferenceUnit() : unit_(media::AudioUnit::createMicrophoneUnit()) {
        if (!unit_) return;
        unit_->setInputEnabled(true);
        unit_->setInputFormat({44100, 1});
        unit_->setInputCallback([this](media::AudioUnit&, uint32_t) {
            ++slices_;
            return media::AudioUnitStatus::ok;
        });
        started_ = unit_->initialize() == media::AudioUnitStatus::ok && unit_->start() == media::AudioUnitStatus::ok;
    }
    ~ReferenceUnit() {
        if (unit_) unit_->stop();
    }
    ReferenceUnit(const ReferenceUnit&) = delete;
    ReferenceUnit& operator=(const ReferenceUnit&) = delete;

    // Pumps the main loop until this unit has rendered `count` more slices.
    bool letSlicesPass(size_t count) {
        const size_t until = slices_ + count;
        return started_ && base::RunLoop::main().runUntil([&] { return slices_ >= until; }, kRealWait);
    }

private:
    std::shared_ptr<media::AudioUnit> unit_;
    std::atomic<size_t> slices_{0};
    bool started_ = false;
};

template <class ClockFixture>
class AudioCaptureFixture : public ClockFixture {
protected:
    void SetUp() override {
        ClockFixture::SetUp();
        defaults().setString(kPhoneCode, DefaultsKey::kOneCodePerDevice);
        base::Log::startCapture();
    }

    void TearDown() override {
        capture_.reset();
        ClockFixture::TearDown();
    }

    static base::UserDefaults& defaults() { return base::UserDefaults::standard(); }
    static base::RunLoop& loop() { return base::RunLoop::main(); }

    static bool logged(const std::string& line) {
        const auto lines = base::Log::captured();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    static size_t timesLogged(const std::string& line) {
        const auto lines = base::Log::captured();
        return size_t(std::count(lines.begin(), lines.end(), line));
    }

    // A capture whose microphone permission has been answered (and, when granted with level
    // detection, whose recorder and level tick are in place).
    std::shared_ptr<YMAudioCapture> makeCapture(
        bool levelDetection = true,
        std::shared_ptr<YMLiveAudioConfiguration> configuration = YMLiveAudioConfiguration::defaultConfiguration()) {
        capture_ = YMAudioCapture::create(std::move(configuration), levelDetection);
        capture_->setDelegate(sink_);
        auto capture = capture_;
        const bool ready = loop().runUntil(
            [&] {
                if (logged("denied")) return true;
                if (!logged("granted")) return false;
                return !levelDetection || (capture->recorder() && capture->levelTimer());
            },
            kRealWait);
        EXPECT_TRUE(ready) << "the microphone permission was not answered";
        loop().runUntilIdle();
        return capture_;
    }

    bool waitForSlices(size_t count) {
        return loop().runUntil([&] { return sink_->count() >= count; }, kRealWait);
    }

    std::shared_ptr<PcmSink> sink_ = std::make_shared<PcmSink>();
    std::shared_ptr<YMAudioCapture> capture_;
};
