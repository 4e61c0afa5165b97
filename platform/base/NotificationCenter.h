#pragma once
// The process-wide broadcast: a poster names an event, every observer registered for that name
// (and, if it asked, for that sender) is called. Lower layers use it to reach upper ones without
// knowing them. Observers choose where they are called: synchronously on the posting thread, or
// on a queue. Any thread may post, add or remove; callbacks may do the same without deadlock.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace base {

class Queue;

struct Notification {
    std::string name;
    const void* object = nullptr;
    nlohmann::json userInfo;
};

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // object nullptr: any sender. queue nullptr: called on the posting thread, else async on it.
    void addObserver(const void* observer, const std::string& name, const void* object,
                     std::shared_ptr<Queue> queue, Callback callback);
    // Every observation of the observer; none of them is called after this returns (on the
    // posting thread; a delivery already queued elsewhere is dropped before it runs).
    void removeObserver(const void* observer);
    void removeObserver(const void* observer, const std::string& name);
    void post(const std::string& name, const void* object = nullptr, nlohmann::json userInfo = nullptr);

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

private:
    struct Observation;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Observation>> observations_;
};

}  // namespace base
