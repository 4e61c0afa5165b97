// How long outside inputs hold the main thread, and the memory they take. Each input runs in a
// process of its own (this program started again with --input NAME) on the real clock, through
// the path the phone takes: the camera list's reply through the list screen's fetch, a push
// network answer through the push service client, a cover through the image decoder at the size
// a row shows it (decoded on its worker), a camera's name of 2 MB drawn by the list. Meanwhile a command comes every 0.5 s (a repeating timer on the main loop, as
// `zorvik --commands` reads its file); the longest wait for one beyond its 0.5 s is the hold. The
// stop signals are events of the same loop, so a SIGTERM waits at most that long. Peak memory is
// the process's VmHWM before and after the input. Then each input runs again and sends itself a
// SIGTERM 0.2 s into its work, heard as the application hears it (StopSignals, an event of the
// main loop): the time from the signal until the loop hears it, after which the process ends with
// status 0. Prints per input:
//   <input> hold <ms> handled in <ms> peak <MiB> -> <MiB>
//   <input> SIGTERM heard after <ms>
//   status <n>, after SIGTERM <n>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/MainVC.h"
#include "bench/BenchArguments.h"
#include "app/StopSignals.h"
#include "core/CodesHistory.h"
#include "core/DefaultsKeys.h"
#include "platform/base/Config.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/FakeTransport.h"
#include "platform/store/Database.h"
#include "platform/system/NotificationPresenter.h"
#include "platform/system/PushService.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageDecoding.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"

extern char** environ;

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr double kCommandInterval = 0.5;
constexpr double kLongestRun = 300;
constexpr double kSignalDelay = 0.2;
constexpr double kPushAnswerDelay = 1.5;

// Set when a stop signal was heard: the run ends at once, as the application's does.
bool stopHeard = false;
// When the input's run sends itself SIGTERM, the moment it did.
bool sendSignal = false;
std::atomic<int64_t> signalSentNs{0};

double peakMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    }
    return 0;
}

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the main loop until `done`, with a command every 0.5 s; returns the longest wait for one
// beyond its interval, in milliseconds, and in `handledMs` the time from `start` to `done`.
double holdWhile(const std::function<void()>& start, const std::function<bool()>& done, double& handledMs) {
    auto& loop = base::RunLoop::main();
    auto last = Clock::now();
    double longest = 0;
    auto commands = base::Timer::scheduled(kCommandInterval, true, [&](base::Timer&) {
        const auto now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count() - kCommandInterval * 1000);
        last = now;
    });
    loop.runFor(kCommandInterval * 2.5);  // the commands come on time while the phone is idle
    const auto begun = Clock::now();
    start();
    std::thread signaller;
    if (sendSignal) {
        signaller = std::thread([] {
            std::this_thread::sleep_for(std::chrono::duration<double>(kSignalDelay));
            signalSentNs = Clock::now().time_since_epoch().count();
            kill(getpid(), SIGTERM);
        });
    }
    loop.runUntil([&] { return stopHeard || done(); }, kLongestRun);
    handledMs = millisSince(begun);
    if (signaller.joinable()) signaller.join();
    // Work done before the signal came: the signal is heard on the next turn.
    if (sendSignal) loop.runUntil([] { return stopHeard; }, kLongestRun);
    if (stopHeard) {
        const double heardMs = double(Clock::now().time_since_epoch().count() - signalSentNs) / 1e6;
        std::printf("  SIGTERM heard after %5.0f ms\n", heardMs);
        std::fflush(stdout);
        std::_Exit(0);
    }
    loop.runFor(kCommandInterval * 2.5);  // the first command after the work
    commands->invalidate();
    return longest;
}

std::string cameraCode(int index) { return "C" + std::to_string(10000000 + index).substr(1); }

json cameraList(int cameras, const std::string& online) {
    json data = json::array();
    for (int i = 0; i < cameras; ++i) {
        data.push_back({{"code", cameraCode(i)}, {"online", online}, {"last_online_ago", "3"}, {"title", "Cam " + std::to_string(i)},
                        {"bat_level", "80"}, {"is_charging", "0"}, {"network_type", "WiFi"}});
    }
    return json{{"code", 200}, {"data", data}};
}

void prepareList(const std::string& root) {
    base::Config::shared().set(base::ConfigKey::kApiBase, "http://zorvik.localhost:9/api");
    base::UserDefaults::standard().setString("PHON2345", DefaultsKey::kOneCodePerDevice);
    store::Configuration configuration;
    configuration.path = root + "/default.store";
    configuration.objectTypes = {&CodesHistory::schema()};
    store::Database::setDefaultConfiguration(configuration);
}

// The camera list of `cameras`, merged on a new phone, or (refresh) once more after that.
double runCameraList(int cameras, bool refresh, double& handledMs) {
    auto http = net::FakeTransport::create();
    net::Transport::setDefault(http);
    http->respond("get_translations.php", {.body = cameraList(cameras, "1").dump()});
    auto screen = std::make_shared<MainVC>();
    screen->loadViewIfNeeded();
    const std::string lastCode = cameraCode(cameras - 1);
    auto mergedOnline = [&](const char* online) {
        const auto& states = screen->qzOnlineByCode();
        const auto state = states.find(lastCode);
        return state != states.end() && state->second == online;
    };
    if (refresh) {
        screen->getCodesList();
        base::RunLoop::main().runUntil([&] { return mergedOnline("1"); }, kLongestRun);
        http->respond("get_translations.php", {.body = cameraList(cameras, "0").dump()});
    }
    return holdWhile([&] { screen->getCodesList(); },
                     [&] { return mergedOnline(refresh ? "0" : "1") && screen->codes().size() == size_t(cameras); },
                     handledMs);
}

// One answer of the push network with `count` pushes, empty ones or visible ones.
double runPushes(int count, bool visible, double& handledMs) {
    json pushes = json::array();
    for (int id = 1; id <= count; ++id) {
        const json payload = visible ? json{{"aps", {{"alert", {{"title", "Zorvik"}, {"body", "Motion detected"}}}}}} : json::object();
        pushes.push_back({{"id", id}, {"payload", payload}});
    }
    auto http = net::FakeTransport::create();
    http->respond("/push/devices", {.body = json{{"id", "dev-1"}}.dump()});
    http->respond("/tags", {.body = json{{"code", "0"}}.dump()});
    http->respond("/pushes", {.body = json{{"pushes", json::array()}}.dump(), .delay = 600});
    http->respond("/pushes", {.body = json{{"pushes", pushes}}.dump(), .delay = kPushAnswerDelay}, 1);
    auto& service = sys::PushService::shared();
    service.setRemoteDelivery({.received = [](const json&) {}, .inFront = [] { return false; }});
    const double hold = holdWhile([&] { service.connectToNetwork("http://push.zorvik.localhost:9/push", http); },
                                  [&] { return service.lastHandledPush() == count; }, handledMs);
    handledMs -= kPushAnswerDelay * 1000;
    return hold;
}

// A cover as a row shows it (350 x 200 points at scale 3), through the decoder's worker.
double runCover(const std::string& file, double& handledMs) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::shared_ptr<ui::Image> cover;
    bool decoded = false;
    double hold = holdWhile(
        [&] {
            ui::ImageDecoding::decode(bytes, {1050, 600}, [&](std::shared_ptr<ui::Image> image) {
                cover = std::move(image);
                decoded = true;
            });
        },
        [&] { return decoded; }, handledMs);
    std::printf("  (%s, %zu bytes: %s)\n", file.c_str(), bytes.size(), cover ? "decoded" : "refused");
    return hold;
}

// A camera whose name is 2 MB of combining marks, merged into the list and its screen drawn three
// times in a renderer with no window: the first draw and the later ones, each timed.
double runCameraName(double& handledMs) {
    std::string name = "a";
    for (int i = 0; i < 1'000'000; ++i) name += "\u0301";
    json reply = cameraList(1, "1");
    reply["data"][0]["title"] = name;
    auto http = net::FakeTransport::create();
    net::Transport::setDefault(http);
    http->respond("get_translations.php", {.body = reply.dump()});
    auto screen = std::make_shared<MainVC>();
    screen->loadViewIfNeeded();
    screen->view()->setFrame({0, 0, 390, 844});
    std::vector<double> draws;
    const double hold = holdWhile([&] { screen->getCodesList(); },
                                  [&] {
                                      if (screen->codes().size() != 1 || draws.size() == 3) return draws.size() == 3;
                                      const auto begun = Clock::now();
                                      ui::Renderer::render(*screen->view());
                                      draws.push_back(millisSince(begun));
                                      return false;
                                  },
                                  handledMs);
    std::printf("  (draws %.1f, %.1f, %.1f ms)\n", draws.at(0), draws.at(1), draws.at(2));
    return hold;
}

// ---- the covers, made once by the parent ----

void writeArithmeticProgressive(const std::string& path, int width, int height) {
    jpeg_compress_struct encoder{};
    jpeg_error_mgr errors{};
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    FILE* out = std::fopen(path.c_str(), "wb");
    jpeg_stdio_dest(&encoder, out);
    encoder.image_width = JDIMENSION(width);
    encoder.image_height = JDIMENSION(height);
    encoder.input_components = 3;
    encoder.in_color_space = JCS_RGB;
    jpeg_set_defaults(&encoder);
    encoder.arith_code = TRUE;
    for (int c = 0; c < 3; ++c) encoder.comp_info[c].h_samp_factor = encoder.comp_info[c].v_samp_factor = 1;
    jpeg_simple_progression(&encoder);
    jpeg_start_compress(&encoder, TRUE);
    std::vector<unsigned char> row(size_t(width) * 3, 0x80);
    while (encoder.next_scanline < encoder.image_height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&encoder, rows, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    std::fclose(out);
}

// Of 16 bits a sample: red, green, blue and alpha, or grey alone.
void writeDeepPng(const std::string& path, int width, int height, bool grey) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = grey ? PNG_FORMAT_LINEAR_Y : PNG_FORMAT_LINEAR_RGB_ALPHA;
    const size_t channels = grey ? 1 : 4;
    std::vector<png_uint_16> pixels(size_t(width) * height * channels, 0x8000);
    if (!grey) {
        for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0xFFFF;
    }
    png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr);
}

int runOne(const std::string& input, const std::string& folder, StopSignals& signals) {
    signals.watch([](const char*) { stopHeard = true; });
    if (sendSignal) std::printf("%-28s", input.c_str());
    const std::string root = folder + "/" + input + "-" + std::to_string(getpid());
    std::filesystem::create_directories(root);
    base::Config::shared().set(base::ConfigKey::kDataRoot, root);
    base::UserDefaults::resetStandardForTesting(root + "/Library/Preferences/zorvik.defaults.json");
    sys::PushService::shared().resetForTesting(root + "/Library/Preferences/zorvik.push.json");
    prepareList(root);
    const double before = peakMiB();
    double handled = 0;
    double hold = 0;
    if (input == "list-5000") hold = runCameraList(5000, false, handled);
    if (input == "list-20000") hold = runCameraList(20000, false, handled);
    if (input == "list-20000-refresh") hold = runCameraList(20000, true, handled);
    if (input == "pushes-60000-empty") hold = runPushes(60000, false, handled);
    if (input == "pushes-20000-visible") hold = runPushes(20000, true, handled);
    if (input == "cover-arithmetic-8192x4096") hold = runCover(folder + "/arithmetic.jpg", handled);
    if (input == "cover-png16-8192x4096") hold = runCover(folder + "/deep.png", handled);
    if (input == "cover-arithmetic-4096x2048") hold = runCover(folder + "/arithmetic-within.jpg", handled);
    if (input == "cover-png16-grey-8192x2048") hold = runCover(folder + "/deep-grey.png", handled);
    if (input == "name-2mb-marks") hold = runCameraName(handled);
    std::printf("%-28s hold %7.0f ms  handled in %7.0f ms  peak %5.0f -> %5.0f MiB\n", input.c_str(), hold, handled, before,
                peakMiB());
    std::fflush(stdout);
    return 0;
}

// Runs one input in a process of its own, which sends itself SIGTERM when `signal`; its status.
int runChild(const std::string& input, const std::string& folder, bool signal) {
    const char* childArgs[] = {"/proc/self/exe", "--input", input.c_str(), folder.c_str(), signal ? "--sigterm" : nullptr,
                               nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, const_cast<char* const*>(childArgs), environ) != 0) return -1;
    int childStatus = 0;
    waitpid(child, &childStatus, 0);
    return WIFEXITED(childStatus) ? WEXITSTATUS(childStatus) : 128 + WTERMSIG(childStatus);
}

}  // namespace

int main(int argc, char** argv) {
    StopSignals signals;  // before any thread starts, as in the application
    if (argc >= 4 && std::string(argv[1]) == "--input") {
        sendSignal = argc == 5 && std::string(argv[4]) == "--sigterm";
        return runOne(argv[2], argv[3], signals);
    }
    BenchArguments arguments(
        "Runs each outside input (camera lists, push answers, covers) in a process of its own and prints how long it held "
        "the main thread, the peak memory, and how soon a SIGTERM during it was heard.");
    if (auto exit = arguments.parse(argc, argv)) return *exit;
    const std::string folder = base::Paths::temporary() + "/input-bench";
    std::filesystem::create_directories(folder);
    writeArithmeticProgressive(folder + "/arithmetic.jpg", 8192, 4096);
    writeDeepPng(folder + "/deep.png", 8192, 4096, false);
    writeArithmeticProgressive(folder + "/arithmetic-within.jpg", 4096, 2048);
    writeDeepPng(folder + "/deep-grey.png", 8192, 2048, true);
    int failures = 0;
    for (const char* input : {"list-5000", "list-20000", "list-20000-refresh", "pushes-60000-empty", "pushes-20000-visible",
                              "cover-arithmetic-8192x4096", "cover-png16-8192x4096", "cover-arithmetic-4096x2048",
                              "cover-png16-grey-8192x2048", "name-2mb-marks"}) {
        const int status = runChild(input, folder, false);
        const int stopStatus = runChild(input, folder, true);
        std::printf("%-28s status %d, after SIGTERM %d\n", "", status, stopStatus);
        std::fflush(stdout);
        failures += status != 0 || stopStatus != 0;
    }
    return failures == 0 ? 0 : 1;
}
