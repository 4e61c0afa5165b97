// What a person sees of a phone in a desktop window, measured from outside the process on a
// private X server (Xvfb) with the bench's servers on loopback (stand-in service, mosquitto over
// TLS, nginx-rtmp) and a `zorvik camera` filming a moving picture (a ball over blue, 1280x720 at
// 30 fps) on the other cores, asked for HD as the monitor's HD press asks, so that every player
// decodes the 720p stream a person watches (checked with ffprobe before each side is measured:
// 1280x720, 27 pictures a second or more, pictures that move):
//  1. the live monitor (`zorvik monitor CODE`) in a window at scale 1, beside the same monitor
//     headless and beside ffplay in a window of the same size on the same stream, each alone on
//     the measured cores with the X server: the pictures that reached the X server (the window's
//     pixels read back, a new picture each time they change), the processor of the player and of
//     the X server, and the player's memory;
//  2. the time from a click on the live monitor's sound button (XTEST) to the button's pixels
//     changing on the X server, median and 95th percentile;
//  3. the idle home screen in a window beside headless: the window's draws while nothing changes
//     (the X server's damage reports), processor and memory.
// `ratio` lines sum the runs up.
//   window_bench [--seconds S] [--warmup S] [--runs N] [--clicks N] [--idle S] [--cores LIST] [--zorvik PATH]
// Before Xlib, whose macros (Success, Status) would break it.
#include <httplib.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "bench/BenchArguments.h"
#include "bench/PhoneEnvironment.h"
#include "bench/PhoneServers.h"
#include "bench/ProcessCpu.h"
#include "bench/RunRatios.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ResidentMemory.h"
#include "tests/support/XvfbServer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr double kStartWait = 60;
constexpr const char* kMovingCamera =
    "pipeline:videotestsrc is-live=true pattern=ball background-color=0xff0000ff ! "
    "video/x-raw,width=1280,height=720,framerate=30/1";
constexpr const char* kFfplayTitle = "window-bench-ffplay";
// The camera leaves HD this long after it was switched on (StreamVC's kHdOffDelay).
constexpr double kHdOffDelay = 300;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double percentile(std::vector<double> values, double part) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(part * static_cast<double>(values.size())))];
}

// Processor shares of one core of each process over `seconds` (on the main loop's real clock).
std::vector<double> coreShares(const std::vector<pid_t>& processes, double seconds) {
    std::vector<double> before;
    for (const pid_t pid : processes) before.push_back(processCpuSeconds(pid));
    const auto start = Clock::now();
    base::RunLoop::main().runFor(seconds);
    const double elapsed = secondsSince(start);
    std::vector<double> shares;
    for (size_t index = 0; index < processes.size(); ++index) {
        shares.push_back((processCpuSeconds(processes[index]) - before[index]) / elapsed);
    }
    return shares;
}

std::string cpuList(const cpu_set_t& set) {
    std::string list;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) list += (list.empty() ? "" : ",") + std::to_string(cpu);
    }
    return list;
}

// The camera's stream as ffprobe reads a few seconds of it, a picture at a time.
struct StreamLook {
    int width = 0;
    int height = 0;
    double picturesPerSecond = 0;
    double kbitPerSecond = 0;
    // Median size of the predicted pictures: a still picture costs a few dozen bytes each.
    double changeBytes = 0;

    bool isMoving720p30() const {
        return width == 1280 && height == 720 && picturesPerSecond >= 27 && changeBytes >= 200;
    }
    std::string text() const {
        char line[160];
        std::snprintf(line, sizeof line, "%dx%d at %.1f pictures/s, %.0f kbit/s, %.0f bytes a predicted picture", width,
                      height, picturesPerSecond, kbitPerSecond, changeBytes);
        return line;
    }
};

std::optional<StreamLook> lookAt(const std::string& stream) {
    const std::string command = "timeout 20 ffprobe -v error -rw_timeout 5000000 -read_intervals %+4 -select_streams v:0 "
                                "-show_entries frame=width,height,pkt_size,pict_type,best_effort_timestamp_time -of json '" +
                                stream + "'";
    FILE* probe = popen(command.c_str(), "r");
    if (!probe) return std::nullopt;
    std::string output;
    char chunk[4096];
    for (size_t read; (read = std::fread(chunk, 1, sizeof chunk, probe)) > 0;) output.append(chunk, read);
    pclose(probe);
    const auto parsed = nlohmann::json::parse(output, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("frames") || parsed["frames"].size() < 2) return std::nullopt;
    const auto& frames = parsed["frames"];
    auto number = [](const nlohmann::json& frame, const char* key) {
        return frame.contains(key) ? std::stod(frame[key].get<std::string>()) : 0.0;
    };
    StreamLook look;
    look.width = frames.back().value("width", 0);
    look.height = frames.back().value("height", 0);
    const double span = number(frames.back(), "best_effort_timestamp_time") - number(frames.front(), "best_effort_timestamp_time");
    double bytes = 0;
    std::vector<double> predicted;
    for (const auto& frame : frames) {
        bytes += number(frame, "pkt_size");
        if (frame.value("pict_type", "") == "P") predicted.push_back(number(frame, "pkt_size"));
    }
    if (span > 0) {
        look.picturesPerSecond = double(frames.size() - 1) / span;
        look.kbitPerSecond = bytes * 8 / span / 1000;
    }
    look.changeBytes = percentile(predicted, 0.5);
    return look;
}

// The camera kept in HD through the service, as the monitor's HD press asks it, and switched off
// and on again before it would leave HD by itself within a side about to be measured.
class HdCamera {
public:
    HdCamera(int servicePort, std::string code, std::string stream)
        : service_("127.0.0.1", servicePort), code_(std::move(code)), stream_(std::move(stream)) {}

    // The stream once it is a moving 720p30 picture that stays HD for `seconds`; none when it did
    // not become one within a minute.
    std::optional<StreamLook> readyFor(double seconds) {
        if (askedAt_ && secondsSince(*askedAt_) + seconds > kHdOffDelay - 10) {
            ask(false);
            base::RunLoop::main().runUntil([&] { auto look = lookAt(stream_); return look && look->width != 1280; }, 60);
        }
        std::optional<StreamLook> look;
        const auto start = Clock::now();
        while (secondsSince(start) < 60) {
            look = lookAt(stream_);
            if (look && look->isMoving720p30()) return look;
            if (!askedAt_) ask(true);
            base::RunLoop::main().runFor(2);
        }
        std::printf("the camera's stream is not a moving 720p30 picture: %s\n", look ? look->text().c_str() : "unreadable");
        return std::nullopt;
    }

private:
    void ask(bool on) {
        service_.Get("/api/send_hd.php?code=" + code_ + "&enabled=" + (on ? "1" : "0"));
        if (on) {
            askedAt_ = Clock::now();
        } else {
            askedAt_.reset();
        }
    }

    httplib::Client service_;
    const std::string code_;
    const std::string stream_;
    std::optional<Clock::time_point> askedAt_;
};

// The X side: windows found by name, their pixels read back, clicks through XTEST, damage counted.
class XView {
public:
    explicit XView(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
        // A window that goes while it is read is no reason to stop.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XView() {
        if (display_) XCloseDisplay(display_);
    }
    bool isOpen() const { return display_ != nullptr; }

    // The top-level window whose name holds `name`, once there is one.
    Window findByName(const std::string& name, double seconds) {
        Window found = 0;
        base::RunLoop::main().runUntil([&] { return (found = search(DefaultRootWindow(display_), name)) != 0; }, seconds);
        return found;
    }

    std::pair<int, int> size(Window window) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, window, &attributes);
        return {attributes.width, attributes.height};
    }

    // A hash of the window's pixels in the rectangle (the whole window when empty); none when it cannot be read.
    std::optional<size_t> pixels(Window window, int x = 0, int y = 0, int width = 0, int height = 0) {
        if (width == 0) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
            width = attributes.width;
            height = attributes.height;
        }
        XImage* image = XGetImage(display_, window, x, y, width, height, AllPlanes, ZPixmap);
        if (!image) return std::nullopt;
        size_t hash = 1469598103934665603ull;
        for (int row = 0; row < height; ++row) {
            const auto* line = reinterpret_cast<const uint8_t*>(image->data + size_t(row) * image->bytes_per_line);
            for (int byte = 0; byte < width * 4; ++byte) hash = (hash ^ line[byte]) * 1099511628211ull;
        }
        XDestroyImage(image);
        return hash;
    }

    // New pictures a second on the window: reads of its pixels as fast as they come, counting changes.
    double picturesPerSecond(Window window, double seconds) {
        int changes = 0;
        auto last = pixels(window);
        const auto start = Clock::now();
        while (secondsSince(start) < seconds) {
            const auto now = pixels(window);
            if (now && last && *now != *last) ++changes;
            last = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return changes / seconds;
    }

    void click(Window window, int x, int y) {
        Window child = 0;
        int rootX = 0, rootY = 0;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XFlush(display_);
    }

    // The window's damage reports (each an upload of changed pixels) over `seconds`.
    int damageReports(Window window, double seconds) {
        int eventBase = 0, errorBase = 0;
        if (!XDamageQueryExtension(display_, &eventBase, &errorBase)) return -1;
        const Damage damage = XDamageCreate(display_, window, XDamageReportRawRectangles);
        XSync(display_, False);
        // The server reports the whole window once as the damage object is made: not a draw.
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
        }
        int reports = 0;
        const auto start = Clock::now();
        while (secondsSince(start) < seconds) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == eventBase + XDamageNotify) ++reports;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XDamageDestroy(display_, damage);
        return reports;
    }

private:
    Window search(Window parent, const std::string& name) {
        Window root = 0, up = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, parent, &root, &up, &children, &count)) return 0;
        Window found = 0;
        for (unsigned index = 0; index < count && !found; ++index) {
            char* title = nullptr;
            if (XFetchName(display_, children[index], &title) && title) {
                if (std::strstr(title, name.c_str())) found = children[index];
                XFree(title);
            }
            if (!found) found = search(children[index], name);
        }
        if (children) XFree(children);
        return found;
    }

    Display* display_;
};

// A phone's control whose image name starts with `image`, as its "controls" command lists it: x,
// y, width, height in points; the
// images it offered instead in `offered`.
std::optional<std::array<int, 4>> controlFrame(const fs::path& commands, const fs::path& listing, const std::string& image,
                                               std::string& offered) {
    std::optional<std::array<int, 4>> frame;
    base::RunLoop::main().runUntil(
        [&] {
            fs::remove(listing);
            std::ofstream(commands, std::ios::app) << "controls " << listing.string() << "\n";
            if (!base::RunLoop::main().runUntil([&] { return fs::exists(listing) && fs::file_size(listing) > 0; }, 5)) {
                return false;
            }
            base::RunLoop::main().runFor(0.1);
            std::ifstream file(listing);
            const auto controls = nlohmann::json::parse(file, nullptr, false);
            if (!controls.is_array()) return false;
            offered.clear();
            for (const auto& control : controls) {
                offered += " " + control.value("image", control.value("title", control.value("type", "")));
                if (!control.value("image", "").starts_with(image)) continue;
                const auto& f = control.at("frame");
                frame = {int(f[0].get<double>()), int(f[1].get<double>()), int(f[2].get<double>()), int(f[3].get<double>())};
            }
            return frame.has_value();
        },
        kStartWait);
    return frame;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    double warmup = 8;
    int runs = 3;
    int clicks = 20;
    double idle = 20;
    std::string cores = "0,1";
    std::string zorvik = ZORVIK_EXECUTABLE;
    BenchArguments arguments("window_bench: what a person sees of a phone in a desktop window, beside ffplay and headless");
    arguments.option("--seconds", seconds, "length of each measured window")
        .option("--warmup", warmup, "seconds after a player's start before it counts")
        .option("--runs", runs, "runs of each side")
        .option("--clicks", clicks, "clicks timed on the live monitor in each run")
        .option("--idle", idle, "seconds the idle home screen's draws are counted")
        .option("--cores", cores, "the cores the players and the X server run on (a list such as 0,1)")
        .option("--zorvik", zorvik, "the zorvik executable measured (another build's, to compare)");
    if (auto exit = arguments.parse(argc, argv)) return *exit;
    // Each figure as it comes, also into a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    signal(SIGPIPE, SIG_IGN);
    auto& loop = base::RunLoop::main();

    cpu_set_t all;
    sched_getaffinity(0, sizeof all, &all);
    cpu_set_t measured;
    CPU_ZERO(&measured);
    std::stringstream list(cores);
    for (std::string cpu; std::getline(list, cpu, ',');) CPU_SET(std::stoi(cpu), &measured);
    cpu_set_t others;
    CPU_XOR(&others, &all, &measured);
    if (CPU_COUNT(&others) == 0) others = all;

    // The X server on the measured cores (it inherits this process's), the rest elsewhere.
    sched_setaffinity(0, sizeof measured, &measured);
    XvfbServer x;
    const bool started = x.start();
    sched_setaffinity(0, sizeof others, &others);
    if (!started) return std::cerr << "Xvfb did not start\n" << x.log(), 1;
    XView view(x.display());
    if (!view.isOpen()) return std::cerr << "cannot open " << x.display() << "\n", 1;

    PhoneServers servers;
    if (!servers.start()) return 1;
    auto& service = *servers.service;
    const auto folder = fs::path(base::Paths::temporary()) / "window-bench";
    fs::remove_all(folder);
    fs::create_directories(folder);

    const auto pinned = [](const cpu_set_t& set, std::vector<std::string> command) {
        command.insert(command.begin(), {"taskset", "-c", cpuList(set)});
        return command;
    };
    auto launch = [&](std::vector<std::string> arguments, const std::string& phone, bool windowed) {
        // A phone past its first start: no guide, sign-in or reminder covers the screen measured.
        const auto preferences = folder / phone / "Library" / "Preferences";
        fs::create_directories(preferences);
        std::ofstream(preferences / "zorvik.defaults.json") << R"({"firstStart":"NO","isNoNeedToShowSkipButtonInLogin":true})";
        std::ofstream(preferences / "zorvik.push.json") << R"({"permission":"authorized"})";
        auto environment = phoneEnvironment(service, servers.broker);
        environment["ZORVIK_CAMERA"] = kMovingCamera;
        if (windowed) {
            environment["DISPLAY"] = x.display();
            const auto commands = folder / (phone + "-commands.txt");
            std::ofstream(commands, std::ios::trunc);
            arguments.insert(arguments.end(), {"--scale", "1", "--commands", commands.string()});
        } else {
            arguments.push_back("--headless");
        }
        arguments.insert(arguments.begin(), zorvik);
        arguments.insert(arguments.end(), {"--data-dir", (folder / phone).string()});
        return std::make_unique<ChildProcess>(pinned(phone == "camera" ? others : measured, arguments), environment,
                                              folder / (phone + (windowed ? "-window" : "") + ".log"));
    };
    auto camera = launch({"camera"}, "camera", false);
    if (!loop.runUntil([&] { return !servers.firstCode().empty(); }, kStartWait)) {
        return std::cerr << "the camera made no code\n" << camera->output(), 1;
    }
    const std::string code = servers.firstCode();
    const std::string stream = "rtmp://127.0.0.1:" + std::to_string(servers.rtmp->rtmpPort()) + "/live/" + code;
    std::printf("the machine is shared: figures move with its load; players and X on cores %s, the rest on %s\n",
                cpuList(measured).c_str(), cpuList(others).c_str());
    HdCamera hd(service.port(), code, stream);
    // Each side begins on the checked stream, which stays HD to its end.
    const double sideSeconds = kStartWait / 4 + warmup + 2 * seconds + clicks * 0.5;
    auto checkedStream = [&](int run, const char* side) {
        const auto look = hd.readyFor(sideSeconds);
        if (look) std::printf("run %d %s: the stream %s\n", run, side, look->text().c_str());
        return look;
    };

    RunRatios ratios;
    std::vector<double> clickDelays;
    int lostClicks = 0;
    for (int run = 1; run <= runs; ++run) {
        struct Side {
            double pictures = 0;
            double player = 0;
            double server = 0;
            double memory = 0;
        };
        auto measure = [&](ChildProcess& player, Window window) {
            Side side;
            loop.runFor(warmup);
            const auto shares = coreShares({player.pid(), x.pid()}, seconds);
            side.player = shares[0];
            side.server = shares[1];
            side.memory = residentMiB(player.pid());
            if (window) side.pictures = view.picturesPerSecond(window, seconds);
            return side;
        };
        auto print = [&](const char* name, const Side& side) {
            std::printf("run %d %s: %.1f pictures/s shown, processor %.1f %% + X %.1f %% = %.1f %% of a core, %.0f MiB\n", run,
                        name, side.pictures, side.player * 100, side.server * 100, (side.player + side.server) * 100,
                        side.memory);
        };

        const auto look = checkedStream(run, "monitor window");
        if (!look) continue;
        const std::string size = " (" + std::to_string(look->width) + "x" + std::to_string(look->height) + " stream)";
        auto monitor = launch({"monitor", code}, "monitor", true);
        const Window ours = view.findByName("Zorvik monitor", kStartWait);
        const auto [oursWide, oursHigh] = view.size(ours);
        // Clicks on the sound button while the screen shows its controls (they hide after a while
        // without a touch), each timed to the button's pixels changing on the X server.
        std::string offered;
        if (const auto button = controlFrame(folder / "monitor-commands.txt", folder / "controls.json", "speaker", offered)) {
            const auto [left, top, width, height] = *button;
            if (run == 1) std::printf("the sound button at %d,%d %dx%d\n", left, top, width, height);
            for (int click = 0; click < clicks; ++click) {
                const auto before = view.pixels(ours, left, top, width, height);
                const auto start = Clock::now();
                view.click(ours, left + width / 2, top + height / 2);
                bool changed = false;
                while (!changed && secondsSince(start) < 1) {
                    const auto now = view.pixels(ours, left, top, width, height);
                    changed = now && before && *now != *before;
                }
                if (changed) {
                    clickDelays.push_back(secondsSince(start) * 1000);
                } else {
                    ++lostClicks;
                }
                loop.runFor(0.3);
            }
        } else {
            std::printf("run %d: the monitor shows no sound button, only:%s\n", run, offered.c_str());
        }
        const Side window = measure(*monitor, ours);
        print("monitor window", window);
        monitor->stop();

        if (!checkedStream(run, "monitor headless")) continue;
        auto headless = launch({"monitor", code}, "monitor", false);
        const Side alone = measure(*headless, 0);
        print("monitor headless", alone);
        headless->stop();

        if (!checkedStream(run, "ffplay window")) continue;
        sched_setaffinity(0, sizeof measured, &measured);
        ChildProcess ffplay(pinned(measured, {"ffplay", "-loglevel", "error", "-window_title", kFfplayTitle, "-x",
                                              std::to_string(oursWide), "-y", std::to_string(oursHigh), "-fflags", "nobuffer",
                                              "-flags", "low_delay", "-framedrop", stream}),
                            {{"DISPLAY", x.display()}}, folder / "ffplay.log");
        sched_setaffinity(0, sizeof others, &others);
        const Window theirs = view.findByName(kFfplayTitle, kStartWait);
        const Side reference = measure(ffplay, theirs);
        print("ffplay window", reference);
        ffplay.stop();

        ratios.add("monitor pictures shown window/ffplay" + size, quotient(window.pictures, reference.pictures));
        ratios.add("monitor processor with X window/ffplay" + size,
                   quotient(window.player + window.server, reference.player + reference.server));
        ratios.add("monitor memory window/ffplay" + size, quotient(window.memory, reference.memory));
        ratios.add("monitor processor with X window/headless" + size,
                   quotient(window.player + window.server, alone.player + alone.server));

        // The idle home screen.
        auto home = launch({}, "home", true);
        const Window homeWindow = view.findByName("Zorvik", kStartWait);
        loop.runFor(warmup);
        const int draws = view.damageReports(homeWindow, idle);
        const auto homeShares = coreShares({home->pid(), x.pid()}, seconds);
        const double homeMemory = residentMiB(home->pid());
        home->stop();
        auto homeAlone = launch({}, "home", false);
        loop.runFor(warmup);
        const auto aloneShares = coreShares({homeAlone->pid(), x.pid()}, seconds);
        const double aloneMemory = residentMiB(homeAlone->pid());
        homeAlone->stop();
        std::printf("run %d home idle: %d draws in %.0f s; window %.2f %% + X %.2f %%, %.0f MiB; headless %.2f %% + X %.2f %%, %.0f MiB\n",
                    run, draws, idle, homeShares[0] * 100, homeShares[1] * 100, homeMemory, aloneShares[0] * 100,
                    aloneShares[1] * 100, aloneMemory);
        ratios.add("home-idle draws", draws);
        ratios.add("home-idle processor window-headless (% of a core)",
                   (homeShares[0] + homeShares[1] - aloneShares[0] - aloneShares[1]) * 100);
        ratios.add("home-idle memory window/headless", quotient(homeMemory, aloneMemory));
    }
    std::printf("click to redraw on the live monitor: median %.1f ms, p95 %.1f ms over %zu clicks (%d without a change)\n",
                percentile(clickDelays, 0.5), percentile(clickDelays, 0.95), clickDelays.size(), lostClicks);
    ratios.print();
    camera->stop();
    service.stop();
    return 0;
}
