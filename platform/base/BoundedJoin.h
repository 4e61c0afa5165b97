#pragma once
// The threads of one object that a stop waits for only so long. Each thread must hold what it
// touches (a shared state of its own), so one still blocked in a library call that does not heed
// the stop can be let go: it returns later, on its own, and frees what it held. Thread-safe.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace base {

class BoundedJoin {
public:
    BoundedJoin();
    // Lets go of any thread not joined yet.
    ~BoundedJoin();
    BoundedJoin(const BoundedJoin&) = delete;
    BoundedJoin& operator=(const BoundedJoin&) = delete;

    void start(std::function<void()> body);
    // Waits at most `wait` for every thread started to return, then joins them all, or lets them
    // all go when one is still running. Called on one of the threads, it does not wait.
    void joinWithin(std::chrono::milliseconds wait);

private:
    struct Returns;

    // Shared with the threads, so one let go can still note its return.
    const std::shared_ptr<Returns> returns_;
    std::mutex threadsMutex_;
    std::vector<std::thread> threads_;
};

}  // namespace base
