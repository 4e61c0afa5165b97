#pragma once
// Fingers on a view tree, as the phone's system delivers them. Each finger that goes down is
// hit-tested and the view found receives its touch (began, moved..., ended or cancelled), and the
// gesture recognisers on that view and on the views above it see the gestures the fingers make:
// a finger lifted near where it went down taps, one that travels further pans, a second finger
// that comes down beside it pinches. A control takes its own taps (a tap recogniser above a
// button does not see them) and a slider or switch its own drags. A recognised pan or tap takes
// the touch from its view when the recogniser cancels touches in its view. Points are in the
// root's coordinates. The desktop window feeds it mouse buttons and touchscreen fingers; it
// knows no windowing library. Main thread.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Touch.h"

namespace ui {
class GestureRecognizer;
class PanGestureRecognizer;
class PinchGestureRecognizer;
class View;
}  // namespace ui

namespace desktop {

class TouchRouter {
public:
    using FingerId = int64_t;
    // How far (in points) a finger travels before it is no longer a tap and may pan.
    static constexpr double kTapSlop = 10;

    explicit TouchRouter(std::shared_ptr<ui::View> root);
    TouchRouter(const TouchRouter&) = delete;
    TouchRouter& operator=(const TouchRouter&) = delete;

    void fingerDown(FingerId finger, ui::Point point);
    void fingerMoved(FingerId finger, ui::Point point);
    void fingerUp(FingerId finger, ui::Point point);
    // Every finger leaves without acting (the window lost the pointer or closes).
    void cancelAll();
    // One short pinch by `factor` over the view at `point`: what a mouse offers for two fingers.
    void pinchAt(ui::Point point, double factor);

private:
    // A recogniser that may see a finger's gestures, and what lies between it and the finger.
    struct Candidate {
        std::weak_ptr<ui::GestureRecognizer> recognizer;
        bool aboveControl = false;  // a control lies below the recogniser's view
        bool aboveDragControl = false;  // a slider or switch does
    };
    struct Finger {
        explicit Finger(std::shared_ptr<ui::View> root) : touch(std::move(root)) {}
        ui::TouchSequence touch;
        ui::Point start;
        ui::Point last;
        std::vector<Candidate> candidates;
        bool travelled = false;
        bool spent = false;  // it served a pinch: the rest of its way does nothing
    };

    std::vector<Candidate> candidatesAt(ui::Point point) const;
    template <class Recognizer>
    std::shared_ptr<Recognizer> first(const std::vector<Candidate>& candidates, bool allowedAboveControl,
                                      bool allowedAboveDragControl) const;
    // The vector from `from` to `to` (root points) in the coordinates of `view`.
    ui::Point vectorIn(const ui::View& view, ui::Point from, ui::Point to) const;
    ui::Point locationIn(const ui::View& view, ui::Point point) const;
    void movePrimary(Finger& finger, ui::Point point);
    void beginPan(Finger& finger, ui::Point point);
    void continuePan(ui::Point from, ui::Point to, bool ending);
    void liftPrimary(Finger& finger, ui::Point point);
    void beginPinch(FingerId second, ui::Point point);
    void movePinch();
    void endPinch();

    std::shared_ptr<ui::View> root_;
    std::map<FingerId, Finger> fingers_;
    std::optional<FingerId> primary_;
    std::shared_ptr<ui::PanGestureRecognizer> pan_;
    std::shared_ptr<ui::PinchGestureRecognizer> pinch_;
    std::optional<FingerId> pinchPartner_;
    double pinchDistance_ = 0;
    bool pinchBegan_ = false;
};

}  // namespace desktop
