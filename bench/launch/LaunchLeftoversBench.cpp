// A launch whose temporary folder holds what an earlier run left behind: `zorvik --headless` with a
// data root whose tmp holds --files files, against the same launch with an empty tmp. Timed from
// the spawn to the log line that says the first screen is up and the loop runs ("zorvik: running");
// then, while the process runs, until the set-aside leftovers are gone from the data root (the
// worker's removal), and the files still there are counted. With --compare-rm the same leftovers
// are also removed by `rm -rf` alone, what the disk allows. Prints per run:
//   run <n> empty: launch <ms>
//   run <n> <files> leftovers: launch <ms>, removed after <s> s, <n> files left, status <n>
//   run <n> rm -rf of <files> leftovers: <s> s
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/BenchArguments.h"
#include "tests/support/ChildProcess.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

size_t filesUnder(const fs::path& folder) {
    std::error_code error;
    size_t count = 0;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_directory(error)) ++count;
    }
    return count;
}

void leaveFiles(const fs::path& tmp, int files) {
    fs::create_directories(tmp);
    for (int i = 0; i < files; ++i) std::ofstream(tmp / ("part-" + std::to_string(i) + ".mp4")) << i;
    // An earlier run's files are on the disk by the next launch, not in the kernel's write-back.
    sync();
}

struct Launch {
    double launchSeconds = -1;
    double removedSeconds = -1;  // from the spawn; -1 when not removed within the wait
    size_t filesLeft = 0;
    int status = -1;
};

// Polls the child's log (a bench, not a test: a bounded wait on the real clock is what it measures).
Launch launchOnce(const fs::path& root, const fs::path& log, double longestWait) {
    fs::remove(log);
    Launch result;
    const auto start = Clock::now();
    ChildProcess zorvik({ZORVIK_EXECUTABLE, "--headless", "--data-dir", root.string()},
                        {{"ZORVIK_CONFIG", ZORVIK_CONFIG_FILE}}, log);
    while (secondsSince(start) < longestWait && zorvik.running()) {
        if (contentsOf(log).find("zorvik: running") != std::string::npos) {
            result.launchSeconds = secondsSince(start);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const fs::path setAside = root / "tmp.discarded";
    while (secondsSince(start) < longestWait && zorvik.running()) {
        std::error_code error;
        if (!fs::exists(setAside, error)) {
            result.removedSeconds = secondsSince(start);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    result.filesLeft = filesUnder(setAside) + filesUnder(root / "tmp");
    zorvik.signal(SIGTERM);
    result.status = zorvik.waitForExit(10).value_or(-1);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    int files = 200000;
    double longestWait = 600;
    std::string folder = "/tmp/zorvik-launch-bench";
    bool compareRm = false;
    BenchArguments arguments("A launch with leftover files in the data root's tmp against one with none.");
    arguments.option("--runs", runs, "runs, each an empty launch and one with leftovers")
        .option("--files", files, "files left in tmp")
        .option("--wait", longestWait, "longest wait for the launch and the removal, seconds")
        .option("--folder", folder, "the data root's parent, emptied first")
        .flag("--compare-rm", compareRm, "also time rm -rf of the same leftovers");
    if (auto exit = arguments.parse(argc, argv)) return *exit;

    const fs::path root = fs::path(folder) / "root";
    const fs::path log = fs::path(folder) / "zorvik.log";
    fs::remove_all(folder);
    fs::create_directories(root);
    bool ok = true;
    for (int run = 1; run <= runs; ++run) {
        const Launch empty = launchOnce(root, log, longestWait);
        std::printf("run %d empty: launch %.0f ms\n", run, empty.launchSeconds * 1000);
        leaveFiles(root / "tmp", files);
        const Launch leftovers = launchOnce(root, log, longestWait);
        std::printf("run %d %d leftovers: launch %.0f ms, removed after %.2f s, %zu files left, status %d\n", run,
                    files, leftovers.launchSeconds * 1000, leftovers.removedSeconds, leftovers.filesLeft,
                    leftovers.status);
        std::fflush(stdout);
        if (compareRm) {
            leaveFiles(root / "tmp", files);
            const auto start = Clock::now();
            ChildProcess rm({"rm", "-rf", (root / "tmp").string()}, {}, log);
            const int status = rm.waitForExit(longestWait).value_or(-1);
            std::printf("run %d rm -rf of %d leftovers: %.2f s%s\n", run, files, secondsSince(start),
                        status == 0 ? "" : " (failed)");
            std::fflush(stdout);
        }
        ok = ok && empty.launchSeconds >= 0 && leftovers.launchSeconds >= 0 && leftovers.filesLeft == 0 &&
             leftovers.status == 0;
    }
    fs::remove_all(folder);
    return ok ? 0 : 1;
}
