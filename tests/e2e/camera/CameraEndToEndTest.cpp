// `zorvik camera` as its own process against real servers on loopback: the stand-in service,
// mosquitto over TLS and nginx with its RTMP module. The camera publishes a stream that ffprobe
// decodes, shows itself online on its MQTT state topic, turns its picture to the night tint when a
// monitor's command reaches it through the service and the broker, and leaves its will behind
// when it is killed. Publishing 720p30 it settles within its memory bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <optional>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/link/LinkNotifications.h"
#include "core/link/QZMqttSync.h"
#include "platform/base/NotificationCenter.h"
#include "tests/e2e/PhonesFixture.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/ResidentMemory.h"

namespace {

using nlohmann::json;

constexpr double kWait = 30;

// The average colour of one picture of a live stream, decoded by ffmpeg; nothing when none came.
std::optional<std::array<double, 3>> averageColour(const std::string& url) {
    auto command = "timeout 20 ffmpeg -nostdin -loglevel error -rw_timeout 10000000 -i '" + url +
                   "' -frames:v 1 -vf scale=32:18 -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::array<unsigned char, 32 * 18 * 3> pixels{};
    size_t read = fread(pixels.data(), 1, pixels.size(), pipe);
    pclose(pipe);
    if (read != pixels.size()) return std::nullopt;
    std::array<double, 3> sum{};
    for (size_t i = 0; i < pixels.size(); ++i) sum[i % 3] += pixels[i];
    for (auto& channel : sum) channel /= 32 * 18;
    return sum;
}

// The night picture is monochrome with a pale green tint (0.62, 1, 0.66, brightened): green well
// above red and blue, which stay close to each other.
bool looksNightTinted(const std::array<double, 3>& rgb) {
    auto [red, green, blue] = rgb;
    return green > 1.15 * red && green > 1.15 * blue && std::abs(red - blue) < 0.1 * green;
}

class CameraEndToEndTest : public PhonesFixture {
protected:
    void SetUp() override {
        PhonesFixture::SetUp();
        // The phone makes its code at launch; when the service confirms it, the broker learns its
        // login and the service steers it to this test's RTMP server.
        admitPhones([this](const std::string& code) {
            std::lock_guard lock(codeMutex_);
            code_ = code;
        });
        base::NotificationCenter::defaultCenter().addObserver(
            this, LinkNotification::kMqttState, nullptr, nullptr,
            [this](const base::Notification& note) { states_.push_back(note.userInfo.value("state", json())); });
    }

    void TearDown() override {
        camera_.reset();
        if (watcher_) watcher_->stop();
        base::NotificationCenter::defaultCenter().removeObserver(this);
        PhonesFixture::TearDown();
    }

    void startCamera() {
        setBattery(57);
        camera_ = startPhone({"camera"}, "phone");
        ASSERT_TRUE(loop().runUntil([&] { return !code().empty(); }, kWait)) << camera_->output();
        watcher_ = QZMqttSync::create(QZMqttSync::brokerStreams());
        watcher_->startMonitorWithCode(code());
    }

    std::string code() {
        std::lock_guard lock(codeMutex_);
        return code_;
    }

    // A state with `online`, and with `battery` when one is given.
    bool sawState(int online, std::optional<int> battery = std::nullopt) {
        for (const auto& state : states_) {
            if (!state.is_object() || state.value("online", -1) != online) continue;
            if (!battery || state.value("battery", -1) == *battery) return true;
        }
        return false;
    }

    std::shared_ptr<QZMqttSync> watcher_;
    std::vector<json> states_;
    std::unique_ptr<ChildProcess> camera_;
    std::mutex codeMutex_;
    std::string code_;
};

TEST_F(CameraEndToEndTest, TheCameraPublishesShowsItsBatteryAppliesANightCommandAndLeavesItsWill) {
    startCamera();
    const auto url = rtmp_->rtmpUrl(code());
    json video;
    ASSERT_TRUE(loop().runUntil(
        [&] {
            video = MediaProbe::firstOfKind(MediaProbe::streams(url, false, 10), "video");
            return !video.is_null();
        },
        kWait))
        << camera_->output() << rtmp_->errorLog();
    EXPECT_EQ(video.value("codec_name", ""), "h264");
    EXPECT_GT(video.value("width", 0), 0);
    EXPECT_FALSE(MediaProbe::firstOfKind(MediaProbe::streams(url, false, 10), "audio").is_null());

    ASSERT_TRUE(loop().runUntil([&] { return sawState(1); }, kWait)) << camera_->output();
    // The state carries the battery from the first change the phone hears about once connected.
    setBattery(56);
    EXPECT_TRUE(loop().runUntil([&] { return sawState(1, 56); }, kWait)) << json(states_).dump();
    auto before = averageColour(url);
    ASSERT_TRUE(before) << camera_->output();
    EXPECT_FALSE(looksNightTinted(*before)) << (*before)[0] << "," << (*before)[1] << "," << (*before)[2];

    httplib::Client client("127.0.0.1", service_->port());
    auto reply = client.Get("/api/send_nightMode.php?code=" + code() + "&enabled=1");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200);
    std::optional<std::array<double, 3>> after;
    ASSERT_TRUE(loop().runUntil(
        [&] {
            after = averageColour(url);
            return after && looksNightTinted(*after);
        },
        kWait))
        << "last colour " << (after ? (*after)[0] : -1) << "," << (after ? (*after)[1] : -1) << ","
        << (after ? (*after)[2] : -1) << "\n"
        << camera_->output();

    states_.clear();
    camera_->kill();
    EXPECT_TRUE(loop().runUntil([&] { return sawState(0); }, kWait));
}

// The ffmpeg command line doing the same work (the same picture as BGRA input, the same x264
// settings) keeps 85 MiB resident; the camera, once its HD rebuild and its one-time audio probe are
// over, keeps 91 and no more than 96 (it kept 99 while malloc kept what those two freed, x264's
// blocks sat in huge pages and reading the probe's movie back ran every demuxer's probe and the
// decoders). Its start with both at once goes above that for a few seconds.
TEST_F(CameraEndToEndTest, PublishingHdTheCameraSettlesWithin96MiB) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's camera keeps its shadow memory and holds freed blocks back";
#endif
    startCamera();
    const auto url = rtmp_->rtmpUrl(code());
    auto journalHas = [&](const std::string& event) {
        const auto events = journal("phone");
        return std::find(events.begin(), events.end(), event) != events.end();
    };
    ASSERT_TRUE(loop().runUntil([&] { return journalHas("cam_state_2"); }, kWait)) << camera_->output();
    httplib::Client client("127.0.0.1", service_->port());
    auto reply = client.Get("/api/send_hd.php?code=" + code() + "&enabled=1");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200);
    ASSERT_TRUE(loop().runUntil(
        [&] {
            const auto video = MediaProbe::firstOfKind(MediaProbe::streams(url, false, 10), "video");
            return video.is_object() && video.value("width", 0) == 1280;
        },
        kWait))
        << camera_->output();
    ASSERT_TRUE(loop().runUntil([&] { return journalHas("cam_adm_probe_ok"); }, kWait)) << camera_->output();
    double resident = 0;
    EXPECT_TRUE(loop().runUntil(
        [&] {
            resident = residentMiB(camera_->pid());
            return resident > 0 && resident <= 96;
        },
        kWait))
        << resident << " MiB";
}

// Two cameras filming side by side, one run plainly and one with ZORVIK_VERBOSE=1, a person at
// each terminal: the verbose one prints its developer's lines (the upload speed each second, the
// journal), while the plain one, running the longer, prints none of them and says its code once.
TEST_F(CameraEndToEndTest, APlainCameraPrintsNoDeveloperLinesAndAVerboseOneDoes) {
    auto plain = startPhone({"camera"}, "plain");
    const auto code = launchedCode(*plain, kWait);
    ASSERT_FALSE(code.empty()) << plain->output();
    ASSERT_TRUE(loop().runUntil(
        [&] { return !MediaProbe::firstOfKind(MediaProbe::streams(rtmp_->rtmpUrl(code), false, 10), "video").is_null(); },
        kWait))
        << plain->output();
    phoneEnvironment_["ZORVIK_VERBOSE"] = "1";
    auto verbose = startPhone({"camera"}, "verbose");
    const auto countIn = [](const std::string& output, const std::string& text) {
        size_t count = 0;
        for (auto at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++count;
        return count;
    };
    ASSERT_TRUE(loop().runUntil(
        [&] {
            const auto output = verbose->output();
            return countIn(output, "debugInfo uploadSpeed: ") >= 3 && countIn(output, "journal: ") > 0;
        },
        2 * kWait))
        << verbose->output();
    verbose->stop();
    plain->stop();

    const auto output = plain->output();
    for (const char* developers : {"debugInfo", "SOUND!!!!", "journal: ", "MOTION COUNT", "motion detected", "bitrate "}) {
        EXPECT_EQ(countIn(output, developers), 0u) << developers << "\n" << output;
    }
    EXPECT_EQ(countIn(output, "Launch: phone code " + code), 1u) << output;
}

}  // namespace
