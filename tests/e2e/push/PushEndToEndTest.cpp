// Remote notifications between two `zorvik` processes on loopback: the stand-in service with its
// push network, mosquitto over TLS and nginx with its RTMP module between them. One camera and one
// monitor run through every road in turn: a melody and a voice message the monitor sends play on
// the camera, pushes with hostile names play nothing, motion on the camera reaches the monitor as
// a push whose tap opens the camera's live screen, a stop request ends the detection recording
// that the motion started, pushes stored while the network is away arrive when it is back, and
// alerts naming hostile camera codes open nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>

#include <httplib.h>

#include "standin/PushApi.h"
#include "standin/PushNetwork.h"
#include "standin/Store.h"
#include "tests/e2e/MonitorStatusLine.h"
#include "tests/e2e/PhonesFixture.h"

namespace {

// Seconds each wait below allows before the test fails; the helper waits all take it as their
// default bound.
constexpr double kWait = 40;

class PushEndToEndTest : public PhonesFixture {
protected:
    // The push network's address goes into the phones' environment here, so it is in place before
    // the test body starts either phone.
    void SetUp() override {
        PhonesFixture::SetUp();
        admitPhones();
        phoneEnvironment_["ZORVIK_PUSH_NETWORK"] = service_->pushBase();
    }

    void TearDown() override {
        monitor_.reset();
        camera_.reset();
        PhonesFixture::TearDown();
    }

    // A still grey picture for 4 s, then a white square crossing it for 4 s, over and over.
    std::string motionVideo() {
        // ffmpeg draws an 8 s loop at 15 frames a second: the 120-pixel square sits at x=-200,
        // fully off the left edge, until t=4, then moves 120 pixels a second (x=0 at t=4, x=480 at
        // t=8). The -g 15 setting gives a key picture every 15 frames, once a second.
        const auto path = (folder_ / "motion.mp4").string();
        const std::string command =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=gray:s=640x360:r=15:d=8 "
            "-f lavfi -i color=c=white:s=120x120:r=15:d=8 "
            "-filter_complex \"[0][1]overlay=x='if(lt(t,4),-200,(t-4)*120)':y=120\" "
            "-c:v libx264 -pix_fmt yuv420p -g 15 '" + path + "'";
        // A failed ffmpeg is recorded but does not stop the test; the path is returned either way.
        EXPECT_EQ(std::system(command.c_str()), 0);
        return path;
    }

    // Appends, so earlier commands stay in the file; the phones were started with --commands
    // naming these files.
    void command(const std::string& phone, const std::string& line) {
        std::ofstream(folder_ / (phone + "-commands.txt"), std::ios::app) << line << "\n";
    }

    // Searches the whole output from its start, so a line printed by an earlier step already
    // satisfies a later wait for the same text.
    bool waitForOutput(ChildProcess& phone, const std::string& text, double seconds = kWait) {
        return loop().runUntil([&] { return phone.output().find(text) != std::string::npos; }, seconds);
    }

    static std::string journalOf(const std::string& phone, const std::filesystem::path& folder) {
        return contentsOf(folder / phone / "Library" / "Application Support" / "qzdiag" / "journal.log");
    }

    // Takes the camera's code from its stored defaults: eight capital letters or digits under
    // "oneCodePerDevice"; an empty string while no such entry matches.
    std::string cameraCode() {
        std::smatch match;
        const std::string defaults = contentsOf(folder_ / "camera/Library/Preferences/zorvik.defaults.json");
        return std::regex_search(defaults, match, std::regex(R"re("oneCodePerDevice": *"([A-Z0-9]{8})")re")) ? match[1].str() : "";
    }

    // True once the push network has at least one device registered under key=code.
    bool tagged(const std::string& key, const std::string& code) {
        return !service_->pushNetwork().network().devicesTagged(key, code).empty();
    }

    // Restarts one character after each hit, so matches may overlap: "aa" occurs twice in "aaa".
    static size_t occurrences(const std::string& text, const std::string& line) {
        size_t found = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++found;
        return found;
    }

    std::string outputs() { return "camera:\n" + camera_->output() + "\nmonitor:\n" + (monitor_ ? monitor_->output() : ""); }

    std::unique_ptr<ChildProcess> camera_;
    std::unique_ptr<ChildProcess> monitor_;
};

TEST_F(PushEndToEndTest, PushesCarryMelodiesVoiceMessagesAlertsAndStopRequestsBetweenThePhones) {
    const auto video = motionVideo();
    camera_ = startPhone({"camera", "--video", video, "--commands", (folder_ / "camera-commands.txt").string()}, "camera");
    std::string code;
    // code is refreshed on every poll; the wait ends only when the camera has stored a code and
    // has also registered for pushes under it as streamID.
    ASSERT_TRUE(loop().runUntil([&] { return !(code = cameraCode()).empty() && tagged("streamID", code); }, kWait))
        << camera_->output();
    // A phone used before: the tutorial and the sign-in screen were seen, the monitor's push
    // pre-prompt answered.
    seedDefaults("monitor",
                 {{"firstStart", "NO"}, {"isNoNeedToShowSkipButtonInLogin", true}, {"qzMonPushPrimerShownOnce", true}});
    monitor_ = startPhone({"monitor", code, "--commands", (folder_ / "monitor-commands.txt").string()}, "monitor");
    // The monitor registers for this camera's pushes under translationID; commands sent before
    // then could find no tagged device.
    ASSERT_TRUE(loop().runUntil([&] { return tagged("translationID", code); }, kWait)) << outputs();
    httplib::Client service("127.0.0.1", service_->port());

    {
        SCOPED_TRACE("a melody the monitor sends plays on the camera");
        command("monitor", "melody 3");
        EXPECT_TRUE(waitForOutput(*monitor_, "zorvik: command melody 3: done")) << outputs();
        EXPECT_TRUE(waitForOutput(*camera_, "Melody zorvik_3.m4a played to the end")) << outputs();
    }
    {
        SCOPED_TRACE("a voice message recorded on the monitor is uploaded and plays on the camera");
        command("monitor", "voice 2");
        EXPECT_TRUE(waitForOutput(*monitor_, "zorvik: command voice 2: done")) << outputs();
        // The newest camera notice is read as the voice message's, once the store holds at least
        // two.
        ASSERT_TRUE(loop().runUntil([&] { return service_->store().cameraNotices(code).size() >= 2; }, kWait)) << outputs();
        const std::string name = service_->store().cameraNotices(code).back().value;
        EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d+\.m4a)"))) << name;
        EXPECT_TRUE(waitForOutput(*camera_, "Voice message " + name + " played to the end")) << outputs();
    }
    {
        SCOPED_TRACE("pushes with hostile names play nothing");
        // These go straight into the store rather than through the service's API, so they reach
        // the camera as they stand.
        service_->store().addCameraNotice(code, "audioToPlay", "../zorvik_1.m4a");
        service_->store().addCameraNotice(code, "audioToPlay", "..%2F..%2Fetc%2Fpasswd");
        service_->store().addCameraNotice(code, "audioToPlay", "sub/voice.m4a");
        EXPECT_TRUE(waitForOutput(*camera_, "Voice message refused: not a plain file name")) << outputs();
        EXPECT_EQ(camera_->output().find("Melody ../zorvik_1.m4a plays"), std::string::npos);
        EXPECT_EQ(camera_->output().find("Voice message sub/voice.m4a plays"), std::string::npos);
    }
    {
        SCOPED_TRACE("pushes stored while the network is away arrive when it comes back");
        // With the network stopped, the push that set_audio causes is held until start() brings
        // the network back.
        service_->pushNetwork().stop();
        ASSERT_TRUE(service.Post("/api/set_audio.php", httplib::Params{{"codeValue", code}, {"selectedAudio", "zorvik_5.m4a"}}));
        ASSERT_TRUE(service_->pushNetwork().start());
        EXPECT_TRUE(waitForOutput(*camera_, "Melody zorvik_5.m4a played to the end")) << outputs();
    }
    {
        SCOPED_TRACE("motion on the camera reaches the monitor as a push; its tap opens the live screen");
        // A 60 s length for motion recordings, which the stop-request section below relies on: the
        // recording is still running when that request arrives.
        ASSERT_TRUE(service.Get("/api/send_auto_video_time.php?code=" + code + "&enabled=60"));
        ASSERT_TRUE(service.Get("/api/send_auto_video.php?code=" + code + "&enabled=1"));
        // Away from the screen, where an alert shows as the system's notification.
        command("monitor", "background");
        // Turns on motion detection; the square crossing the motion video from t=4 gives it
        // something to detect.
        ASSERT_TRUE(service.Get("/api/send_videomotion.php?code=" + code + "&enabled=1"));
        ASSERT_TRUE(waitForOutput(*monitor_, "zorvik: notification shown push-")) << outputs();
        EXPECT_TRUE(waitForOutput(*monitor_, "Motion detected")) << outputs();
        EXPECT_FALSE(service_->store().events(code).empty());
        command("monitor", "open-notification");
        EXPECT_TRUE(waitForOutput(*monitor_, "zorvik: command open-notification: done")) << outputs();
        // The journal records the tap as an event beginning mon_push_open_, whatever follows.
        EXPECT_TRUE(loop().runUntil([&] { return journalOf("monitor", folder_).find("ev=mon_push_open_") != std::string::npos; },
                                    kWait))
            << outputs();
        // The screen the tap opened plays the camera: its pictures keep coming (the one left for
        // the background showed none since).
        std::optional<MonitorStatus> status;
        EXPECT_TRUE(monitorShows(*monitor_, [](const MonitorStatus& s) { return s.via == "rtmp" && s.live && s.moving; }, kWait, status))
            << outputs();
    }
    {
        SCOPED_TRACE("a stop request ends the running detection recording");
        // This line is waited for as the sign that the detection recording has started.
        ASSERT_TRUE(waitForOutput(*camera_, "Video input added!")) << outputs();
        EXPECT_EQ(camera_->output().find("[upload] outputURL="), std::string::npos) << "the recording runs 60 s";
        command("monitor", "stop-recording");
        EXPECT_TRUE(waitForOutput(*camera_, "[upload] outputURL=")) << outputs();
        EXPECT_TRUE(loop().runUntil([&] { return !service_->store().recordings(code).empty(); }, kWait)) << outputs();
    }
    {
        SCOPED_TRACE("alerts naming hostile camera codes are shown, and their tap opens nothing");
        // The code is held as JSON so that numbers and lists can be sent where a string is
        // expected.
        struct Case {
            const char* name;
            nlohmann::json code;
        };
        // The NUL case builds its string with an explicit length of 8, so the trailing NUL is
        // kept; 0xC3 opens a two-byte UTF-8 sequence that never ends.
        const Case cases[] = {
            {"a path separator", "ABCD/234"},
            {"a backslash", "ABCD\\234"},
            {"a parent folder", "../ABCD2345"},
            // (a whole push stays under the application's 4 KiB push limit)
            {"3,000 characters", std::string(3000, 'A')},
            {"a line break", "ABC\n2345"},
            {"a NUL", std::string("ABCD234\0", 8)},
            {"bytes that are no UTF-8", "\xff\xfe" + code},
            {"a cut UTF-8 sequence", "ABCD234\xc3"},
            {"a number", 12345678},
            {"a list", nlohmann::json::array({code})},
        };
        // Counts tap events over the monitor's whole journal; comparing with the count taken
        // before the loop shows whether any hostile case opened a screen.
        const auto pushOpens = [&] {
            const auto events = journal("monitor");
            return std::count_if(events.begin(), events.end(), [](const std::string& event) { return event.starts_with("mon_push_open_"); });
        };
        const auto opensBefore = pushOpens();
        size_t refused = 0;
        // The background command from the motion section already printed one done line, so each
        // round waits for the count to rise by one rather than for the text itself.
        size_t backgrounds = occurrences(monitor_->output(), "zorvik: command background: done");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Away from the screen, where an alert shows as the system's notification.
            command("monitor", "background");
            ++backgrounds;
            ASSERT_TRUE(loop().runUntil(
                [&] { return occurrences(monitor_->output(), "zorvik: command background: done") == backgrounds; }, kWait))
                << outputs();
            // The push is sent under the real code's tag, so it reaches the monitor, while
            // custom.a.translationID carries the hostile value the monitor must refuse.
            const nlohmann::json payload = {
                {"aps", {{"alert", {{"title", "Zorvik"}, {"body", "Motion detected"}}}}},
                {"custom", {{"a", {{"translationID", c.code}, {"push_type", "1"}}}}}};
            // Exactly one id is expected, since only the monitor is tagged under this code; the
            // monitor names the notification push-<id>.
            const auto ids = service_->pushNetwork().network().send("translationID", code, payload);
            ASSERT_EQ(ids.size(), 1u);
            const std::string notification = "push-" + std::to_string(ids.front());
            ASSERT_TRUE(waitForOutput(*monitor_, "zorvik: notification shown " + notification + ": Zorvik: Motion detected"))
                << outputs();
            command("monitor", "open-notification " + notification);
            EXPECT_TRUE(waitForOutput(*monitor_, "zorvik: command open-notification " + notification + ": done")) << outputs();
            ++refused;
            // Counted like the background lines: equality with this round's total ties the refusal
            // line to this case and not to an earlier one.
            EXPECT_TRUE(loop().runUntil([&] { return occurrences(monitor_->output(), "Opened notification: no valid camera code to open") == refused; },
                                        kWait))
                << outputs();
        }
        EXPECT_EQ(pushOpens(), opensBefore);
        EXPECT_TRUE(monitor_->running()) << outputs();
        EXPECT_TRUE(camera_->running()) << outputs();
    }
}

}  // namespace
