/*
 * Runs each body on a thread of its own and counts the bodies still running in a state the threads
 * share. joinWithin takes the thread list, waits on that count up to the limit, then joins all the
 * threads or detaches all of them. Each thread holds the count through a shared_ptr, so a detached
 * thread can still decrement it after this object is gone.
 */
#include "platform/base/BoundedJoin.h"

#include <algorithm>
#include <condition_variable>

namespace base {

// The threads that have not returned yet, and their wake when one does.
struct BoundedJoin::Returns {
    std::mutex mutex;
    std::condition_variable returned;
    int running = 0;
};

BoundedJoin::BoundedJoin() : returns_(std::make_shared<Returns>()) {}

BoundedJoin::~BoundedJoin() {
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.detach();
    }
}

void BoundedJoin::start(std::function<void()> body) {
    {
        std::lock_guard lock(returns_->mutex);
        // Counted before the thread exists, so the count never falls below the bodies that have
        // not returned.
        ++returns_->running;
    }
    std::lock_guard lock(threadsMutex_);
    threads_.emplace_back([returns = returns_, body = std::move(body)] {
        body();
        std::lock_guard returnedLock(returns->mutex);
        --returns->running;
        returns->returned.notify_all();
    });
}

void BoundedJoin::joinWithin(std::chrono::milliseconds wait) {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(threadsMutex_);
        threads.swap(threads_);
    }
    // Joining the calling thread itself would never finish. On one of the threads, the wait is
    // skipped and every thread is detached.
    const auto self = std::this_thread::get_id();
    const bool onOwnThread =
        std::any_of(threads.begin(), threads.end(), [&](const std::thread& thread) { return thread.get_id() == self; });
    bool returned = false;
    if (!onOwnThread) {
        std::unique_lock lock(returns_->mutex);
        returned = returns_->returned.wait_for(lock, wait, [&] { return returns_->running == 0; });
    }
    for (std::thread& thread : threads) {
        if (returned) {
            thread.join();
        } else {
            thread.detach();
        }
    }
}

}  // namespace base
