// What a desktop window costs, printed, not judged, on a private X server (Xvfb) with the
// bench's own servers on loopback (stand-in service, mosquitto over TLS, nginx-rtmp):
//  1. the processor time of `zorvik monitor CODE` showing a camera's live 30 fps picture in a
//     window at scale 1, beside the same monitor headless, and of `zorvik` on its idle home screen
//     the same two ways; each pair runs one after the other over equal windows after a warm-up,
//     `ratio` lines sum the runs up (window / headless);
//  2. the time from a click to the redraw: in this process, a window with one button that turns
//     its colour when pressed; a button press sent to the X window, to the window's picture with
//     the new colour put on the screen (the X server's delivery, SDL, hit-testing, the action,
//     drawing and the upload), median and worst of the clicks.
//   window_bench [--seconds S] [--warmup S] [--runs N] [--clicks N]
#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>

#include "bench/BenchArguments.h"
#include "bench/PhoneEnvironment.h"
#include "bench/PhoneServers.h"
#include "bench/ProcessCpu.h"
#include "bench/RunRatios.h"
#include "platform/base/Config.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/desktop/DesktopWindow.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"
#include "standin/StandinServer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MosquittoServer.h"
#include "tests/support/NginxRtmpServer.h"
#include "tests/support/XvfbServer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr double kStartWait = 60;

// The process's share of one core over `seconds` (on the main loop's real clock).
double coreShare(ChildProcess& process, double seconds) {
    const double before = processCpuSeconds(process.pid());
    const auto start = Clock::now();
    base::RunLoop::main().runFor(seconds);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    return (processCpuSeconds(process.pid()) - before) / elapsed;
}

// One click on the X window at a point: the pointer there, then press and release.
void sendClick(Display* display, Window window, int x, int y) {
    // The fields the motion and button events share sit at the same place in each.
    auto pointerEvent = [&](int type) {
        XEvent event{};
        event.xbutton.type = type;
        event.xbutton.display = display;
        event.xbutton.window = window;
        event.xbutton.root = DefaultRootWindow(display);
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.same_screen = True;
        return event;
    };
    XEvent motion = pointerEvent(MotionNotify);
    XSendEvent(display, window, True, PointerMotionMask, &motion);
    for (int type : {ButtonPress, ButtonRelease}) {
        XEvent event = pointerEvent(type);
        event.xbutton.button = Button1;
        event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        XSendEvent(display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
    }
    XFlush(display);
}

double percentile(std::vector<double> values, double part) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(part * static_cast<double>(values.size())))];
}

// Click to redraw, in this process: the button's colour flips at each press.
void measureClickToRedraw(const XvfbServer& x, int clicks) {
    setenv("DISPLAY", x.display().c_str(), 1);
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 390, 844});
    auto button = std::make_shared<ui::Button>(ui::Rect{95, 400, 200, 60});
    button->setBackgroundColor(ui::Color::white());
    bool dark = false;
    button->addAction(ui::ControlEvent::touchDown, [&] {
        dark = !dark;
        button->setBackgroundColor(dark ? ui::Color::black() : ui::Color::white());
    });
    window->addSubview(button);
    window->makeKeyAndVisible();
    std::string error;
    auto desktop = desktop::DesktopWindow::open(window, {.title = "Zorvik click bench", .scale = 1}, &error);
    if (!desktop) {
        std::cerr << "no window: " << error << "\n";
        return;
    }
    auto& loop = base::RunLoop::main();
    loop.runFor(0.5);
    Display* display = XOpenDisplay(x.display().c_str());
    Window target = 0;
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
        if (count > 0) target = children[count - 1];
        if (children) XFree(children);
    }
    std::vector<double> delays;
    for (int click = 0; click < clicks; ++click) {
        const auto shown = desktop->framesShown();
        const auto start = Clock::now();
        sendClick(display, target, 195, 430);
        if (!loop.runUntil([&] { return desktop->framesShown() > shown; }, 5)) continue;
        delays.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        loop.runFor(0.1);
    }
    XCloseDisplay(display);
    std::printf("click to redraw: median %.1f ms, worst %.1f ms over %zu clicks (%d sent)\n", percentile(delays, 0.5),
                delays.empty() ? 0 : *std::max_element(delays.begin(), delays.end()), delays.size(), clicks);
    unsetenv("DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    double warmup = 8;
    int runs = 3;
    int clicks = 30;
    BenchArguments arguments("window_bench: the processor cost of a desktop window and the time from a click to the redraw");
    arguments.option("--seconds", seconds, "length of each measured window")
        .option("--warmup", warmup, "seconds after a phone's start before its window counts")
        .option("--runs", runs, "paired runs of each screen")
        .option("--clicks", clicks, "clicks timed");
    if (auto exit = arguments.parse(argc, argv)) return *exit;
    signal(SIGPIPE, SIG_IGN);
    base::RunLoop::main();

    XvfbServer x;
    if (!x.start()) return std::cerr << "Xvfb did not start\n" << x.log(), 1;
    measureClickToRedraw(x, clicks);

    PhoneServers servers;
    if (!servers.start()) return 1;
    auto& broker = servers.broker;
    auto& service = *servers.service;
    const auto folder = fs::path(base::Paths::temporary()) / "window-bench";
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto& loop = base::RunLoop::main();

    auto launch = [&](std::vector<std::string> arguments, const std::string& phone, bool windowed) {
        auto environment = phoneEnvironment(service, broker);
        if (windowed) {
            environment["DISPLAY"] = x.display();
            arguments.insert(arguments.end(), {"--scale", "1"});
        } else {
            arguments.push_back("--headless");
        }
        arguments.insert(arguments.begin(), ZORVIK_EXECUTABLE);
        arguments.insert(arguments.end(), {"--data-dir", (folder / phone).string()});
        return std::make_unique<ChildProcess>(arguments, environment, folder / (phone + (windowed ? "-window" : "") + ".log"));
    };
    auto camera = launch({"camera"}, "camera", false);
    if (!loop.runUntil([&] { return !servers.firstCode().empty(); }, kStartWait)) {
        return std::cerr << "the camera made no code\n" << camera->output(), 1;
    }
    std::printf("the machine is shared: figures move with its load\n");
    RunRatios ratios;
    for (int run = 0; run < runs; ++run) {
        for (const auto& [name, arguments] : std::vector<std::pair<std::string, std::vector<std::string>>>{
                 {"monitor-live", {"monitor", servers.firstCode()}}, {"home-idle", {}}}) {
            double shares[2] = {0, 0};
            for (bool windowed : {false, true}) {
                auto phone = launch(arguments, name, windowed);
                loop.runFor(warmup);
                shares[windowed] = coreShare(*phone, seconds);
                std::printf("run %d %s %s: %.1f %% of a core\n", run + 1, name.c_str(), windowed ? "window" : "headless",
                            shares[windowed] * 100);
                phone->stop();
            }
            ratios.add(name + " window/headless", shares[0] > 0 ? std::optional<double>(shares[1] / shares[0]) : std::nullopt);
        }
    }
    ratios.print();
    camera->stop();
    service.stop();
    return 0;
}
