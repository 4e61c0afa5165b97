// The phones in desktop windows on a private X server (Xvfb), at one pixel a point, driven as a
// person drives them: the pointer and the keys through XTEST (xdotool), the window's picture read
// back from the server (ImageMagick's import), its close request sent as the window manager would
// (a WM_DELETE_WINDOW client message). Where a control is, the phone says itself (the "controls"
// command, which lists what a finger at a place would land on); the click goes through the
// window's own hit-testing. Where two windows meet (focus, minimising, a resize), a window manager
// (openbox) runs on the server as on a desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "standin/Store.h"
#include "tests/e2e/MonitorStatusLine.h"
#include "tests/e2e/PhonesFixture.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/XvfbServer.h"

namespace {

namespace fs = std::filesystem;

constexpr double kWait = 45;
// A white ball moving over blue: every picture differs from the one before.
constexpr const char* kMovingCamera =
    "pipeline:videotestsrc is-live=true pattern=ball background-color=0xff0000ff ! video/x-raw,framerate=30/1";
// Rounding between the renderer's premultiplied pixels, the PNG's straight ones and the window's.
constexpr int kChannelTolerance = 2;

class WindowEndToEndTest : public PhonesFixture {
protected:
    void SetUp() override {
        PhonesFixture::SetUp();
        ASSERT_TRUE(x_.start()) << x_.log();
        admitPhones();
    }

    void TearDown() override {
        monitor_.reset();
        camera_.reset();
        x_.stop();
        PhonesFixture::TearDown();
    }

    // A phone in a window on the test's X server, at scale 1, taking commands from a file.
    std::unique_ptr<ChildProcess> startWindowedPhone(std::vector<std::string> arguments, const std::string& name) {
        const auto commands = folder_ / (name + "-commands.txt");
        std::ofstream(commands, std::ios::trunc);
        arguments.insert(arguments.end(), {"--scale", "1", "--commands", commands.string()});
        phoneEnvironment_["DISPLAY"] = x_.display();
        auto phone = startPhone(arguments, name);
        phoneEnvironment_.erase("DISPLAY");
        return phone;
    }

    // Runs a person's command on the phone and waits until it says how it went.
    std::string command(ChildProcess& phone, const std::string& name, const std::string& line) {
        const std::string prefix = "zorvik: command " + line + ": ";
        const size_t before = countOf(phone.output(), prefix);
        std::ofstream(folder_ / (name + "-commands.txt"), std::ios::app) << line << "\n";
        std::string said;
        loop().runUntil(
            [&] {
                const auto output = phone.output();
                if (countOf(output, prefix) <= before) return false;
                const auto at = output.rfind(prefix) + prefix.size();
                said = output.substr(at, output.find('\n', at) - at);
                return true;
            },
            kWait);
        return said;
    }

    static size_t countOf(const std::string& text, const std::string& part) {
        size_t count = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }

    // The phone's X window, once it says it shows one ("zorvik: window <id> on x11 at scale 1").
    std::string windowOf(ChildProcess& phone) {
        const std::string mark = "zorvik: window ";
        std::string id;
        loop().runUntil(
            [&] {
                const auto output = phone.output();
                const auto at = output.find(mark);
                if (at == std::string::npos || output.find(" on x11 at scale 1", at) == std::string::npos) return false;
                id = output.substr(at + mark.size(), output.find(' ', at + mark.size()) - at - mark.size());
                return true;
            },
            kWait);
        return id;
    }

    // What the phone's screen offers a finger now.
    nlohmann::json controls(ChildProcess& phone, const std::string& name) {
        const auto file = folder_ / (name + "-controls.json");
        if (command(phone, name, "controls " + file.string()) != "done") return nlohmann::json::array();
        return nlohmann::json::parse(contentsOf(file), nullptr, false);
    }

    // The first control with the field's value, once the screen has one.
    std::optional<nlohmann::json> waitForControl(ChildProcess& phone, const std::string& name, const std::string& field,
                                                 const nlohmann::json& value) {
        std::optional<nlohmann::json> found;
        loop().runUntil(
            [&] {
                for (const auto& control : controls(phone, name)) {
                    if (control.value(field, nlohmann::json()) == value) found = control;
                }
                return found.has_value();
            },
            kWait);
        return found;
    }

    // Past the video tutorial that a new phone shows first: a person skips it with a click. True
    // once the screen offers controls and none of them is the tutorial's Skip.
    bool pastTutorial(ChildProcess& phone, const std::string& name, const std::string& window) {
        return loop().runUntil(
            [&] {
                const auto offered = controls(phone, name);
                for (const auto& control : offered) {
                    if (control.value("title", "") == "Skip") {
                        EXPECT_TRUE(click(window, centreOf(control))) << x_.lastFailure();
                        return false;
                    }
                }
                return !offered.empty();
            },
            kWait);
    }

    static std::pair<int, int> centreOf(const nlohmann::json& control) {
        const auto& frame = control.at("frame");
        return {static_cast<int>(frame[0].get<double>() + frame[2].get<double>() / 2),
                static_cast<int>(frame[1].get<double>() + frame[3].get<double>() / 2)};
    }

    bool click(const std::string& window, std::pair<int, int> at) {
        return x_.run({"xdotool", "mousemove", "--window", window, std::to_string(at.first), std::to_string(at.second),
                       "click", "1"})
            .has_value();
    }

    // Waits until the screen offers no control with the field's value.
    bool waitForNoControl(ChildProcess& phone, const std::string& name, const std::string& field,
                          const nlohmann::json& value) {
        return loop().runUntil(
            [&] {
                for (const auto& control : controls(phone, name)) {
                    if (control.value(field, nlohmann::json()) == value) return false;
                }
                return true;
            },
            kWait);
    }

    bool drag(const std::string& window, std::pair<int, int> from, std::pair<int, int> to) {
        std::vector<std::string> moves{"xdotool", "mousemove", "--window", window, std::to_string(from.first),
                                       std::to_string(from.second), "mousedown", "1"};
        for (int step = 1; step <= 5; ++step) {
            moves.insert(moves.end(), {"mousemove", "--window", window,
                                       std::to_string(from.first + (to.first - from.first) * step / 5),
                                       std::to_string(from.second + (to.second - from.second) * step / 5)});
        }
        moves.insert(moves.end(), {"mouseup", "1"});
        return x_.run(moves).has_value();
    }

    // The window's picture as the X server holds it.
    std::shared_ptr<ui::Image> windowPicture(const std::string& window, const std::string& name) {
        const auto file = folder_ / (name + ".png");
        if (!x_.run({"import", "-window", window, "png:" + file.string()})) return nullptr;
        return ui::Image::fromFile(file.string());
    }

    // A hash of the window's pixels in the rectangle (window pixels), as the X server holds them.
    std::optional<size_t> pixelsIn(const std::string& window, const nlohmann::json& frame) {
        const auto picture = windowPicture(window, "region");
        if (!picture) return std::nullopt;
        size_t hash = 0;
        const int left = static_cast<int>(frame[0].get<double>());
        const int top = static_cast<int>(frame[1].get<double>());
        const int right = std::min(picture->pixelWidth(), left + static_cast<int>(frame[2].get<double>()));
        const int bottom = std::min(picture->pixelHeight(), top + static_cast<int>(frame[3].get<double>()));
        for (int y = std::max(0, top); y < bottom; y += 2) {
            for (int x = std::max(0, left); x < right; x += 2) {
                const auto pixel = picture->pixelAt(x, y);
                hash = hash * 1000003 + static_cast<size_t>(pixel.r * 255) * 65536 + static_cast<size_t>(pixel.g * 255) * 256 +
                       static_cast<size_t>(pixel.b * 255);
            }
        }
        return hash;
    }

    // Pictures of the rectangle read back `reads` times about `apart` seconds apart: how many
    // differed from the one before.
    // After the picture stopped (a phone minimised and restored), the player takes a moment to be
    // back: wait for pictures that keep coming again, 4 new of 5 reads 0.4 s apart.
    bool picturesComeAgainIn(const std::string& window, const nlohmann::json& frame) {
        return loop().runUntil([&] { return newPicturesIn(window, frame, 5, 0.4) >= 4; }, kWait);
    }

    int newPicturesIn(const std::string& window, const nlohmann::json& frame, int reads, double apart) {
        int changes = 0;
        auto last = pixelsIn(window, frame);
        for (int read = 0; read < reads; ++read) {
            loop().runFor(apart);
            const auto now = pixelsIn(window, frame);
            if (now && last && *now != *last) ++changes;
            last = now;
        }
        return changes;
    }

    // The two phones' windows side by side, as a person puts them, none covering the other.
    bool sideBySide(const std::string& left, const std::string& right) {
        return x_.run({"xdotool", "windowmove", "--sync", left, "0", "0"}) &&
               x_.run({"xdotool", "windowmove", "--sync", right, "640", "0"});
    }

    struct Area {
        int x = 0, y = 0, width = 0, height = 0;
    };
    // Where the window is on the screen, as the X server says.
    std::optional<Area> areaOf(const std::string& window) {
        const auto said = x_.run({"xdotool", "getwindowgeometry", "--shell", window});
        if (!said) return std::nullopt;
        std::map<std::string, int> values;
        std::istringstream lines(*said);
        for (std::string line; std::getline(lines, line);) {
            const auto equals = line.find('=');
            if (equals != std::string::npos) values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
        }
        return Area{values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
    }
    static bool overlap(const Area& a, const Area& b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    }

    // Whether the X server shows the window (it is mapped and on the workspace in view).
    bool visible(const std::string& window) {
        const auto shown = x_.run({"xdotool", "search", "--onlyvisible", "--class", "Zorvik"});
        return shown && (shown->find(window + "\n") == 0 || shown->find("\n" + window + "\n") != std::string::npos);
    }

    // The window sent to desktop 1 while the person stays on desktop 0; true once the X server no
    // longer shows it.
    bool toAnotherWorkspace(const std::string& window) {
        return x_.run({"xdotool", "set_desktop_for_window", window, "1"}) &&
               loop().runUntil([&] { return !visible(window); }, kWait);
    }

    // The players nginx sends the camera's stream to now, from its statistics: the clients of the
    // stream that do not publish.
    int playersOf(const std::string& code) {
        const std::string url = rtmp_->statUrl();
        httplib::Client stat(url.substr(0, url.rfind('/')));
        const auto reply = stat.Get("/stat");
        if (!reply || reply->status != 200) return -1;
        const auto& xml = reply->body;
        const auto stream = xml.find("<name>" + code + "</name>");
        if (stream == std::string::npos) return 0;
        const auto end = xml.find("</stream>", stream);
        int players = 0;
        for (auto client = xml.find("<client>", stream); client < end; client = xml.find("<client>", client + 1)) {
            const auto clientEnd = xml.find("</client>", client);
            if (xml.substr(client, clientEnd - client).find("<publishing/>") == std::string::npos) ++players;
        }
        return players;
    }

    std::string streamUrl(const std::string& code) const {
        return "rtmp://127.0.0.1:" + std::to_string(rtmp_->rtmpPort()) + "/live/" + code;
    }

    static int packetsOf(const std::vector<MediaProbe::Packet>& packets, const std::string& kind) {
        return static_cast<int>(std::count_if(packets.begin(), packets.end(), [&](const auto& p) { return p.kind == kind; }));
    }

    bool journalHas(const std::string& name, const std::string& event, size_t count = 1) {
        return loop().runUntil(
            [&] {
                const auto events = journal(name);
                return static_cast<size_t>(std::count(events.begin(), events.end(), event)) >= count;
            },
            kWait);
    }

    // Under a window manager, the camera and then a monitor of its code, each in a window of its
    // own; a field is empty where that did not come.
    struct PhoneWindows {
        std::string code, camera, monitor;
    };
    PhoneWindows bothPhonesInWindows() {
        PhoneWindows phones;
        if (!x_.startWindowManager()) return phones;
        camera_ = startWindowedPhone({"camera"}, "camera");
        phones.code = launchedCode(*camera_, kWait);
        if (phones.code.empty()) return phones;
        phones.camera = windowOf(*camera_);
        monitor_ = startWindowedPhone({"monitor", phones.code}, "monitor");
        phones.monitor = windowOf(*monitor_);
        return phones;
    }

    std::string outputs() const {
        return "--- monitor\n" + (monitor_ ? monitor_->output() : "") + "\n--- camera\n" +
               (camera_ ? camera_->output() : "") + "\n--- X server\n" + x_.log();
    }

    XvfbServer x_;
    std::unique_ptr<ChildProcess> camera_;
    std::unique_ptr<ChildProcess> monitor_;
    std::optional<MonitorStatus> status_;
};

// The largest difference of one colour channel between the pixels, 0-255, the renderer's picture
// taken on black as the window shows it; -1 when the sizes differ.
int largestDifference(const ui::Image& window, const ui::Image& rendered) {
    if (window.pixelWidth() != rendered.pixelWidth() || window.pixelHeight() != rendered.pixelHeight()) return -1;
    int largest = 0;
    for (int y = 0; y < window.pixelHeight(); ++y) {
        for (int x = 0; x < window.pixelWidth(); ++x) {
            const auto shown = window.pixelAt(x, y);
            const auto drawn = rendered.pixelAt(x, y);
            const double channels[][2] = {{shown.r, drawn.r * drawn.a}, {shown.g, drawn.g * drawn.a},
                                          {shown.b, drawn.b * drawn.a}};
            for (const auto& pair : channels) {
                largest = std::max(largest, static_cast<int>(std::lround(std::abs(pair[0] - pair[1]) * 255)));
            }
        }
    }
    return largest;
}

// The largest difference of one colour channel, 0-255, between a pixel of one picture and one of another.
int largestDifferenceAt(const ui::Image& one, int x, int y, const ui::Image& other, int otherX, int otherY) {
    const auto a = one.pixelAt(x, y);
    const auto b = other.pixelAt(otherX, otherY);
    const double channels[] = {a.r - b.r, a.g - b.g, a.b - b.b};
    int largest = 0;
    for (const double channel : channels) largest = std::max(largest, static_cast<int>(std::lround(std::abs(channel) * 255)));
    return largest;
}

// The monitor in a window: a click on the night-mode button sends the camera the command, a drag
// on the live picture moves it as the monitor's pan does when the picture is not zoomed (set
// back to -5), a swipe on a recording's row and its Delete remove the recording from the service,
// and the window's close request ends the phone as SIGTERM would.
TEST_F(WindowEndToEndTest, TheMonitorWindowTakesClicksDragsSwipesAndItsCloseRequest) {
    camera_ = startPhone({"camera"}, "camera");
    const auto code = launchedCode(*camera_, kWait);
    ASSERT_FALSE(code.empty()) << outputs();
    monitor_ = startWindowedPhone({"monitor", code}, "monitor");
    const auto window = windowOf(*monitor_);
    ASSERT_FALSE(window.empty()) << outputs();
    ASSERT_TRUE(monitorShows(*monitor_, [](const MonitorStatus& s) { return s.frames > 0 && s.live; }, kWait, status_))
        << outputs();

    ASSERT_TRUE(pastTutorial(*monitor_, "monitor", window));
    const auto night = waitForControl(*monitor_, "monitor", "image", "night_mode");
    ASSERT_TRUE(night) << controls(*monitor_, "monitor").dump(1);
    service_->clearRequests();
    ASSERT_TRUE(click(window, centreOf(*night)));
    ASSERT_TRUE(loop().runUntil([&] { return !service_->requestsTo("/api/send_nightMode.php").empty(); }, kWait))
        << outputs();
    auto sent = service_->requestsTo("/api/send_nightMode.php").front();
    EXPECT_EQ(sent.form.count("enabled") ? sent.form["enabled"] : sent.query["enabled"], "1");

    const auto picture = waitForControl(*monitor_, "monitor", "type", "PlayerPictureView");
    ASSERT_TRUE(picture) << controls(*monitor_, "monitor").dump(1);
    ASSERT_EQ(picture->at("frame")[0].get<double>(), 0) << picture->dump();
    const auto [x, y] = centreOf(*picture);
    ASSERT_TRUE(x_.run({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "mousedown",
                        "1", "mousemove", "--window", window, std::to_string(x + 20), std::to_string(y), "mousemove",
                        "--window", window, std::to_string(x + 40), std::to_string(y), "mouseup", "1"}));
    std::optional<double> left;
    loop().runUntil(
        [&] {
            const auto now = waitForControl(*monitor_, "monitor", "type", "PlayerPictureView");
            if (now) left = now->at("frame")[0].get<double>();
            return left == -5;
        },
        kWait);
    EXPECT_EQ(left, -5) << outputs();

    // A recording of the camera, in the recordings list: a swipe to the left on its row shows its
    // actions, a click on Delete and on the confirmation's Delete removes it from the service.
    // The list is the user's: the phone's guest account, under which the monitor linked the camera.
    service_->store().addRecording(code, code + "_1.mp4");
    ASSERT_TRUE(click(window, centreOf(*waitForControl(*monitor_, "monitor", "image", "back"))));
    ASSERT_EQ(command(*monitor_, "monitor", "menu recordings"), "done") << outputs();
    // The camera's folder first, then its recordings.
    const auto folder = waitForControl(*monitor_, "monitor", "type", "ui::TableViewCell");
    ASSERT_TRUE(folder) << controls(*monitor_, "monitor").dump(1);
    ASSERT_TRUE(click(window, centreOf(*folder)));
    const auto row = waitForControl(*monitor_, "monitor", "type", "EventLogCell");
    ASSERT_TRUE(row) << controls(*monitor_, "monitor").dump(1) << "\n"
                     << (service_->requestsTo("/api/get_videos_list.php").empty()
                             ? "no list asked for"
                             : service_->requestsTo("/api/get_videos_list.php").back().target)
                     << "\n" << outputs();
    const auto [rowX, rowY] = centreOf(*row);
    std::vector<std::string> swipe{"xdotool", "mousemove", "--window", window, std::to_string(rowX + 100),
                                   std::to_string(rowY), "mousedown", "1"};
    for (int step = 1; step <= 8; ++step) {
        swipe.insert(swipe.end(), {"mousemove", "--window", window, std::to_string(rowX + 100 - 25 * step), std::to_string(rowY)});
    }
    swipe.insert(swipe.end(), {"mouseup", "1"});
    ASSERT_TRUE(x_.run(swipe)) << x_.lastFailure();
    const auto remove = waitForControl(*monitor_, "monitor", "title", "Delete");
    ASSERT_TRUE(remove) << controls(*monitor_, "monitor").dump(1);
    ASSERT_TRUE(waitForControl(*monitor_, "monitor", "title", "Share")) << controls(*monitor_, "monitor").dump(1);
    ASSERT_TRUE(click(window, centreOf(*remove)));
    // The confirmation's Delete: another control of that title.
    std::optional<nlohmann::json> confirm;
    loop().runUntil(
        [&] {
            for (const auto& control : controls(*monitor_, "monitor")) {
                if (control.value("title", "") == "Delete" && control != *remove) confirm = control;
            }
            return confirm.has_value();
        },
        kWait);
    ASSERT_TRUE(confirm) << controls(*monitor_, "monitor").dump(1);
    ASSERT_TRUE(click(window, centreOf(*confirm)));
    ASSERT_TRUE(loop().runUntil([&] { return service_->store().recordings(code).empty(); }, kWait)) << outputs();

    ASSERT_TRUE(x_.requestClose(window));
    const auto exit = monitor_->waitForExit(kWait);
    ASSERT_TRUE(exit.has_value()) << outputs();
    EXPECT_EQ(*exit, 0) << outputs();
    const auto events = journal("monitor");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "terminate") << outputs();
    EXPECT_EQ(countOf(monitor_->output(), "zorvik: window closed; terminating"), 1u) << outputs();
}

// The window shows what the renderer draws, pixel for pixel within rounding; the keyboard types a
// code into the code entry (Backspace takes back a key, Return is taken by the field and does not
// start: the screen does not act on Return) and a click on its start control opens that camera;
// back in the camera list, its editing mode deletes the camera.
TEST_F(WindowEndToEndTest, TheWindowShowsTheRenderersPictureTheKeyboardTypesACodeAndEditingDeletesTheCamera) {
    camera_ = startPhone({"camera"}, "camera");
    const auto code = launchedCode(*camera_, kWait);
    ASSERT_FALSE(code.empty()) << outputs();
    monitor_ = startWindowedPhone({}, "monitor");
    const auto window = windowOf(*monitor_);
    ASSERT_FALSE(window.empty()) << outputs();

    // A still screen: the window's picture the same before and after the renderer's.
    int difference = -1;
    loop().runUntil(
        [&] {
            const auto before = windowPicture(window, "before");
            if (command(*monitor_, "monitor", "screenshot " + (folder_ / "rendered.png").string()) != "done") return false;
            const auto after = windowPicture(window, "after");
            const auto rendered = ui::Image::fromFile((folder_ / "rendered.png").string());
            if (!before || !after || !rendered || largestDifference(*before, *after) != 0) return false;
            difference = largestDifference(*after, *rendered);
            return true;
        },
        kWait);
    EXPECT_GE(difference, 0) << "sizes differ or no still picture\n" << outputs();
    EXPECT_LE(difference, kChannelTolerance) << outputs();

    // Past the video tutorial (its Skip clicked), the home screen's road to the camera list.
    ASSERT_TRUE(pastTutorial(*monitor_, "monitor", window));
    ASSERT_EQ(command(*monitor_, "monitor", "cameras"), "done") << outputs();
    const auto add = waitForControl(*monitor_, "monitor", "title", "MONITORING");
    ASSERT_TRUE(add) << controls(*monitor_, "monitor").dump() << outputs();
    ASSERT_TRUE(click(window, centreOf(*add)));
    ASSERT_TRUE(x_.run({"xdotool", "windowfocus", "--sync", window}));
    // The code entry has the keyboard as it appears.
    ASSERT_TRUE(waitForControl(*monitor_, "monitor", "type", "JXPinCodeTextField")) << outputs();
    ASSERT_TRUE(x_.run({"xdotool", "type", "--delay", "20", code}));
    ASSERT_TRUE(x_.run({"xdotool", "key", "BackSpace"}));
    ASSERT_TRUE(x_.run({"xdotool", "type", code.substr(7)}));
    ASSERT_TRUE(x_.run({"xdotool", "key", "Return"}));
    const auto field = waitForControl(*monitor_, "monitor", "text", code);
    ASSERT_TRUE(field) << controls(*monitor_, "monitor").dump() << outputs();
    const auto start = waitForControl(*monitor_, "monitor", "title", "START MONITORING");
    ASSERT_TRUE(start) << controls(*monitor_, "monitor").dump() << outputs();
    service_->clearRequests();
    ASSERT_TRUE(click(window, centreOf(*start)));
    ASSERT_TRUE(loop().runUntil([&] { return !service_->requestsTo("/api/add_translation.php").empty(); }, kWait))
        << outputs();
    EXPECT_EQ(service_->requestsTo("/api/add_translation.php").front().form["translation_id"], code);
    ASSERT_TRUE(waitForControl(*monitor_, "monitor", "type", "PlayerPictureView")) << outputs();

    // Back in the camera list, its editing mode shows a delete control on the camera's row; a click
    // on it asks for confirmation, a click on Delete deletes the camera on the service.
    // Back from the live view through the code entry to the camera list (whose own back control
    // would leave it): one click on each of those two screens' back control once it shows, and the
    // next only once that screen has gone, so that no click lands on a screen still coming in.
    for (const std::string screen : {"PlayerPictureView", "JXPinCodeTextField"}) {
        std::optional<nlohmann::json> back;
        ASSERT_TRUE(loop().runUntil(
            [&] {
                const auto offered = controls(*monitor_, "monitor");
                bool shows = false;
                back.reset();
                for (const auto& control : offered) {
                    shows = shows || control.value("type", "") == screen;
                    if (control.value("image", "") == "back") back = control;
                }
                return shows && back;
            },
            kWait))
            << screen << controls(*monitor_, "monitor").dump(1);
        ASSERT_TRUE(click(window, centreOf(*back))) << x_.lastFailure();
        ASSERT_TRUE(loop().runUntil(
            [&] {
                for (const auto& control : controls(*monitor_, "monitor")) {
                    if (control.value("type", "") == screen) return false;
                }
                return true;
            },
            kWait))
            << screen << controls(*monitor_, "monitor").dump(1);
    }
    // In editing mode a new name typed into the camera's name field reaches the service and
    // outlives the list's refreshes: two fetches after the mode ends (the first one's answer merged
    // by then) the row still shows it.
    const auto editing = waitForControl(*monitor_, "monitor", "image", "edit_icon");
    ASSERT_TRUE(editing) << controls(*monitor_, "monitor").dump(1);
    ASSERT_TRUE(click(window, centreOf(*editing)));
    const auto name = waitForControl(*monitor_, "monitor", "type", "MainCellNameField");
    ASSERT_TRUE(name) << controls(*monitor_, "monitor").dump(1);
    ASSERT_TRUE(click(window, centreOf(*name)));
    ASSERT_TRUE(x_.run({"xdotool", "windowfocus", "--sync", window}));
    for (size_t typed = name->value("text", "").size(); typed > 0; --typed) ASSERT_TRUE(x_.run({"xdotool", "key", "BackSpace"}));
    service_->clearRequests();
    ASSERT_TRUE(x_.run({"xdotool", "type", "--delay", "20", "Porch"}));
    ASSERT_TRUE(x_.run({"xdotool", "key", "Return"}));
    ASSERT_TRUE(loop().runUntil([&] { return !service_->requestsTo("/api/set_translation_name.php").empty(); }, kWait))
        << outputs();
    const auto renamer = service_->requestsTo("/api/set_translation_name.php").front().query;
    EXPECT_EQ(renamer.at("name"), "Porch");
    const auto done = waitForControl(*monitor_, "monitor", "image", "checkmark");
    ASSERT_TRUE(done) << controls(*monitor_, "monitor").dump(1);
    ASSERT_TRUE(click(window, centreOf(*done)));
    service_->clearRequests();
    ASSERT_TRUE(loop().runUntil([&] { return service_->requestsTo("/api/get_translations.php").size() >= 2; }, 2 * kWait))
        << outputs();
    const auto links = service_->store().linkedCameras(renamer.at("user_id"));
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].name, "Porch");

    const auto edit = waitForControl(*monitor_, "monitor", "image", "edit_icon");
    ASSERT_TRUE(edit) << controls(*monitor_, "monitor").dump(1);
    const auto browsing = controls(*monitor_, "monitor");
    ASSERT_TRUE(click(window, centreOf(*edit)));
    ASSERT_TRUE(waitForControl(*monitor_, "monitor", "image", "checkmark")) << controls(*monitor_, "monitor").dump(1);
    // The name field, which takes typing in editing mode, shows the new name.
    EXPECT_TRUE(waitForControl(*monitor_, "monitor", "text", "Porch")) << controls(*monitor_, "monitor").dump(1);
    // The control editing mode added: a button that was not there before.
    std::optional<nlohmann::json> deleteControl;
    for (const auto& control : controls(*monitor_, "monitor")) {
        const bool before = std::find(browsing.begin(), browsing.end(), control) != browsing.end();
        if (!before && control.at("type") == "ui::Button" && !control.contains("title") && !control.contains("image")) {
            deleteControl = control;
        }
    }
    ASSERT_TRUE(deleteControl) << controls(*monitor_, "monitor").dump(1);
    ASSERT_TRUE(click(window, centreOf(*deleteControl)));
    const auto confirm = waitForControl(*monitor_, "monitor", "title", "Delete");
    ASSERT_TRUE(confirm) << controls(*monitor_, "monitor").dump(1);
    service_->clearRequests();
    ASSERT_TRUE(click(window, centreOf(*confirm)));
    ASSERT_TRUE(loop().runUntil([&] { return !service_->requestsTo("/api/delete_translation.php").empty(); }, kWait))
        << outputs();
    EXPECT_EQ(service_->requestsTo("/api/delete_translation.php").front().query["code"], code);
    // The service forgot the camera: the list it fetches after the deletion does not bring it back.
    const auto userId = service_->requestsTo("/api/delete_translation.php").front().query["user_id"];
    EXPECT_TRUE(service_->store().linkedCameras(userId).empty());
    ASSERT_TRUE(loop().runUntil([&] { return !service_->requestsTo("/api/get_translations.php").empty(); }, kWait));
    EXPECT_TRUE(waitForNoControl(*monitor_, "monitor", "text", code)) << controls(*monitor_, "monitor").dump(1);
}

// The share sheet in the window, reached from the camera list's share icon: Copy puts the store
// link on the X clipboard (read back with xclip) and the sheet goes; Open hands the link to the
// desktop's opener (a stand-in that writes it down); Escape, a click above the sheet, a drag of
// the sheet down and Cancel each close it.
TEST_F(WindowEndToEndTest, TheShareSheetCopiesTheLinkAndEveryRoadOutClosesIt) {
    const auto opener = folder_ / "opener";
    const auto opened = folder_ / "opened";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string() << ".part' && mv '"
                          << opened.string() << ".part' '" << opened.string() << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
    phoneEnvironment_["ZORVIK_OPEN_COMMAND"] = opener.string();
    monitor_ = startWindowedPhone({}, "monitor");
    const auto window = windowOf(*monitor_);
    ASSERT_FALSE(window.empty()) << outputs();
    ASSERT_TRUE(pastTutorial(*monitor_, "monitor", window));
    ASSERT_EQ(command(*monitor_, "monitor", "cameras"), "done") << outputs();
    const auto openSheet = [&]() -> std::optional<nlohmann::json> {
        const auto share = waitForControl(*monitor_, "monitor", "image", "share_icon");
        if (!share || !click(window, centreOf(*share))) return std::nullopt;
        return waitForControl(*monitor_, "monitor", "title", "Copy");
    };

    const auto copy = openSheet();
    ASSERT_TRUE(copy) << controls(*monitor_, "monitor").dump(1) << outputs();
    ASSERT_TRUE(click(window, centreOf(*copy)));
    std::optional<std::string> pasted;
    loop().runUntil(
        [&] {
            pasted = x_.run({"xclip", "-selection", "clipboard", "-out"}, 5);
            return pasted == "https://apps.apple.com/app/zorvik/id1571200913";
        },
        kWait);
    EXPECT_EQ(pasted, "https://apps.apple.com/app/zorvik/id1571200913") << x_.lastFailure();
    EXPECT_TRUE(waitForNoControl(*monitor_, "monitor", "title", "Copy")) << "the sheet goes after copying";

    ASSERT_TRUE(openSheet()) << controls(*monitor_, "monitor").dump(1);
    const auto open = waitForControl(*monitor_, "monitor", "title", "Open");
    ASSERT_TRUE(open) << controls(*monitor_, "monitor").dump(1);
    ASSERT_TRUE(click(window, centreOf(*open)));
    ASSERT_TRUE(loop().runUntil([&] { return fs::exists(opened); }, kWait)) << outputs();
    EXPECT_EQ(contentsOf(opened), "https://apps.apple.com/app/zorvik/id1571200913");
    EXPECT_TRUE(waitForNoControl(*monitor_, "monitor", "title", "Open")) << "the sheet goes once the link is open";

    struct Road {
        const char* name;
        std::function<bool(const nlohmann::json& cancel)> take;
    };
    const Road roads[] = {
        {"Escape", [&](const nlohmann::json&) {
             return x_.run({"xdotool", "windowfocus", "--sync", window, "key", "Escape"}).has_value();
         }},
        {"a click above the sheet", [&](const nlohmann::json&) { return click(window, {195, 120}); }},
        {"a drag of the sheet down", [&](const nlohmann::json& cancel) {
             const auto [x, y] = centreOf(cancel);
             return drag(window, {x, y - 80}, {x, y + 60});
         }},
        {"Cancel", [&](const nlohmann::json& cancel) { return click(window, centreOf(cancel)); }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        ASSERT_TRUE(openSheet()) << controls(*monitor_, "monitor").dump(1);
        const auto cancel = waitForControl(*monitor_, "monitor", "title", "Cancel");
        ASSERT_TRUE(cancel);
        ASSERT_TRUE(road.take(*cancel)) << x_.lastFailure();
        EXPECT_TRUE(waitForNoControl(*monitor_, "monitor", "title", "Cancel")) << controls(*monitor_, "monitor").dump(1);
    }
}

// Both phones in windows on a desktop with a window manager. With the monitor's window focused
// the camera keeps filming and the monitor's window keeps showing new pictures; the camera's
// window minimised sends the camera to the background (journal "bg", its state bg 1) where its
// sound still reaches the server; restored, it comes back ("fg") with pictures. The monitor's
// window minimised stops its video; restored, its pictures come again.
TEST_F(WindowEndToEndTest, OnADesktopTheFocusMovesFreelyAndAMinimisedPhoneGoesToTheBackground) {
    phoneEnvironment_["ZORVIK_CAMERA"] = kMovingCamera;
    const auto [code, cameraWindow, monitorWindow] = bothPhonesInWindows();
    ASSERT_FALSE(cameraWindow.empty() || monitorWindow.empty()) << outputs();
    ASSERT_TRUE(monitorShows(*monitor_, [](const MonitorStatus& s) { return s.frames > 0 && s.live; }, kWait, status_))
        << outputs();
    ASSERT_TRUE(sideBySide(cameraWindow, monitorWindow)) << x_.lastFailure();
    ASSERT_TRUE(pastTutorial(*monitor_, "monitor", monitorWindow));
    const auto picture = waitForControl(*monitor_, "monitor", "type", "PlayerPictureView");
    ASSERT_TRUE(picture) << controls(*monitor_, "monitor").dump(1);

    ASSERT_TRUE(x_.run({"xdotool", "windowactivate", "--sync", monitorWindow})) << x_.lastFailure();
    // Ten reads over about four seconds: each shows a picture the one before did not.
    EXPECT_EQ(newPicturesIn(monitorWindow, picture->at("frame"), 10, 0.4), 10) << outputs();
    const auto events = journal("camera");
    EXPECT_EQ(std::count(events.begin(), events.end(), "bg"), 0);

    ASSERT_TRUE(x_.run({"xdotool", "windowminimize", "--sync", cameraWindow})) << x_.lastFailure();
    ASSERT_TRUE(journalHas("camera", "bg")) << outputs();
    std::optional<std::string> state;
    loop().runUntil(
        [&] {
            state = broker_.retainedMessage("cam/" + code + "/state");
            return state && state->find("\"bg\":1") != std::string::npos;
        },
        kWait);
    EXPECT_NE(state.value_or("").find("\"bg\":1"), std::string::npos) << state.value_or("no state");
    const auto background = MediaProbe::packets(streamUrl(code), 3, 30);
    EXPECT_GT(packetsOf(background, "audio"), 0) << outputs();

    ASSERT_TRUE(x_.run({"xdotool", "windowactivate", "--sync", cameraWindow})) << x_.lastFailure();
    ASSERT_TRUE(journalHas("camera", "fg")) << outputs();
    int pictures = 0;
    loop().runUntil(
        [&] {
            pictures = packetsOf(MediaProbe::packets(streamUrl(code), 2, 30), "video");
            return pictures > 0;
        },
        kWait);
    EXPECT_GT(pictures, 0) << outputs();
    EXPECT_TRUE(picturesComeAgainIn(monitorWindow, picture->at("frame"))) << outputs();

    // The monitor minimised stops its video, and restored plays it again.
    ASSERT_TRUE(x_.run({"xdotool", "windowminimize", "--sync", monitorWindow})) << x_.lastFailure();
    EXPECT_TRUE(journalHas("monitor", "mon_bg_stop")) << outputs();
    ASSERT_TRUE(x_.run({"xdotool", "windowactivate", "--sync", monitorWindow})) << x_.lastFailure();
    EXPECT_TRUE(journalHas("monitor", "mon_fg_start")) << outputs();
    EXPECT_TRUE(picturesComeAgainIn(monitorWindow, picture->at("frame"))) << outputs();
}

// Both phones opened in windows one after the other, as a person opens them on a desktop with a
// window manager: the second opens beside the first, none covering the other. The camera's window
// sent to another workspace, where the person does not look, keeps filming: its pictures keep
// reaching the server and the monitor's window keeps showing new ones. The monitor's window sent
// there too keeps playing: the server keeps sending it the stream.
TEST_F(WindowEndToEndTest, EachPhoneOpensInAPlaceOfItsOwnAndKeepsItsWorkOnAnotherWorkspace) {
    phoneEnvironment_["ZORVIK_CAMERA"] = kMovingCamera;
    const auto [code, cameraWindow, monitorWindow] = bothPhonesInWindows();
    ASSERT_FALSE(cameraWindow.empty() || monitorWindow.empty()) << outputs();
    ASSERT_TRUE(loop().runUntil([&] { return visible(cameraWindow) && visible(monitorWindow); }, kWait)) << outputs();
    const auto cameraArea = areaOf(cameraWindow);
    const auto monitorArea = areaOf(monitorWindow);
    ASSERT_TRUE(cameraArea && monitorArea) << x_.lastFailure();
    EXPECT_FALSE(overlap(*cameraArea, *monitorArea))
        << "camera at " << cameraArea->x << "," << cameraArea->y << " " << cameraArea->width << "x" << cameraArea->height
        << ", monitor at " << monitorArea->x << "," << monitorArea->y << " " << monitorArea->width << "x"
        << monitorArea->height;
    ASSERT_TRUE(monitorShows(*monitor_, [](const MonitorStatus& s) { return s.frames > 0 && s.live; }, kWait, status_))
        << outputs();
    ASSERT_TRUE(pastTutorial(*monitor_, "monitor", monitorWindow));
    const auto picture = waitForControl(*monitor_, "monitor", "type", "PlayerPictureView");
    ASSERT_TRUE(picture) << controls(*monitor_, "monitor").dump(1);

    ASSERT_TRUE(toAnotherWorkspace(cameraWindow)) << x_.lastFailure() << outputs();
    // Three seconds of the stream: at least five pictures a second.
    EXPECT_GE(packetsOf(MediaProbe::packets(streamUrl(code), 3, 30), "video"), 15) << outputs();
    // Ten reads over about four seconds: nearly each shows a picture the one before did not.
    EXPECT_GE(newPicturesIn(monitorWindow, picture->at("frame"), 10, 0.4), 8) << outputs();

    ASSERT_TRUE(toAnotherWorkspace(monitorWindow)) << x_.lastFailure() << outputs();
    // Six reads over about three seconds: the monitor is played to at each.
    for (int read = 0; read < 6; ++read) {
        loop().runFor(0.5);
        EXPECT_EQ(playersOf(code), 1) << "read " << read << "\n" << outputs();
    }
    const auto cameraEvents = journal("camera");
    EXPECT_EQ(std::count(cameraEvents.begin(), cameraEvents.end(), "bg"), 0);
}

// With a window manager, the first click into a window that does not have the focus acts; a
// window resized to another shape shows the screen whole between bars, and a click on a control
// where it is drawn reaches it.
TEST_F(WindowEndToEndTest, TheFirstClickIntoAnUnfocusedWindowActsAndAResizedWindowKeepsItsShape) {
    const auto [code, cameraWindow, window] = bothPhonesInWindows();
    ASSERT_FALSE(cameraWindow.empty() || window.empty()) << outputs();
    ASSERT_TRUE(monitorShows(*monitor_, [](const MonitorStatus& s) { return s.frames > 0 && s.live; }, kWait, status_))
        << outputs();
    ASSERT_TRUE(sideBySide(cameraWindow, window)) << x_.lastFailure();
    ASSERT_TRUE(pastTutorial(*monitor_, "monitor", window));
    const auto night = waitForControl(*monitor_, "monitor", "image", "night_mode");
    ASSERT_TRUE(night) << controls(*monitor_, "monitor").dump(1);

    ASSERT_TRUE(x_.run({"xdotool", "windowactivate", "--sync", cameraWindow})) << x_.lastFailure();
    service_->clearRequests();
    ASSERT_TRUE(click(window, centreOf(*night)));
    EXPECT_TRUE(loop().runUntil([&] { return !service_->requestsTo("/api/send_nightMode.php").empty(); }, kWait))
        << "the first click was lost\n" << outputs();

    // Twice as wide as the screen's shape, as tall as before: the screen at its own scale, centred.
    const auto before = windowPicture(window, "narrow");
    ASSERT_TRUE(before);
    const int height = before->pixelHeight();
    const int width = 3 * before->pixelWidth();
    ASSERT_TRUE(x_.run({"xdotool", "windowmove", "--sync", window, "0", "0"})) << x_.lastFailure();
    ASSERT_TRUE(x_.run({"xdotool", "windowsize", "--sync", window, std::to_string(width), std::to_string(height)}))
        << x_.lastFailure();
    std::shared_ptr<ui::Image> wide;
    loop().runUntil(
        [&] {
            wide = windowPicture(window, "wide");
            return wide && wide->pixelWidth() == width;
        },
        kWait);
    ASSERT_TRUE(wide && wide->pixelWidth() == width);
    const int bar = before->pixelWidth();  // the screen fills the middle third
    // Black bars beside the screen, whose top row is drawn as before, a bar to the right.
    for (const int x : {5, bar / 2, bar - 3, 2 * bar + 3, width - 5}) {
        const auto pixel = wide->pixelAt(x, height / 2);
        EXPECT_LT(pixel.r + pixel.g + pixel.b, 0.05) << "no bar at " << x;
    }
    int differing = 0;
    for (int x = 0; x < bar; ++x) differing += largestDifferenceAt(*before, x, 2, *wide, bar + x, 2) > 8;
    EXPECT_EQ(differing, 0);

    // The back control where it is drawn now: the live screen goes.
    const auto back = waitForControl(*monitor_, "monitor", "image", "back");
    ASSERT_TRUE(back) << controls(*monitor_, "monitor").dump(1);
    const auto [backX, backY] = centreOf(*back);
    ASSERT_TRUE(click(window, {bar + backX, backY}));
    EXPECT_TRUE(loop().runUntil(
        [&] {
            const auto offered = controls(*monitor_, "monitor");
            return !offered.empty() && std::none_of(offered.begin(), offered.end(), [](const nlohmann::json& control) {
                return control.value("type", "") == "PlayerPictureView";
            });
        },
        kWait))
        << controls(*monitor_, "monitor").dump(1);
}

// A new user's e-mail account, made in the window as a person makes it: from the menu to the
// sign-up screen, a click into each field and its text typed on the keyboard, a click on the
// "I accept" switch (drawn flipped), a click on Sign Up: the service holds the account.
TEST_F(WindowEndToEndTest, AnEmailAccountIsMadeByClicksAndTypedKeys) {
    ASSERT_TRUE(x_.startWindowManager()) << x_.log();
    seedDefaults("monitor", {{"firstStart", "NO"}, {"isNoNeedToShowSkipButtonInLogin", true}});
    monitor_ = startWindowedPhone({}, "monitor");
    const auto window = windowOf(*monitor_);
    ASSERT_FALSE(window.empty()) << outputs();
    ASSERT_EQ(command(*monitor_, "monitor", "menu"), "done") << outputs();
    ASSERT_EQ(command(*monitor_, "monitor", "sign-in"), "done") << outputs();
    ASSERT_EQ(command(*monitor_, "monitor", "sign-up"), "done") << outputs();

    const auto signUp = waitForControl(*monitor_, "monitor", "title", "Sign Up");
    ASSERT_TRUE(signUp) << controls(*monitor_, "monitor").dump(1);
    // The e-mail, password and confirmation fields, top to bottom.
    std::vector<nlohmann::json> fields;
    for (const auto& control : controls(*monitor_, "monitor")) {
        if (control.value("type", "").find("TextField") != std::string::npos) fields.push_back(control);
    }
    std::sort(fields.begin(), fields.end(),
              [](const nlohmann::json& a, const nlohmann::json& b) { return a.at("frame")[1] < b.at("frame")[1]; });
    ASSERT_EQ(fields.size(), 3u) << controls(*monitor_, "monitor").dump(1);
    const std::string email = "new.person@example.com";
    const std::string typed[] = {email, "secret-42", "secret-42"};
    for (size_t field = 0; field < fields.size(); ++field) {
        ASSERT_TRUE(click(window, centreOf(fields[field]))) << x_.lastFailure();
        ASSERT_TRUE(x_.run({"xdotool", "windowfocus", "--sync", window}));
        ASSERT_TRUE(x_.run({"xdotool", "type", "--delay", "20", typed[field]})) << x_.lastFailure();
    }
    EXPECT_TRUE(waitForControl(*monitor_, "monitor", "text", email)) << controls(*monitor_, "monitor").dump(1);

    const auto accept = waitForControl(*monitor_, "monitor", "type", "ui::Switch");
    ASSERT_TRUE(accept) << controls(*monitor_, "monitor").dump(1);
    const auto off = pixelsIn(window, accept->at("frame"));
    ASSERT_TRUE(click(window, centreOf(*accept))) << x_.lastFailure();
    EXPECT_TRUE(loop().runUntil([&] { return pixelsIn(window, accept->at("frame")) != off; }, kWait))
        << "the switch is drawn as it was";

    ASSERT_TRUE(click(window, centreOf(*signUp))) << x_.lastFailure();
    EXPECT_TRUE(loop().runUntil([&] { return service_->store().account(email).has_value(); }, kWait))
        << outputs();
}

// On the monitor's settings screen a click on the "Motion detection" switch (drawn flipped) turns
// motion detection on at the camera: the service is told, the camera stores it and, filming a
// moving picture, sends its motion alert.
TEST_F(WindowEndToEndTest, AClickOnTheMonitorsMotionSwitchTurnsDetectionOnAtTheCamera) {
    ASSERT_TRUE(x_.startWindowManager()) << x_.log();
    phoneEnvironment_["ZORVIK_CAMERA"] = kMovingCamera;
    camera_ = startPhone({"camera"}, "camera");
    const auto code = launchedCode(*camera_, kWait);
    ASSERT_FALSE(code.empty()) << outputs();
    monitor_ = startWindowedPhone({"monitor", code}, "monitor");
    const auto window = windowOf(*monitor_);
    ASSERT_FALSE(window.empty()) << outputs();
    ASSERT_TRUE(pastTutorial(*monitor_, "monitor", window));
    ASSERT_EQ(command(*monitor_, "monitor", "settings motion"), "done") << outputs();

    // The detection switch: the recording switch under it stays disabled while detection is off.
    const auto detection = waitForControl(*monitor_, "monitor", "type", "ui::Switch");
    ASSERT_TRUE(detection) << controls(*monitor_, "monitor").dump(1);
    EXPECT_TRUE(service_->store().events(code).empty());
    const auto off = pixelsIn(window, detection->at("frame"));
    service_->clearRequests();
    ASSERT_TRUE(click(window, centreOf(*detection))) << x_.lastFailure();

    ASSERT_TRUE(loop().runUntil([&] { return !service_->requestsTo("/api/send_videomotion.php").empty(); }, kWait))
        << outputs();
    const auto sent = service_->requestsTo("/api/send_videomotion.php").front().query;
    EXPECT_EQ(sent.at("code"), code);
    EXPECT_EQ(sent.at("enabled"), "1");
    EXPECT_TRUE(loop().runUntil([&] { return pixelsIn(window, detection->at("frame")) != off; }, kWait))
        << "the switch is drawn as it was";

    const auto cameraDefaults = folder_ / "camera" / "Library" / "Preferences" / "zorvik.defaults.json";
    EXPECT_TRUE(loop().runUntil(
        [&] {
            const auto stored = nlohmann::json::parse(contentsOf(cameraDefaults), nullptr, false);
            return stored.is_object() && stored.value("videoMotionEnabled", false);
        },
        kWait))
        << contentsOf(cameraDefaults);
    EXPECT_TRUE(loop().runUntil([&] { return !service_->store().events(code).empty(); }, kWait))
        << "no motion alert from the camera\n" << outputs();
}

}  // namespace
