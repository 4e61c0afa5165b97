/*
 * Drives the callback from a repeating main-loop timer at kRefreshInterval, stamping each tick
 * with the clock time before calling it.
 */
#include "platform/ui/DisplayLink.h"

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"

namespace ui {

std::shared_ptr<DisplayLink> DisplayLink::create(Callback callback) {
    return std::make_shared<DisplayLink>(std::move(callback));
}

DisplayLink::DisplayLink(Callback callback) : callback_(std::move(callback)) {}

DisplayLink::~DisplayLink() { invalidate(); }

void DisplayLink::addToMainRunLoop() {
    // A second call keeps the existing timer, so refreshes never double up.
    if (timer_) return;
    // The timer holds the link weakly: a link that nobody keeps stops refreshing.
    timer_ = scheduleTimer(kRefreshInterval, true, [](DisplayLink& link) {
        link.timestamp_ = base::Clock::now();
        if (link.callback_) link.callback_(link);
    });
}

void DisplayLink::invalidate() {
    // Also run by the destructor, so a link that goes away stops its timer.
    base::Timer::cancel(timer_);
}

bool DisplayLink::isRunning() const { return timer_ && timer_->isValid(); }

}  // namespace ui
