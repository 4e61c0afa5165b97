#pragma once
// Busy loops that load every core of the machine, for the tests and benchmarks that check what
// the phones do on a busy machine. Each loop runs on its own thread until stop(), the destructor
// or its bound (so a test that dies midway leaves no loop behind).
#include <atomic>
#include <thread>
#include <vector>

class CpuLoad {
public:
    // `perCore` loops for each core, each ending by itself after `boundSeconds` at the latest.
    CpuLoad(unsigned perCore, double boundSeconds);
    ~CpuLoad();
    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;

    // Ends every loop and waits for their threads.
    void stop();

private:
    std::atomic<bool> stopped_{false};
    std::vector<std::thread> loops_;
};
