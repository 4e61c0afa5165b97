/*
 * TransportTask lets only one outcome through: whichever of cancel and finish claims it first
 * queues that result for the completion, and later calls do nothing. Progress reports go to the
 * same queue and stop once a result is claimed or delivered. defaultTransport returns the override
 * set by setDefault, else CurlTransport::shared().
 */
#include "Transport.h"

#include <mutex>

#include "CurlTransport.h"
#include "platform/base/Queue.h"

namespace net {

TransportTask::TransportTask(std::shared_ptr<base::Queue> queue, TransportProgress progress,
                             TransportCompletion completion, std::function<void()> onCancel)
    : queue_(std::move(queue)),
      progress_(std::move(progress)),
      completion_(std::move(completion)),
      onCancel_(std::move(onCancel)) {}

void TransportTask::cancel() {
    // A cancel after finish does nothing, and onCancel runs only for the cancel that won, after
    // its cancelled result is queued.
    if (claimed_.exchange(true)) return;
    deliver({{}, HttpError::cancelled()});
    if (onCancel_) onCancel_();
}

bool TransportTask::finish(TransportResult result) {
    if (claimed_.exchange(true)) return false;
    deliver(std::move(result));
    return true;
}

void TransportTask::deliver(TransportResult result) {
    // Only the winner of the claim gets here, so completion_ needs no lock. It is released after
    // running: it often holds the caller, which may hold this task.
    queue_->async([self = shared_from_this(), result = std::move(result)] {
        self->completed_ = true;
        auto completion = std::move(self->completion_);
        self->completion_ = nullptr;
        if (completion) completion(result);
    });
}

void TransportTask::reportProgress(int64_t sent, int64_t total) {
    if (!progress_ || claimed_) return;
    queue_->async([self = shared_from_this(), sent, total] {
        // Rechecked when it runs, so a report still queued when the result was delivered is
        // dropped.
        if (!self->completed_ && self->progress_) self->progress_(sent, total);
    });
}

namespace {

std::mutex defaultMutex;
std::shared_ptr<Transport> defaultOverride;

}  // namespace

std::shared_ptr<Transport> Transport::defaultTransport() {
    {
        std::lock_guard lock(defaultMutex);
        // setDefault(nullptr) clears the override and returns this to the shared curl transport,
        // which is fetched outside the lock.
        if (defaultOverride) return defaultOverride;
    }
    return CurlTransport::shared();
}

void Transport::setDefault(std::shared_ptr<Transport> transport) {
    std::lock_guard lock(defaultMutex);
    defaultOverride = std::move(transport);
}

}  // namespace net
