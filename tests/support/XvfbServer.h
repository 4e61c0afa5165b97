#pragma once
// A private X server for the tests that use the desktop window: Xvfb on a display number of its
// own choosing (it says which through -displayfd once it takes clients), no TCP, one 1280x1024
// screen at 24 bits; stopped by its pid. X clients (xdotool, xwd, ImageMagick's import) run on it
// through run(); a window's close request through Xlib. A window manager (openbox) runs on it when
// a test needs windows to meet as on a desktop (focus, minimising). Waits run the main run loop,
// so call it from the main thread.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ChildProcess;

class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts the server and waits until it names its display; false when it does not in time.
    bool start(double seconds = 30);
    // SIGTERM, then SIGKILL when it does not go (the window manager first).
    void stop();
    // Starts openbox on the display and waits until it manages windows; stopped by its pid.
    bool startWindowManager(double seconds = 30);
    // ":<number>"; empty before start().
    const std::string& display() const { return display_; }
    // The server's process (benches count its processor time); -1 when it is not running.
    pid_t pid() const { return pid_; }
    // The server's own output, for failure messages.
    std::string log() const;

    // Runs an X client on this display until it exits (within `seconds`); its standard output,
    // or nothing when it failed or did not finish.
    std::optional<std::string> run(const std::vector<std::string>& command, double seconds = 20) const;
    // What the last client that failed printed, with its exit status, for failure messages.
    const std::string& lastFailure() const { return lastFailure_; }
    // What a window manager sends when a person closes the window (a WM_DELETE_WINDOW client
    // message); `window` is its X id in decimal. False when it could not be sent.
    bool requestClose(const std::string& window) const;

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    std::unique_ptr<ChildProcess> windowManager_;
    std::string display_;
    mutable std::string lastFailure_;
};
