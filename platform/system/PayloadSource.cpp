/*
 * Fans diagnostic payloads out to weakly held subscribers. Adding and removing prune expired
 * entries under the mutex, and delivery first copies the live ones into strong references so the
 * subscriber calls run outside the lock.
 */
#include "PayloadSource.h"

#include <algorithm>

namespace sys {

PayloadSource& PayloadSource::shared() {
    static auto* source = new PayloadSource();  // never destroyed: may deliver during exit
    return *source;
}

void PayloadSource::addSubscriber(const std::shared_ptr<PayloadSubscriber>& subscriber) {
    std::lock_guard lock(mutex_);
    // Expired entries are swept on each add, so the list does not grow with subscribers that are
    // gone.
    std::erase_if(subscribers_, [](const auto& entry) { return entry.expired(); });
    subscribers_.push_back(subscriber);
}

void PayloadSource::removeSubscriber(const PayloadSubscriber* subscriber) {
    std::lock_guard lock(mutex_);
    std::erase_if(subscribers_, [subscriber](const auto& entry) {
        auto live = entry.lock();
        // Removal also drops every expired entry; a pointer that matches nothing leaves the live
        // ones in place.
        return !live || live.get() == subscriber;
    });
}

std::vector<std::shared_ptr<PayloadSubscriber>> PayloadSource::liveSubscribers() {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<PayloadSubscriber>> live;
    for (const auto& entry : subscribers_) {
        if (auto subscriber = entry.lock()) live.push_back(subscriber);
    }
    return live;
}

void PayloadSource::deliverDiagnosticPayloads(const std::vector<DiagnosticPayload>& payloads) {
    // The snapshot keeps each subscriber alive through its call, and a subscriber may add or
    // remove others meanwhile without blocking on the mutex.
    for (const auto& subscriber : liveSubscribers()) subscriber->didReceiveDiagnosticPayloads(payloads);
}

}  // namespace sys
