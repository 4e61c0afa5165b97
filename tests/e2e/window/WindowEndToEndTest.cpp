// The phones in desktop windows on a private X server (Xvfb), at one pixel a point, driven as a
// person drives them: the pointer and the keys through XTEST (xdotool), the window's picture read
// back from the server (ImageMagick's import), its close request sent as the window manager would
// (a WM_DELETE_WINDOW client message). Where a control is, the phone says itself (the "controls"
// command, which lists what a finger at a place would land on); the click goes through the
// window's own hit-testing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "standin/Store.h"
#include "tests/e2e/MonitorStatusLine.h"
#include "tests/e2e/PhonesFixture.h"
#include "tests/support/XvfbServer.h"

namespace {

namespace fs = std::filesystem;

constexpr double kWait = 45;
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
    EXPECT_NE(monitor_->output().find("zorvik: window closed; terminating"), std::string::npos);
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

}  // namespace
