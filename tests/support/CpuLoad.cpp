/*
 * Starts perCore busy-loop threads per core, each ending at a shared deadline or when stopped_ is
 * set; stop sets the flag and joins them.
 */
#include "tests/support/CpuLoad.h"

#include <algorithm>
#include <chrono>

CpuLoad::CpuLoad(unsigned perCore, double boundSeconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(boundSeconds);
    // hardware_concurrency may report 0, so at least one core is assumed.
    const unsigned count = perCore * std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) {
        loops_.emplace_back([this, until] {
            volatile unsigned long spin = 0;
            // The flag and clock are checked only between batches of 100000 increments; volatile
            // keeps the compiler from removing the loop.
            while (!stopped_.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < until) {
                for (int step = 0; step < 100000; ++step) spin = spin + 1;
            }
        });
    }
}

CpuLoad::~CpuLoad() { stop(); }

void CpuLoad::stop() {
    stopped_ = true;
    for (auto& loop : loops_) {
        if (loop.joinable()) loop.join();
    }
    loops_.clear();
}
