/*
 * start wraps the finish in a shared End. The main loop's timer closure owns it, while the
 * transition keeps only a weak reference, so finishNow and isFinished reach it only while the
 * timer still holds it.
 */
#include "PendingTransition.h"

#include "platform/base/RunLoop.h"

namespace ui::detail {

std::shared_ptr<PendingTransition> PendingTransition::start(bool animated, double duration,
                                                            std::function<void()> finish) {
    auto transition = std::make_shared<PendingTransition>();
    auto end = std::make_shared<End>(End{std::move(finish)});
    if (animated) {
        transition->end_ = end;
        base::RunLoop::main().postAfter(duration, [end] { end->run(); });
    } else {
        // Without animation the end runs before start returns and end_ stays empty, so isFinished
        // is already true.
        end->run();
    }
    return transition;
}

void PendingTransition::End::run() {
    if (!finish) return;
    // The finish is cleared before it is called, so it runs once, and a finishNow reached from
    // inside it does nothing.
    auto ending = std::move(finish);
    finish = nullptr;
    ending();
}

void PendingTransition::finishNow() {
    if (auto end = end_.lock()) end->run();
}

bool PendingTransition::isFinished() const {
    auto end = end_.lock();
    return !end || !end->finish;
}

}  // namespace ui::detail
