#pragma once
// View animations as the screens ask for them: the changes are applied at once, and the
// completion runs after the delay plus the duration on the main loop (so tests move the manual
// clock to see it). Each animate() call is recorded with its timing and the views whose frame,
// bounds, centre, transform, alpha or background it changed, and the spring it was asked to follow
// if any; tests read the recent records.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ui {

class View;

// A spring curve: damping ratio (1 settles without overshoot, less oscillates) and the initial
// velocity as a share of the whole change per second.
struct SpringParameters {
    double damping = 1;
    double initialVelocity = 0;
};

struct AnimationRecord {
    double duration = 0;
    double delay = 0;
    std::vector<std::weak_ptr<View>> views;
    std::optional<SpringParameters> spring;
    bool touched(const View& view) const;
};

using AnimationCompletion = std::function<void(bool finished)>;

void animate(double duration, double delay, const std::function<void()>& changes,
             AnimationCompletion completion = {});
void animate(double duration, const std::function<void()>& changes, AnimationCompletion completion = {});
void animateWithSpring(double duration, double delay, SpringParameters spring, const std::function<void()>& changes,
                       AnimationCompletion completion = {});
// Applies changes outside any animation, even inside an animate() block.
void performWithoutAnimation(const std::function<void()>& changes);

class AnimationLog {
public:
    // The most recent animate() calls, oldest first (a bounded history).
    static std::vector<AnimationRecord> recent();
    static std::optional<AnimationRecord> last();
    static void clear();
};

namespace detail {
// Called by views when an animatable property changes.
void noteAnimatedChange(View& view);
}  // namespace detail

}  // namespace ui
