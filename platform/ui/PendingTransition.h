#pragma once
// Internal to the toolkit: the end of a screen transition (the did-appear calls and the
// completion). Without animation it ends at once; animated, it ends after its duration on the
// main loop, or earlier when the next transition must start and calls finishNow().
#include <functional>
#include <memory>

namespace ui::detail {

class PendingTransition {
public:
    static std::shared_ptr<PendingTransition> start(bool animated, double duration, std::function<void()> finish);
    // Runs the end now unless it already ran.
    void finishNow();
    bool isFinished() const { return !finish_; }

    explicit PendingTransition(std::function<void()> finish) : finish_(std::move(finish)) {}

private:
    std::function<void()> finish_;
};

inline void finishIfPending(const std::shared_ptr<PendingTransition>& transition) {
    if (transition) transition->finishNow();
}

}  // namespace ui::detail
