#pragma once
// The voice-message recorder and its crop screen under test: the manual clock, a fresh audio
// session (microphone allowed unless a test says otherwise), a microphone playing a known tone,
// and a key window whose root screen presents what a test shows. Sound files made by a test go
// into the process's temporary folder.
#include <atomic>
#include <memory>
#include <string>

#include "platform/base/Paths.h"
#include "platform/media/AudioFile.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Microphone.h"
#include "platform/system/SettingsOpener.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/ManualClockTest.h"

class RecorderTest : public ManualClockTest {
public:
    static constexpr double kToneAmplitude = 0.5;

    void SetUp() override {
        media::Microphone::shared().setTone(440, kToneAmplitude);
        rootScreen = std::make_shared<ui::ViewController>();
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 390, 844});
        window->setRootViewController(rootScreen);
        window->makeKeyAndVisible();
        answerPendingPermissionRequests();
    }

    void TearDown() override {
        window.reset();
        rootScreen.reset();
        ManualClockTest::TearDown();
    }

    void settle() { loop().runUntilIdle(); }
    // The session answers permission requests in order on a thread of its own, and screens hop
    // back to the main queue: after one more answer has come, every earlier one has been applied.
    void answerPendingPermissionRequests() {
        auto answered = std::make_shared<std::atomic<bool>>(false);
        media::AudioSession::shared().requestRecordPermission([answered](bool) { *answered = true; });
        ASSERT_TRUE(loop().runUntil([answered] { return answered->load(); }, 5));
        settle();
    }
    // Advances the manual clock in display-refresh steps, so refresh timers run as they would.
    void advance(double seconds) {
        const double step = 1.0 / 60;
        for (double passed = 0; passed + 1e-9 < seconds; passed += step) loop().advance(std::min(step, seconds - passed));
        settle();
    }

    // A mono file of `seconds` of samples made by `sampleAt(frame)`.
    static std::string writeSound(const std::string& name, double seconds, media::AudioFileFormat format,
                                  int16_t (*sampleAt)(int64_t frame), double sampleRate = 8000) {
        media::PcmSamples pcm{.sampleRate = sampleRate, .channels = 1, .samples = {}};
        const auto frames = int64_t(seconds * sampleRate);
        for (int64_t frame = 0; frame < frames; ++frame) pcm.samples.push_back(sampleAt(frame));
        const std::string path = base::Paths::temporary() + "/" + name;
        EXPECT_TRUE(media::AudioFile::write(path, format, pcm)) << path;
        return path;
    }
    static int16_t loudSquare(int64_t frame) { return (frame / 20) % 2 ? 16000 : -16000; }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> rootScreen;
};
