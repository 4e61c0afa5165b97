/*
 * Finds and runs desktop helper programs. found searches PATH the way a shell does. run spawns a
 * program, feeds the given text to its standard input through a pipe, and sends its output to
 * /dev/null. The caller either waits for a zero exit status, or lets a detached thread reap the
 * child so that it does not linger as a zombie.
 */
#include "platform/system/DesktopProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <thread>

extern char** environ;

namespace sys {
namespace {

bool writeAll(int fd, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t now = ::write(fd, text.data() + written, text.size() - written);
        // An interrupted write is retried. Any other failure, or a write that moves no bytes,
        // stops the feeding.
        if (now < 0 && errno == EINTR) continue;
        if (now <= 0) return false;
        written += static_cast<size_t>(now);
    }
    return true;
}

bool exitedWell(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool DesktopProgram::found(const std::string& program) {
    if (program.empty()) return false;
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    // When PATH is unset, /usr/bin and /bin are searched instead.
    std::string_view folders = path ? path : "/usr/bin:/bin";
    while (!folders.empty()) {
        const auto end = std::min(folders.find(':'), folders.size());
        const std::string folder(folders.substr(0, end));
        // An empty entry, as in "a::b", stands for the current directory.
        if (::access(((folder.empty() ? "." : folder) + "/" + program).c_str(), X_OK) == 0) return true;
        // Skips the folder and its colon. For the last folder, end equals the size and the view
        // empties.
        folders.remove_prefix(std::min(end + 1, folders.size()));
    }
    return false;
}

bool DesktopProgram::run(const std::vector<std::string>& arguments, const std::string& input, Wait wait) {
    if (arguments.empty()) return false;
    int pipe[2];
    // O_CLOEXEC keeps both pipe ends out of the child, except the read end that dup2 copies to its
    // standard input.
    if (::pipe2(pipe, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[0]);
    if (spawned != 0) {
        ::close(pipe[1]);
        return false;
    }
    // Empty input writes nothing and still succeeds; closing the pipe lets the child read end of
    // file at once.
    const bool fed = writeAll(pipe[1], input);
    ::close(pipe[1]);
    if (wait == Wait::untilExit) return exitedWell(pid) && fed;
    // Without waiting, a detached thread reaps the child, and success means only that the program
    // started.
    std::thread([pid] { exitedWell(pid); }).detach();
    return true;
}

}  // namespace sys
