/*
 * Makes the test clips and runs ffmpeg as child processes: every run goes through posix_spawnp
 * with stdin closed and both output streams appended to one log file in the temporary folder.
 * Clips are cached per size and length for the whole process. FfmpegProcess owns a child's pid
 * until it is reaped, and its stop and the server's readiness wait both turn the main RunLoop
 * while they poll. EventRecorder gathers delegate events under a mutex, and each query works on a
 * copy of them.
 */
#include "tests/platform/media/liveplayer/PlayerTestMedia.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "tests/support/SyntheticMedia.h"

// posix_spawnp is handed this process's environment, so ffmpeg is found through the same PATH the
// tests run with.
extern char** environ;

namespace playertest {

namespace {

// Returns -1 when the spawn fails; otherwise the caller owns the child and must reap it with
// waitpid.
pid_t spawnFfmpeg(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers point into the strings of `all`, which stay alive until posix_spawnp has
    // returned.
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string log = base::Paths::temporary() + "/ffmpeg.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // File actions run in order, so stderr is duplicated from the log descriptor opened just
    // above.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

// A child killed by a signal fails here like a nonzero exit, because WIFEXITED is false for it.
bool runFfmpeg(const std::vector<std::string>& arguments) {
    const pid_t pid = spawnFfmpeg(arguments);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// -stream_loop -1 repeats the raw pictures without end, so -t alone sets the length; -g 30 at -r
// 30 gives one key frame each second.
std::string makeClip(int width, int height, int seconds) {
    const std::string stem = base::Paths::temporary() + "/clip-" + std::to_string(width) + "x" +
                             std::to_string(height) + "-" + std::to_string(seconds);
    SyntheticMedia::Params params;
    params.width = width;
    params.height = height;
    if (!SyntheticMedia::writeRawPictures(stem + ".bgra", params)) return "";
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const bool made = runFfmpeg({"-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", size, "-r", "30", "-stream_loop",
                                 "-1", "-i", stem + ".bgra", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
                                 "-t", std::to_string(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g",
                                 "30", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", "-b:a", "96k", stem + ".flv"});
    return made ? stem + ".flv" : "";
}

}  // namespace

// The lock also covers making the clip, so a second caller waits for the first. A failed make is
// kept as an empty string and never retried, and the returned reference stays valid because map
// nodes do not move.
const std::string& clip(int width, int height, int seconds) {
    static std::mutex mutex;
    static std::map<std::tuple<int, int, int>, std::string> clips;
    std::lock_guard lock(mutex);
    auto [entry, added] = clips.try_emplace({width, height, seconds});
    if (added) entry->second = makeClip(width, height, seconds);
    return entry->second;
}

// A rate of 2 over one second gives the two pictures, made once on the first call.
const std::string& hugeClip() {
    static const std::string made = [] {
        const std::string path = base::Paths::temporary() + "/clip-8192x8192.flv";
        const bool done = runFfmpeg({"-y", "-f", "lavfi", "-i", "color=c=gray:size=8192x8192:rate=2", "-t", "1", "-c:v",
                                     "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path});
        return done ? path : std::string();
    }();
    return made;
}

std::unique_ptr<FfmpegProcess> FfmpegProcess::start(const std::vector<std::string>& arguments) {
    const pid_t pid = spawnFfmpeg(arguments);
    if (pid <= 0) return nullptr;
    return std::unique_ptr<FfmpegProcess>(new FfmpegProcess(pid));
}

FfmpegProcess::~FfmpegProcess() { stop(); }

// SIGTERM first, then up to 2 s of polling with WNOHANG while the main loop runs; SIGKILL and a
// blocking wait follow so no unreaped child remains. pid_ = -1 makes a second stop do nothing.
void FfmpegProcess::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const bool gone = base::RunLoop::main().runUntil([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 2.0);
    if (!gone) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

// Reaps the child when it has gone and clears pid_, so a later stop never signals a pid that may
// have been reused.
bool FfmpegProcess::hasExited() {
    if (pid_ <= 0) return true;
    if (waitpid(pid_, nullptr, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
}

// -listen 1 turns ffmpeg into the RTMP server itself. Null when it exits before listening or has
// not listened within 10 s.
std::unique_ptr<FfmpegProcess> serveOnce(const std::string& clip, int port, bool realTime) {
    std::vector<std::string> arguments;
    if (realTime) arguments.push_back("-re");
    for (const char* argument : {"-i", clip.c_str(), "-c", "copy", "-f", "flv", "-listen", "1"}) {
        arguments.push_back(argument);
    }
    arguments.push_back("rtmp://127.0.0.1:" + std::to_string(port) + "/live/x");
    auto process = FfmpegProcess::start(arguments);
    if (!process) return nullptr;
    const bool listening =
        base::RunLoop::main().runUntil([&] { return isListening(port) || process->hasExited(); }, 10.0);
    return listening && !process->hasExited() ? std::move(process) : nullptr;
}

std::unique_ptr<FfmpegProcess> publish(const std::string& clip, const std::string& url) {
    return FfmpegProcess::start({"-re", "-stream_loop", "-1", "-i", clip, "-c", "copy", "-f", "flv", url});
}

// Reads the kernel's IPv4 socket table, where the local address ends in the port as four
// upper-case hex digits (1935 gives ":078F") and state 0A means listening. Any local address with
// that port matches.
bool isListening(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // heading
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && local.ends_with(wanted)) return true;
    }
    return false;
}

// The thread id is stored so tests can check which thread delivered each event.
void EventRecorder::onEventCallback(media::RtmpPlayer&, int event, const std::string& message) {
    std::lock_guard lock(mutex_);
    events_.push_back({event, message, std::this_thread::get_id()});
}

std::vector<RecordedEvent> EventRecorder::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<int> EventRecorder::codes() const {
    std::vector<int> codes;
    for (const auto& event : events()) codes.push_back(event.code);
    return codes;
}

size_t EventRecorder::count(int code) const {
    size_t found = 0;
    for (const auto& event : events()) found += event.code == code ? 1 : 0;
    return found;
}

// A negative `from` starts the search at 0.
int EventRecorder::indexOf(int code, int from) const {
    const auto all = events();
    for (size_t index = size_t(std::max(from, 0)); index < all.size(); ++index) {
        if (all[index].code == code) return int(index);
    }
    return -1;
}

// Gives the message of the first event with that code, and "" when none exists.
std::string EventRecorder::messageOf(int code) const {
    for (const auto& event : events()) {
        if (event.code == code) return event.message;
    }
    return "";
}

// Blocks for `seconds` seconds of main-loop time; each count is the frameCount difference across
// one second.
std::vector<uint64_t> picturesPerSecond(const media::VideoSurface& surface, int seconds) {
    std::vector<uint64_t> counts;
    for (int second = 0; second < seconds; ++second) {
        const uint64_t before = surface.frameCount();
        base::RunLoop::main().runFor(1.0);
        counts.push_back(surface.frameCount() - before);
    }
    return counts;
}

}  // namespace playertest
