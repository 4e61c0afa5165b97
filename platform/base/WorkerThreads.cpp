#include "WorkerThreads.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

namespace base::WorkerThreads {
namespace {

using Id = uint64_t;

struct Roster {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<Id, std::function<void()>> running;
    Id lastId = 0;
};

// Never destroyed: threads left running after a timed-out stopAll() still end through it.
Roster& roster() {
    static auto* shared = new Roster();
    return *shared;
}

Id add(std::function<void()> stop) {
    auto& shared = roster();
    std::lock_guard lock(shared.mutex);
    const Id id = ++shared.lastId;
    shared.running.emplace(id, std::move(stop));
    return id;
}

void ended(Id id) {
    auto& shared = roster();
    std::lock_guard lock(shared.mutex);
    shared.running.erase(id);
    shared.changed.notify_all();
}

}  // namespace

std::thread start(std::function<void()> stop, std::function<void()> body) {
    const Id id = add(std::move(stop));
    return std::thread([id, body = std::move(body)] {
        body();
        ended(id);
    });
}

bool stopAll(double timeoutSeconds) {
    auto& shared = roster();
    std::unique_lock lock(shared.mutex);
    // Under the lock: a thread that ends meanwhile waits to say so, and what its stop reads stays.
    for (const auto& [id, stop] : shared.running) stop();
    return shared.changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                   [&shared] { return shared.running.empty(); });
}

}  // namespace base::WorkerThreads
