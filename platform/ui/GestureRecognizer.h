#pragma once
// Gesture recognisers attached to views: tap, pan, pinch and long press. Nothing here tracks
// fingers; a test (or a driver) sets what the gesture measured (location, translation, scale)
// and fires a state, and the recogniser runs its actions as the phone's would. A disabled
// recogniser, or one whose delegate refuses to begin, does nothing; nor does one that requires
// another to fail while that other is recognising its gesture (a tap beside a pan: a drag is
// never also taken for a tap).
#include <functional>
#include <memory>
#include <vector>

#include "Geometry.h"

namespace ui {

class View;
class GestureRecognizer;

enum class GestureState { possible, began, changed, ended, cancelled, failed };

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    virtual bool shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) { return false; }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action = {});
    virtual ~GestureRecognizer() = default;
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    void addAction(Action action);
    GestureState state() const { return state_; }
    std::shared_ptr<View> view() const;
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    // Whether a recognised gesture takes the touch from the views under it. Touches are not
    // routed through recognisers here, so this is only kept for the screen that sets it.
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }
    void setDelegate(std::weak_ptr<GestureRecognizerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
    // This recogniser begins only when `other` has not recognised its gesture: while `other` is
    // in progress (began or changed), this one fails.
    void requireToFail(const std::shared_ptr<GestureRecognizer>& other);

    // The location is kept in the coordinates of the recogniser's view.
    Point locationIn(const View* view) const;
    void setLocation(Point locationInView) { location_ = locationInView; }

    // Moves to the state and runs the actions. Returns false when nothing ran.
    bool fire(GestureState state);

protected:
    View* attachedView() const { return view_; }

private:
    bool waitsForAnotherInProgress() const;

    friend class View;
    View* view_ = nullptr;  // cleared by the view when it lets go or is destroyed
    std::weak_ptr<GestureRecognizerDelegate> delegate_;
    std::vector<Action> actions_;
    std::vector<std::weak_ptr<GestureRecognizer>> requiredToFail_;
    GestureState state_ = GestureState::possible;
    Point location_;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
};

class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    // A recognised tap at a location in the view.
    bool tap(Point locationInView);
};

class PanGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    // The translation is kept in the view's coordinates.
    Point translationIn(const View* view) const;
    void setTranslation(Point translation, const View* view);
    // One step of a pan: sets the translation (in the view) and fires the state.
    bool pan(GestureState state, Point translationInView);

private:
    Point vectorIn(Point vector, const View* view) const;
    Point translation_;
};

class PinchGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    double scale() const { return scale_; }
    void setScale(double scale) { scale_ = scale; }
    bool pinch(GestureState state, double scale);

private:
    double scale_ = 1;
};

}  // namespace ui
