#pragma once
// Notices that the application schedules on the phone itself: a request under an identifier
// with its content (title, body, sound, custom keys) and an optional one-shot delay. A pending
// request is delivered when its delay has passed on the main run loop (at once, on the next turn
// of the loop, without a delay) and then stays in the delivered list, as the phone's notification
// list would show it, until removed. Adding under an identifier that is pending replaces that
// request. Any thread may call; scheduling happens on the main run loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace base {
class Timer;
}

namespace sys {

struct NotificationContent {
    std::string title;
    std::string body;
    bool defaultSound = false;
    nlohmann::json userInfo = nlohmann::json::object();
};

struct NotificationRequest {
    std::string identifier;
    NotificationContent content;
    // Seconds after adding; nullopt delivers at once. Must be above 0 when given.
    std::optional<double> triggerInterval;
};

struct DeliveredNotification {
    NotificationRequest request;
    // base::Clock::wallTime() of the delivery.
    double date = 0;
};

class LocalNotificationCenter {
public:
    // Runs on the main queue; empty text on success, else why the request was refused.
    using AddCompletion = std::function<void(const std::string& error)>;

    static LocalNotificationCenter& shared();

    void add(NotificationRequest request, AddCompletion completion = {});
    void removePendingNotificationRequests(const std::vector<std::string>& identifiers);
    void removeDeliveredNotifications(const std::vector<std::string>& identifiers);
    std::vector<NotificationRequest> pendingRequests() const;
    std::vector<DeliveredNotification> deliveredNotifications() const;

    // Nothing pending, nothing delivered.
    void resetForTesting();

    LocalNotificationCenter(const LocalNotificationCenter&) = delete;
    LocalNotificationCenter& operator=(const LocalNotificationCenter&) = delete;

private:
    struct Pending {
        NotificationRequest request;
        std::shared_ptr<base::Timer> timer;
        uint64_t serial = 0;
    };

    LocalNotificationCenter() = default;
    void schedule(NotificationRequest request, AddCompletion completion);
    void deliver(uint64_t serial);

    mutable std::mutex mutex_;
    std::vector<Pending> pending_;
    std::vector<DeliveredNotification> delivered_;
    uint64_t nextSerial_ = 1;
};

}  // namespace sys
