#pragma once
// A program run as its own process for the end-to-end tests and benchmarks (the `zorvik`
// executable, ffmpeg, ...): its standard output and error appended to a file, the environment of
// this process without its ZORVIK_* variables and its display (DISPLAY, WAYLAND_DISPLAY) plus the
// ones given, and killed by its pid when it
// is still running at the end.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

class ChildProcess {
public:
    // arguments[0] is the program, found on PATH when it has no slash.
    ChildProcess(std::vector<std::string> arguments, const std::map<std::string, std::string>& environment,
                 std::filesystem::path outputFile);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    bool running();
    pid_t pid() const { return pid_; }
    void signal(int number);
    // SIGKILL, then reaped.
    void kill();
    // SIGTERM, and SIGKILL when it has not exited within `seconds`.
    void stop(double seconds = 5);
    // The exit code (128 + the signal for a killed process) once it has exited within the wait
    // (real time, on the main run loop); nothing while it still runs.
    std::optional<int> waitForExit(double seconds);
    std::string output() const;

private:
    // Reaps the process when it has exited.
    bool poll();

    std::filesystem::path outputFile_;
    pid_t pid_ = -1;
    std::optional<int> exitStatus_;
};

std::string contentsOf(const std::filesystem::path& path);
