#pragma once
// Internal to the toolkit: the end of a screen transition (the did-appear calls and the
// completion). Without animation it ends at once; animated, it ends after its duration on the
// main loop, or earlier when the next transition must start and calls finishNow().
//
// The end holds the screens it finishes while the screens hold the transition, so the end itself
// belongs to the main loop's timer: a loop emptied without running it takes the end along,
// instead of leaving screens and end to keep each other alive.
#include <functional>
#include <memory>

namespace ui::detail {

class PendingTransition {
public:
    static std::shared_ptr<PendingTransition> start(bool animated, double duration, std::function<void()> finish);
    // Runs the end now unless it already ran or was dropped with the loop.
    void finishNow();
    bool isFinished() const;

private:
    struct End {
        std::function<void()> finish;
        void run();
    };
    std::weak_ptr<End> end_;
};

inline void finishIfPending(const std::shared_ptr<PendingTransition>& transition) {
    if (transition) transition->finishNow();
}

}  // namespace ui::detail
