/*
 * Decides whether a notification shows and keeps a record of what was presented. A foreground
 * notification goes to the delegate through answers_.answerLater and is recorded with the options
 * its completion gives first. A background one is recorded at once with banner, list and sound.
 * Both paths meet in record, which drops answers whose ticket is no longer current, files the rest
 * under their thread identifier and, for options other than none, posts the shown observer's call
 * to the main run loop. openNotification marks the newest matching entry opened and passes its
 * custom data on; the observer and push service are called outside the mutex.
 */
#include "NotificationPresenter.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "PushService.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Values.h"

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
    // The ticket is taken now, before the deferred work, so a resetForTesting that advances
    // answers_ in between makes record drop this answer.
    const auto ticket = answers_.current();
    answers_.answerLater([notification, ticket] {
        auto& presenter = shared();
        // Fetched inside the deferred call, so the delegate set at that moment decides; a released
        // delegate counts as none, and the notification is kept with none, which shows nothing.
        auto delegate = presenter.delegate();
        if (!delegate) {
            presenter.record(ticket, notification, PresentationOption::none);
            return;
        }
        // Every copy of the completion shares this flag; exchange returns the old value, so only
        // the first call records and later calls, from any thread, are ignored.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        delegate->willPresentNotification(presenter, notification, [notification, ticket, answered](unsigned options) {
            if (answered->exchange(true)) return;
            shared().record(ticket, notification, options);
        });
    });
}

void NotificationPresenter::presentInBackground(UserNotification notification) {
    using namespace PresentationOption;
    // No delegate step here: the options are 16 | 8 | 2 = 26.
    record(answers_.current(), std::move(notification), banner | list | sound);
}

// A flood of pushes comes through here: the centre and the shown observer share one copy.
void NotificationPresenter::record(AnswerGeneration::Ticket ticket, UserNotification notification, unsigned options) {
    // Built before the lock; the one shared object goes both into presentations_ and into the
    // posted observer call.
    auto presentation = std::make_shared<Presentation>(Presentation{std::move(notification), options});
    {
        std::lock_guard lock(mutex_);
        if (!answers_.isCurrent(ticket)) return;
        presentations_.add(presentation->notification.threadIdentifier, presentation);
    }
    // Answers of none are still kept, and presentations() lists them, but the observer hears only
    // shown ones.
    if (options != PresentationOption::none) {
        base::RunLoop::main().post([presentation = std::move(presentation)] { shared().tellShown(*presentation); });
    }
}

void NotificationPresenter::tellShown(const Presentation& presentation) {
    // Copied under the lock and called after it is released, so the observer may call back into
    // the presenter without blocking on mutex_.
    ShownObserver observer;
    {
        std::lock_guard lock(mutex_);
        observer = shownObserver_;
    }
    if (observer) observer(presentation);
}

void NotificationPresenter::setShownObserver(ShownObserver observer) {
    std::lock_guard lock(mutex_);
    shownObserver_ = std::move(observer);
}

bool NotificationPresenter::openNotification(const std::string& identifier) {
    OpenedNotification opened;
    {
        std::lock_guard lock(mutex_);
        auto* found = presentations_.newest([&](const std::shared_ptr<Presentation>& shown) {
            // Only a shown, not yet opened entry matches, so a second tap on the same identifier
            // returns false.
            return shown->notification.identifier == identifier && shown->options != PresentationOption::none &&
                   !shown->opened;
        });
        if (!found) return false;
        (*found)->opened = true;
        // The additional data is userInfo's "custom" member's "a" when that is an object;
        // otherwise opened goes out with its default additionalData.
        const auto* custom = base::values::find((*found)->notification.userInfo, "custom");
        const auto* data = custom ? base::values::find(*custom, "a") : nullptr;
        if (data && data->is_object()) opened.additionalData = *data;
    }
    PushService::shared().openNotification(opened);
    return true;
}

std::vector<NotificationPresenter::Presentation> NotificationPresenter::presentations() const {
    std::lock_guard lock(mutex_);
    std::vector<Presentation> presentations;
    // Copies each kept Presentation, so the caller's snapshot does not change with later opens.
    for (const auto& kept : presentations_.items()) presentations.push_back(*kept);
    return presentations;
}

void NotificationPresenter::resetForTesting() {
    std::lock_guard lock(mutex_);
    delegate_.reset();
    presentations_.clear();
    shownObserver_ = nullptr;
    // Advancing makes every ticket handed out before the reset stale, so record drops pending
    // delegate answers.
    answers_.advance();
}

}  // namespace sys
