/*
 * Runs a program as a child process with posix_spawnp, with its stdout and stderr appended to one
 * file and an environment built from this process's own. The pid and a cached wait status track
 * the child: poll reaps it without blocking, kill reaps it with a blocking wait, and waitForExit
 * turns the main run loop until poll succeeds or the time runs out. Once a status is cached, it is
 * never overwritten, so every later call sees the same exit.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "platform/base/RunLoop.h"

extern char** environ;

// An unopened file puts nothing into the stream, so the result is empty.
std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

ChildProcess::ChildProcess(std::vector<std::string> arguments, const std::map<std::string, std::string>& environment,
                           std::filesystem::path outputFile)
    : outputFile_(std::move(outputFile)) {
    std::vector<std::string> variables;
    // Copies every inherited variable except those that start with the filtered prefixes; the
    // variables given to the constructor are appended after these.
    for (char** entry = environ; *entry; ++entry) {
        const std::string entryText(*entry);
        // A developer's display stays out: a test that wants a window names its own X server.
        if (entryText.starts_with("ZORVIK_") || entryText.starts_with("DISPLAY=") ||
            entryText.starts_with("WAYLAND_DISPLAY=")) {
            continue;
        }
        variables.push_back(entryText);
    }
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    // envp and argv point into the strings of variables and arguments, which must stay alive until
    // posix_spawnp has returned.
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdout opens on the file in append mode, and stderr is then made a copy of it, so both
    // streams interleave in the one file.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // A failed spawn leaves pid_ at -1, so started() is false and every other method returns
    // early.
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() { kill(); }

// Returns true when there is nothing left to wait for, either because the child never started or
// because it has exited; WNOHANG keeps it from blocking.
bool ChildProcess::poll() {
    if (!started() || exitStatus_) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) exitStatus_ = status;
    return exitStatus_.has_value();
}

bool ChildProcess::running() { return started() && !poll(); }

void ChildProcess::signal(int number) {
    if (running()) ::kill(pid_, number);
}

void ChildProcess::kill() {
    if (!running()) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // The blocking waitpid reaps the killed child, so no zombie remains and the status is cached.
    if (waitpid(pid_, &status, 0) == pid_) exitStatus_ = status;
}

void ChildProcess::stop(double seconds) {
    signal(SIGTERM);
    if (!waitForExit(seconds)) kill();
}

std::optional<int> ChildProcess::waitForExit(double seconds) {
    if (!started()) return std::nullopt;
    base::RunLoop::main().runUntil([&] { return poll(); }, seconds);
    if (!exitStatus_) return std::nullopt;
    // A child killed by SIGKILL (9) gives 137, and a normal exit gives its own code.
    return WIFEXITED(*exitStatus_) ? WEXITSTATUS(*exitStatus_) : 128 + WTERMSIG(*exitStatus_);
}

std::string ChildProcess::output() const { return contentsOf(outputFile_); }
