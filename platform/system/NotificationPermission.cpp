/*
 * getStatus() counts the query, then reads PushService's permission on a serial background queue
 * and runs the completion there.
 */
#include "NotificationPermission.h"

#include <atomic>
#include <memory>

#include "platform/base/Queue.h"

namespace sys {
namespace {

std::atomic<int> inFlight{0};

base::SerialQueue& settingsQueue() {
    static auto queue = base::SerialQueue::create("sys.notification-settings");
    return *queue;
}

}  // namespace

void NotificationPermission::getStatus(StatusCompletion completion) {
    // Counting before async means a test never sees 0 while a query waits in the queue.
    ++inFlight;
    settingsQueue().async([completion = std::move(completion)] {
        if (completion) completion(PushService::shared().permission());
        // The count drops only after the completion returns, so a query started inside it is
        // counted first.
        --inFlight;
    });
}

int NotificationPermission::queriesInFlight() { return inFlight.load(); }

}  // namespace sys
