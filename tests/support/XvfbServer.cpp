/*
 * Runs a private Xvfb as a child process and the X clients and window manager that tests need on
 * it. start() spawns Xvfb with its output going to a log in a folder of this object's own, and
 * reads the display number from a pipe the server sees as descriptor 3. run() and
 * startWindowManager() launch ChildProcess instances with DISPLAY set to that number, and
 * requestClose() talks to the server directly through Xlib. stop() ends the window manager first,
 * then the server with SIGTERM and, after five seconds, SIGKILL. The destructor stops everything
 * and then deletes the folder.
 */
#include "tests/support/XvfbServer.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>

#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "tests/support/ChildProcess.h"

extern char** environ;

namespace {

// The descriptor number the pipe's write end gets in the child; the same number goes into the
// -displayfd argument, so the two must stay in step.
constexpr int kDisplayFd = 3;
// Seconds stop() waits after SIGTERM before it sends SIGKILL.
constexpr double kStopWait = 5;

// Whether the process has gone (reaped here) within the wait.
bool reapedWithin(pid_t pid, double seconds) {
    bool gone = false;
    // WNOHANG keeps each check from blocking the run loop; the assignment inside the predicate
    // records the result, because once reaped the pid cannot be waited for again.
    base::RunLoop::main().runUntil([&] { return gone = waitpid(pid, nullptr, WNOHANG) == pid; }, seconds);
    return gone;
}

}  // namespace

XvfbServer::XvfbServer() {
    // The pid and the object's address make the name unique, so neither two servers in one process
    // nor two test processes share logs.
    folder_ = std::filesystem::path(base::Paths::temporary()) / ("xvfb-" + std::to_string(getpid()) + "-" +
                                                                std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(folder_);
}

XvfbServer::~XvfbServer() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

bool XvfbServer::start(double seconds) {
    int fds[2];
    // O_CLOEXEC keeps the pipe out of other children; the dup2 onto descriptor 3 below gives Xvfb
    // a copy without close-on-exec.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    const std::string log = (folder_ / "xvfb.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Standard output is opened on the log before standard error is duplicated from it, so both
    // streams land in xvfb.log.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], kDisplayFd);
    std::vector<std::string> arguments{"Xvfb", "-displayfd", std::to_string(kDisplayFd), "-nolisten", "tcp",
                                       "-screen", "0", "1280x1024x24"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // posix_spawnp looks "Xvfb" up on PATH.
    const bool spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the write end closed, a server that exits makes read return 0 at
    // once instead of the loop waiting out the deadline.
    close(fds[1]);
    if (!spawned) {
        // Reset so that stop() sees no process to signal.
        pid_ = -1;
        close(fds[0]);
        return false;
    }
    // The server writes its display number and a newline once it takes clients.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (number.find('\n') == std::string::npos) {
        // Recomputed on each pass, so a run of short reads never stretches the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{fds[0], POLLIN, 0};
        // A timeout or an interrupted poll loops back, and the deadline check above then ends the
        // loop.
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[32];
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        // Zero means Xvfb closed its end, usually by exiting, before writing a whole line.
        if (got <= 0) break;
        number.append(buffer, static_cast<size_t>(got));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        // A server that never named its display is ended here, not left running.
        stop();
        return false;
    }
    // For example, "99\n" gives ":99".
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
}

bool XvfbServer::startWindowManager(double seconds) {
    windowManager_ = std::make_unique<ChildProcess>(std::vector<std::string>{"openbox"},
                                                    std::map<std::string, std::string>{{"DISPLAY", display_}},
                                                    folder_ / "openbox.log");
    if (!windowManager_->started()) return false;
    Display* display = XOpenDisplay(display_.c_str());
    // windowManager_ stays set on this failure, so stop() still ends openbox.
    if (!display) return false;
    // A window manager that follows the desktop's conventions names its check window on the root.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const bool managing = base::RunLoop::main().runUntil(
        [&] {
            Atom type = None;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            // Reading at most one item is enough: any item at all means the window manager has set
            // the property on the root window.
            const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType,
                                                  &type, &format, &items, &after, &data) == Success &&
                               items > 0;
            if (data) XFree(data);
            return found;
        },
        seconds);
    XCloseDisplay(display);
    return managing;
}

void XvfbServer::stop() {
    if (windowManager_) windowManager_->stop();
    windowManager_.reset();
    // pid_ is -1 when the server never started or was already stopped, which makes a second stop()
    // harmless.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!reapedWithin(pid_, kStopWait)) {
        kill(pid_, SIGKILL);
        // The blocking wait after SIGKILL reaps the process, so no zombie is left behind.
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

std::string XvfbServer::log() const { return contentsOf(folder_ / "xvfb.log"); }

std::optional<std::string> XvfbServer::run(const std::vector<std::string>& command, double seconds) const {
    // The counter is shared by every instance, so each client's output file gets a new name.
    static int runs = 0;
    const auto output = folder_ / ("client-" + std::to_string(++runs) + ".out");
    ChildProcess client(command, {{"DISPLAY", display_}}, output);
    if (!client.started()) return std::nullopt;
    // An empty status means the client did not exit within `seconds`; it is then killed.
    const auto status = client.waitForExit(seconds);
    if (!status) client.kill();
    std::string printed = contentsOf(output);
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
    // An empty optional also compares unequal to 0, so a late client counts as failed and is
    // reported as "late".
    if (status != 0) {
        lastFailure_ = command.front() + " exited " + (status ? std::to_string(*status) : "late") + ": " + printed;
        return std::nullopt;
    }
    return printed;
}

bool XvfbServer::requestClose(const std::string& window) const {
    Display* display = XOpenDisplay(display_.c_str());
    if (!display) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    // std::stoul reads the id in decimal and throws when the text is not a number.
    event.xclient.window = std::stoul(window);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window, which is how
    // a window manager's close request arrives.
    const bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
    // XSync waits until the server has processed the send before the connection closes.
    XSync(display, False);
    XCloseDisplay(display);
    return sent;
}
