#pragma once
// Shared by the capture and detection tests: a camera capture on the manual clock whose session
// is paced by the test (one picture or block of sound per step), service requests answered by a
// fake transport, user defaults and application data in a fresh folder, the console captured,
// and the capture's journal events collected in the order they were posted.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "camera/publish/YMLiveSession.h"
#include "camera/publish/YMLiveVideoConfiguration.h"
#include "camera/publish/YMVideoCapture.h"
#include "core/DefaultsKeys.h"
#include "core/QZDiagnostics.h"
#include "platform/base/Config.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Paths.h"
#include "platform/base/UserDefaults.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/ImageOps.h"
#include "platform/media/VideoFrame.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SyntheticVideoSource.h"
#include "platform/net/FakeTransport.h"
#include "platform/ui/Application.h"
#include "tests/support/FreshPhone.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/WithoutWebRtcStack.h"

// Takes every picture the capture hands to the publishing session: which camera took it, its
// centre pixel, and (for the numbers asked for) a copy of its pixels.
class RecordingCaptureDelegate : public YMVideoCaptureDelegate {
public:
    struct Frame {
        media::SyntheticVideoSource::Look look;
        media::Rgba8 centre;
        std::vector<uint8_t> pixels;  // packed BGRA rows, only for the numbers in keepPixelsOf
        int width = 0;
        int height = 0;
    };

    void pixelBuffer(VideoCapturing*, const std::shared_ptr<media::PixelBuffer>& picture) override {
        std::lock_guard lock(mutex);
        Frame frame;
        frame.look = media::SyntheticVideoSource::lookOf(*picture);
        frame.centre = media::ImageOps::pixelColor(*picture, picture->width() / 2, picture->height() / 2);
        frame.width = picture->width();
        frame.height = picture->height();
        int number = int(frames.size()) + 1;
        if (keepPixelsOf.count(number)) frame.pixels = media::copyBgraPixels(*picture);
        frames.push_back(std::move(frame));
        base::Log::log("delegate frame " + std::to_string(number));
    }

    size_t count() {
        std::lock_guard lock(mutex);
        return frames.size();
    }

    std::mutex mutex;
    std::vector<Frame> frames;
    std::set<int> keepPixelsOf;
};

class CaptureTest : public ManualClockTest {
protected:
    static constexpr const char* kCode = "ABCD2345";

    void SetUp() override {
        ManualClockTest::SetUp();
        folder = fresh_phone::install("capture-test");
        base::UserDefaults::standard().setString(kCode, DefaultsKey::kOneCodePerDevice);
        base::Config::shared().set(base::ConfigKey::kApiBase, "http://zorvik.localhost:9/api");
        net::Transport::setDefault(fake);
        base::NotificationCenter::defaultCenter().addObserver(
            this, LiveSessionNotification::kEncoderWatchdog, nullptr, nullptr, [this](const base::Notification& note) {
                std::lock_guard lock(eventsMutex);
                postedEvents.push_back(note.userInfo);
            });
        base::Log::startCapture();
    }

    void TearDown() override {
        // A recording ended by the release finishes on the writer's thread; wait for it.
        std::weak_ptr<DetectionRecorder> recorder = capture ? capture->recorder() : nullptr;
        if (capture) capture->invalidateTimers();
        capture.reset();
        loop().runUntil([&] { return recorder.expired(); }, 20);
        loop().runUntilIdle();
        base::NotificationCenter::defaultCenter().removeObserver(this);
        base::Config::shared().remove(base::ConfigKey::kDataRoot);
        removeMovies();
        std::filesystem::remove_all(folder);
        ManualClockTest::TearDown();
    }

    // A capture at 640 x 480 and 30 frames per second, paced by the test, not yet running.
    std::shared_ptr<YMVideoCapture> makeCapture() {
        capture = YMVideoCapture::create(YMLiveVideoConfiguration::defaultConfigurationForQuality(2));
        capture->setDelegate(delegate);
        if (auto session = capture->captureSession()) session->setPacing(media::CapturePacing::stepped);
        return capture;
    }

    std::shared_ptr<YMVideoCapture> startCapture() {
        makeCapture();
        capture->setRunning(true);
        return capture;
    }

    std::shared_ptr<media::CaptureSession> session() { return capture->captureSession(); }

    // Pictures taken and delivered one by one, then the main queue emptied.
    void frames(int count) {
        for (int i = 0; i < count; ++i) session()->stepVideo();
        loop().runUntilIdle();
    }

    // Pictures at 30 per second and sound in real time, interleaved as the real pacing does,
    // over `seconds` of the manual clock.
    void capturing(double seconds) {
        const int ticks = static_cast<int>(seconds * 30 + 0.5);
        const double soundBlock = double(media::CaptureSession::kAudioSamplesPerBuffer) /
                                  media::CaptureSession::kAudioSampleRate;
        double soundCaptured = 0;
        for (int tick = 0; tick < ticks; ++tick) {
            session()->stepVideo();
            for (; soundCaptured < (tick + 1) / 30.0; soundCaptured += soundBlock) session()->stepAudio();
            loop().advance(1.0 / 30);
        }
        loop().runUntilIdle();
    }

    static std::shared_ptr<media::CaptureDevice> camera(media::CaptureDevicePosition position) {
        for (const auto& device : media::CaptureDevice::builtInWideAngleCameras()) {
            if (device->position() == position) return device;
        }
        return nullptr;
    }

    // The camera's synthetic picture (cameras have one unless a test gave them another source).
    static std::shared_ptr<media::SyntheticVideoSource> source(media::CaptureDevicePosition position) {
        auto synthetic = std::dynamic_pointer_cast<media::SyntheticVideoSource>(camera(position)->videoSource());
        if (!synthetic) throw std::logic_error("the camera films something else");
        return synthetic;
    }

    // The events journalled or reported so far, in order.
    std::vector<std::string> events() {
        std::lock_guard lock(eventsMutex);
        std::vector<std::string> names;
        for (const auto& info : postedEvents) names.push_back(info.value("event", ""));
        return names;
    }

    std::vector<nlohmann::json> posted() {
        std::lock_guard lock(eventsMutex);
        return postedEvents;
    }

    // Events starting with a prefix.
    std::vector<std::string> eventsStartingWith(const std::string& prefix) {
        std::vector<std::string> matching;
        for (const auto& event : events()) {
            if (event.rfind(prefix, 0) == 0) matching.push_back(event);
        }
        return matching;
    }

    std::vector<std::string> console() { return base::Log::captured(); }

    // Index of the first console line equal to `line`, or -1.
    int consoleIndex(const std::string& line) {
        auto lines = console();
        for (size_t index = 0; index < lines.size(); ++index) {
            if (lines[index] == line) return int(index);
        }
        return -1;
    }

    // Movie files in the process's temporary folder.
    static std::vector<std::string> movies() {
        std::vector<std::string> paths;
        for (const auto& entry : std::filesystem::directory_iterator(base::Paths::temporary())) {
            if (entry.path().extension() == ".mp4") paths.push_back(entry.path().string());
        }
        return paths;
    }

    static void removeMovies() {
        for (const auto& path : movies()) std::filesystem::remove(path);
    }

    static base::UserDefaults& defaults() { return base::UserDefaults::standard(); }

    std::string folder;
    WithoutWebRtcStack noWebRtcStack;
    std::shared_ptr<net::FakeTransport> fake = net::FakeTransport::create();
    std::shared_ptr<RecordingCaptureDelegate> delegate = std::make_shared<RecordingCaptureDelegate>();
    std::shared_ptr<YMVideoCapture> capture;
    std::mutex eventsMutex;
    std::vector<nlohmann::json> postedEvents;
};
