/*
 * Keeps each registration as a shared Observation in a mutex-guarded list. post() copies the
 * matching ones under the lock and calls them after releasing it, so a callback may add, remove or
 * post again without deadlock. An observation with no queue is called inline, otherwise from a
 * task on its queue. Removal clears the observation's active flag, which both paths check before
 * calling.
 */
#include "NotificationCenter.h"

#include <algorithm>
#include <atomic>

#include "Queue.h"

namespace base {

struct NotificationCenter::Observation {
    const void* observer;
    std::string name;
    const void* object;
    std::shared_ptr<Queue> queue;
    Callback callback;
    // Cleared on removal: a delivery already under way checks it before each call.
    std::atomic<bool> active{true};

    // A null object matches any sender; a non-null one matches only that exact pointer.
    bool matches(const std::string& postedName, const void* sender) const {
        return name == postedName && (object == nullptr || object == sender);
    }
};

NotificationCenter& NotificationCenter::defaultCenter() {
    static auto* center = new NotificationCenter();  // never destroyed: threads may post during exit
    return *center;
}

void NotificationCenter::addObserver(const void* observer, const std::string& name, const void* object,
                                     std::shared_ptr<Queue> queue, Callback callback) {
    auto observation = std::make_shared<Observation>();
    observation->observer = observer;
    observation->name = name;
    observation->object = object;
    observation->queue = std::move(queue);
    observation->callback = std::move(callback);
    std::lock_guard lock(mutex_);
    observations_.push_back(std::move(observation));
}

void NotificationCenter::removeObserver(const void* observer) {
    std::lock_guard lock(mutex_);
    std::erase_if(observations_, [&](const auto& observation) {
        if (observation->observer != observer) return false;
        // Cleared before erasing: a post that already copied this observation, or a task queued
        // for it, sees the flag and skips the call.
        observation->active = false;
        return true;
    });
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name) {
    std::lock_guard lock(mutex_);
    std::erase_if(observations_, [&](const auto& observation) {
        if (observation->observer != observer || observation->name != name) return false;
        observation->active = false;
        return true;
    });
}

void NotificationCenter::post(const std::string& name, const void* object, nlohmann::json userInfo) {
    std::vector<std::shared_ptr<Observation>> receivers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& observation : observations_) {
            if (observation->matches(name, object)) receivers.push_back(observation);
        }
    }
    if (receivers.empty()) return;
    // Built only when someone listens, once, and shared by every receiver and queued task.
    auto notification = std::make_shared<const Notification>(Notification{name, object, std::move(userInfo)});
    for (const auto& observation : receivers) {
        // An earlier callback in this same loop may have removed this observer.
        if (!observation->active) continue;
        if (!observation->queue) {
            observation->callback(*notification);
            continue;
        }
        // The task holds both shared pointers, so they outlive removal and the return of post.
        observation->queue->async([observation, notification] {
            if (observation->active) observation->callback(*notification);
        });
    }
}

}  // namespace base
