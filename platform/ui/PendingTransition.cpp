#include "PendingTransition.h"

#include "platform/base/RunLoop.h"

namespace ui::detail {

std::shared_ptr<PendingTransition> PendingTransition::start(bool animated, double duration,
                                                            std::function<void()> finish) {
    auto transition = std::make_shared<PendingTransition>(std::move(finish));
    if (animated) {
        base::RunLoop::main().postAfter(duration, [transition] { transition->finishNow(); });
    } else {
        transition->finishNow();
    }
    return transition;
}

void PendingTransition::finishNow() {
    if (!finish_) return;
    auto finish = std::move(finish_);
    finish_ = nullptr;
    finish();
}

}  // namespace ui::detail
