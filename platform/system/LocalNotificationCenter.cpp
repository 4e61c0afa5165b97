/*
 * A singleton holds pending requests and delivered notifications. Each pending request carries a
 * one-shot timer and a serial. add() moves work to the main run loop, where schedule() checks the
 * request, replaces any pending one with the same identifier and starts a timer. When the timer
 * fires, deliver() finds the entry by its serial and moves it to the delivered list with the
 * wall-clock time. One mutex guards both lists and the serial counter.
 */
#include "LocalNotificationCenter.h"

#include <algorithm>

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"

namespace sys {
namespace {

bool listed(const std::vector<std::string>& identifiers, const std::string& identifier) {
    return std::find(identifiers.begin(), identifiers.end(), identifier) != identifiers.end();
}

}  // namespace

LocalNotificationCenter& LocalNotificationCenter::shared() {
    static auto* center = new LocalNotificationCenter();  // never destroyed: timers may fire during exit
    return *center;
}

void LocalNotificationCenter::add(NotificationRequest request, AddCompletion completion) {
    // Off the main thread the request is posted to the main loop, which calls shared(), so work
    // always lands on the singleton.
    if (base::RunLoop::isMainThread()) {
        schedule(std::move(request), std::move(completion));
        return;
    }
    base::RunLoop::main().post([request = std::move(request), completion = std::move(completion)]() mutable {
        shared().schedule(std::move(request), std::move(completion));
    });
}

void LocalNotificationCenter::schedule(NotificationRequest request, AddCompletion completion) {
    auto answer = [completion](std::string error) {
        // The completion is always posted rather than called, even on the main thread, so the
        // caller hears back on a later turn.
        if (completion) base::RunLoop::main().post([completion, error] { completion(error); });
    };
    if (request.identifier.empty()) return answer("empty identifier");
    // !(x > 0) rejects 0, negatives and NaN.
    if (request.triggerInterval && !(*request.triggerInterval > 0)) return answer("trigger interval must be above 0");

    std::lock_guard lock(mutex_);
    std::erase_if(pending_, [&](Pending& entry) {
        if (entry.request.identifier != request.identifier) return false;
        // Invalidating the replaced request's timer keeps it from firing.
        entry.timer->invalidate();
        return true;
    });
    // The timer captures a serial, not an identifier, so a stale timer cannot deliver a
    // replacement. If "a" with serial 3 is replaced by serial 4, a late firing for 3 finds no
    // entry.
    uint64_t serial = nextSerial_++;
    double delay = request.triggerInterval.value_or(0.0);
    auto timer = base::Timer::scheduled(delay, false, [serial](base::Timer&) { shared().deliver(serial); });
    pending_.push_back({std::move(request), std::move(timer), serial});
    answer("");
}

void LocalNotificationCenter::deliver(uint64_t serial) {
    std::lock_guard lock(mutex_);
    auto entry =
        std::find_if(pending_.begin(), pending_.end(), [serial](const Pending& p) { return p.serial == serial; });
    // The entry may be gone because it was removed or replaced; then nothing is delivered.
    if (entry == pending_.end()) return;
    delivered_.push_back({std::move(entry->request), base::Clock::wallTime()});
    pending_.erase(entry);
}

void LocalNotificationCenter::removePendingNotificationRequests(const std::vector<std::string>& identifiers) {
    std::lock_guard lock(mutex_);
    std::erase_if(pending_, [&](Pending& entry) {
        if (!listed(identifiers, entry.request.identifier)) return false;
        // Invalidating the timer means a removed request is never delivered. Delivered entries are
        // left alone.
        entry.timer->invalidate();
        return true;
    });
}

void LocalNotificationCenter::removeDeliveredNotifications(const std::vector<std::string>& identifiers) {
    std::lock_guard lock(mutex_);
    std::erase_if(delivered_, [&](const DeliveredNotification& entry) {
        return listed(identifiers, entry.request.identifier);
    });
}

std::vector<NotificationRequest> LocalNotificationCenter::pendingRequests() const {
    std::lock_guard lock(mutex_);
    std::vector<NotificationRequest> requests;
    for (const auto& entry : pending_) requests.push_back(entry.request);
    return requests;
}

std::vector<DeliveredNotification> LocalNotificationCenter::deliveredNotifications() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

void LocalNotificationCenter::resetForTesting() {
    std::lock_guard lock(mutex_);
    for (auto& entry : pending_) entry.timer->invalidate();
    // nextSerial_ keeps counting, so serials stay unique across resets.
    pending_.clear();
    delivered_.clear();
}

}  // namespace sys
