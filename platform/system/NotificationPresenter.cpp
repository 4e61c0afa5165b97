#include "NotificationPresenter.h"

#include <atomic>

#include "platform/base/RunLoop.h"

namespace sys {

NotificationPresenter& NotificationPresenter::shared() {
    static NotificationPresenter presenter;
    return presenter;
}

void NotificationPresenter::setDelegate(const std::shared_ptr<NotificationPresenterDelegate>& delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

std::shared_ptr<NotificationPresenterDelegate> NotificationPresenter::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void NotificationPresenter::presentInForeground(const UserNotification& notification) {
    uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        generation = generation_;
    }
    base::RunLoop::main().post([notification, generation] {
        auto& presenter = shared();
        auto delegate = presenter.delegate();
        if (!delegate) {
            presenter.record(generation, notification, PresentationOption::none);
            return;
        }
        auto answered = std::make_shared<std::atomic<bool>>(false);
        delegate->willPresentNotification(presenter, notification, [notification, generation, answered](unsigned options) {
            if (answered->exchange(true)) return;
            shared().record(generation, notification, options);
        });
    });
}

void NotificationPresenter::record(uint64_t generation, const UserNotification& notification, unsigned options) {
    std::lock_guard lock(mutex_);
    if (generation == generation_) presentations_.push_back({notification, options});
}

std::vector<NotificationPresenter::Presentation> NotificationPresenter::presentations() const {
    std::lock_guard lock(mutex_);
    return presentations_;
}

void NotificationPresenter::resetForTesting() {
    std::lock_guard lock(mutex_);
    delegate_.reset();
    presentations_.clear();
    ++generation_;
}

}  // namespace sys
