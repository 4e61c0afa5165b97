// zorvik: the application. It runs the launch sequence of the application delegate against the
// configured service, opens the camera or the monitor screen when asked, then the main loop until
// SIGINT or SIGTERM (or --seconds), which the application hears as its termination: the
// diagnostics journal ends with "terminate". Every notification the phone shows is told on the
// console ("zorvik: notification shown <id>: <title>: <body>"); --commands runs a person's actions.
// With a display the screen shows in a desktop window whose close request ends it as SIGTERM does.
#include <malloc.h>
#include <cstdlib>
#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "account/VideoInstructionViewController.h"
#include "app/ApplicationHooks.h"
#include "app/CommandLine.h"
#include "app/PhoneCommands.h"
#include "app/StopSignals.h"
#include "app/StoryboardTable.h"
#include "camera/CameraRole.h"
#include "core/AppDelegate.h"
#include "core/AppHooks.h"
#include "monitor/MonitorRole.h"
#include "platform/base/Config.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Values.h"
#include "platform/base/WorkerThreads.h"
#include "platform/desktop/DesktopWindow.h"
#include "platform/media/devices/DeviceList.h"
#include "platform/system/NotificationPresenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"

namespace {

constexpr double kWorkerStopWait = 2;
// Allocations from this size up are mapped on their own (a 540p I420 picture is 0.75 MiB).
constexpr int kOwnMappingBytes = 512 * 1024;

// False when the named configuration file does not exist.
bool configure(const CommandLine& options) {
    auto& config = base::Config::shared();
    if (options.configPath) {
        if (!std::filesystem::is_regular_file(*options.configPath)) return false;
        config.load(*options.configPath);
    }
    if (options.dataDirectory) config.set(base::ConfigKey::kDataRoot, std::filesystem::absolute(*options.dataDirectory).string());
    if (options.cameraDevice) config.set(base::ConfigKey::kCamera, *options.cameraDevice);
    if (options.soundInput) config.set(base::ConfigKey::kSoundInput, *options.soundInput);
    if (options.soundOutput) config.set(base::ConfigKey::kSoundOutput, *options.soundOutput);
    if (options.soundReceiver) config.set(base::ConfigKey::kSoundReceiver, *options.soundReceiver);
    base::DebugLog::setVerbose(options.verbose || base::values::boolValue(config.value("verbose")));
    return true;
}

// The window shows the storyboard's first scene, as the phone's system sets it up before launch.
std::shared_ptr<ui::Window> makeWindow() {
    StoryboardTable::registerScreens(*ui::Storyboard::main());
    auto window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
    window->setRootViewController(ui::Storyboard::main()->instantiateInitialViewController());
    return window;
}

// A role asked for on the command line is the person's choice made: the first start's guide,
// which the home screen has just put up, goes, and the first start stays for a plain start.
void putAwayFirstStartGuide(const ui::Window& window) {
    const auto front = PhoneCommands::frontScreen(window);
    if (std::dynamic_pointer_cast<VideoInstructionViewController>(front)) front->dismiss(false);
}

// Opens the screen of the role asked for; false, with the reason, when it cannot.
bool openRole(const CommandLine& options, const std::shared_ptr<ui::Window>& window, std::string* error) {
    if (options.camera || options.monitorCode) putAwayFirstStartGuide(*window);
    if (options.camera) return openCameraScreen(window, {.videoFile = options.videoFile}, error);
    if (!options.monitorCode) return true;
    auto monitor = openMonitorScreen(window, *options.monitorCode);
    if (!monitor) {
        *error = "no monitor for the code \"" + *options.monitorCode + "\"";
        return false;
    }
    // What the monitor shows, once a second, for whoever watches the process: also the screen a
    // tapped alert opens later.
    reportMonitorStatus(window, 1);
    return true;
}

bool hasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// --scale, else the configuration's "window_scale" ($ZORVIK_WINDOW_SCALE), else none: what fits.
std::optional<double> windowScale(const CommandLine& options) {
    if (options.scale) return options.scale;
    const auto text = base::Config::shared().string("window_scale");
    double scale = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), scale);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(scale) || scale <= 0) {
        if (!text.empty()) base::Log::log("zorvik: window_scale \"" + text + "\" is not a positive number; fitting the display");
        return std::nullopt;
    }
    return scale;
}

std::string windowTitle(const CommandLine& options) {
    if (options.camera) return "Zorvik camera";
    if (options.monitorCode) return "Zorvik monitor " + *options.monitorCode;
    return "Zorvik";
}

// The phone's screen in a desktop window when there is a display and no --headless; null, saying
// why, otherwise.
std::shared_ptr<desktop::DesktopWindow> openDesktopWindow(const CommandLine& options,
                                                          const std::shared_ptr<ui::Window>& window,
                                                          std::function<void()> onClose) {
    if (options.headless || !hasDisplay()) {
        base::Log::log(std::string("zorvik: no window: ") + (options.headless ? "--headless" : "no display"));
        return nullptr;
    }
    std::string error;
    auto desktopWindow = desktop::DesktopWindow::open(
        window, {.title = windowTitle(options), .scale = windowScale(options), .onClose = std::move(onClose)}, &error);
    if (!desktopWindow) {
        base::Log::log("zorvik: no window: " + error);
        return nullptr;
    }
    const auto xWindow = desktopWindow->xWindowId();
    base::Log::log("zorvik: window" + (xWindow ? " " + std::to_string(xWindow) : std::string()) + " on " +
                   desktopWindow->driver() + " at scale " + base::values::formatNumber(desktopWindow->scale(), "%g"));
    return desktopWindow;
}

int run(const CommandLine& options, StopSignals& signals) {
    auto& loop = base::RunLoop::main();
    auto& application = ui::Application::shared();
    // A launching application is not active yet.
    application.resignActive();
    sys::NotificationPresenter::shared().setShownObserver([](const sys::NotificationPresenter::Presentation& shown) {
        base::Log::log("zorvik: notification shown " + shown.notification.identifier + ": " + shown.notification.title +
                       ": " + shown.notification.body);
    });
    auto delegate = AppDelegate::create(applicationHooks());
    application.setDelegate(delegate);
    delegate->setWindow(makeWindow());
    delegate->didFinishLaunchingWithOptions(application, nlohmann::json::object());
    delegate->window()->makeKeyAndVisible();
    application.becomeActive();
    int exitCode = 0;
    auto openRoleOrStop = [&options, &exitCode, &loop, window = delegate->window()] {
        std::string error;
        if (openRole(options, window, &error)) return;
        std::fprintf(stderr, "zorvik: %s\n", error.c_str());
        exitCode = 1;
        loop.post([&loop] { loop.stop(); });
    };
    if (options.monitorCode) {
        // The camera list and the camera link both act for the user: the guest account that launch
        // signs in, not the phone's own code, which stands in for the user only until then.
        base::Log::log("zorvik: the monitor opens once the guest account is settled (a service that does not answer: "
                       "in about a minute)");
        delegate->whenGuestAccountSettled(openRoleOrStop);
    } else {
        openRoleOrStop();
    }

    std::shared_ptr<PhoneCommands> commands;
    if (options.commandsFile) commands = PhoneCommands::watch(*options.commandsFile, delegate->window());

    auto desktopWindow = openDesktopWindow(options, delegate->window(), [&loop] {
        base::Log::log("zorvik: window closed; terminating");
        loop.stop();
    });
    signals.watch([&loop](const char* signalName) {
        base::Log::log(std::string("zorvik: ") + signalName + " received; terminating");
        loop.stop();
    });
    if (options.seconds) {
        base::Log::log("zorvik: running for " + base::values::formatNumber(*options.seconds, "%g") + " s");
        loop.postAfter(*options.seconds, [&loop] {
            base::Log::log("zorvik: time is up; terminating");
            loop.stop();
        });
    } else {
        base::Log::log("zorvik: running until SIGINT or SIGTERM");
    }
    loop.run();

    desktopWindow.reset();
    application.terminate();
    loop.reset();
    application.setDelegate(nullptr);
    // Capture and render threads read objects that exit() destroys.
    if (!base::WorkerThreads::stopAll(kWorkerStopWait)) base::Log::log("zorvik: a worker thread did not stop");
    base::Log::log("zorvik: terminated");
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = CommandLine::parse(argc, argv, &error);
    if (!options) {
        std::fprintf(stderr, "zorvik: %s\n%s", error.c_str(), CommandLine::kUsage);
        return 2;
    }
    if (options->help) {
        std::fputs(CommandLine::kUsage, stdout);
        return 0;
    }
    if (options->listDevices) {
        std::fputs(media::DeviceList::report().c_str(), stdout);
        return 0;
    }
    // Pictures and encoder frames are megabytes each and come and go with sessions (the start's
    // smaller size before the HD rebuild, a probe's encoder, a player): blocks that big get a
    // mapping of their own, so freeing one gives its memory back. glibc would otherwise raise its
    // threshold after the first such free and keep the later ones in its arenas.
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    // x264 asks for huge pages on its big blocks, rounded up to 2 MiB each: a huge page is resident
    // as a whole however little of it is used. Ordinary pages are resident as far as used.
    prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    std::signal(SIGPIPE, SIG_IGN);
    StopSignals signals;  // before any thread starts, so every thread leaves the signals to it
    if (!configure(*options)) {
        std::fprintf(stderr, "zorvik: no configuration file at %s\n", options->configPath->c_str());
        return 2;
    }
    base::Paths::useApplicationTemporary();
    base::RunLoop::main();
    return run(*options, signals);
}
