#pragma once
// One finger on the screen. A TouchSequence is what tests use to put a finger down on a view
// tree the way a person would: begin() hit-tests the point and the view found receives the
// whole sequence (began, moved..., ended or cancelled); views that do not handle a touch pass it
// to their superview. Locations are kept in the coordinates of the tree's root.
#include <memory>
#include <string>

#include "Geometry.h"

namespace ui {

class View;

enum class TouchPhase { began, moved, ended, cancelled };

class Touch {
public:
    Touch(std::shared_ptr<View> root, std::shared_ptr<View> view, Point rootLocation, Point previousRootLocation,
          TouchPhase phase);

    TouchPhase phase() const { return phase_; }
    // The view the finger went down on.
    std::shared_ptr<View> view() const { return view_.lock(); }
    Point locationIn(const View& view) const;

private:
    std::weak_ptr<View> root_;
    std::weak_ptr<View> view_;
    Point rootLocation_;
    Point previousRootLocation_;
    TouchPhase phase_;
};

class TouchSequence {
public:
    // `root` is the top of the tree (usually a window); points are in its coordinates.
    explicit TouchSequence(std::shared_ptr<View> root);

    // False when nothing under the point takes touches.
    bool begin(Point point);
    void move(Point point);
    void end(Point point);
    void end() { end(last_); }
    void cancel();
    std::shared_ptr<View> target() const { return target_; }

private:
    Touch make(Point point, TouchPhase phase) const;

    std::shared_ptr<View> root_;
    std::shared_ptr<View> target_;
    Point last_;
};

// The view a finger at the point (in `root`'s coordinates) lands on: the front-most view there,
// or, when that is no control and lies in none, the nearest control whose hit area reaches the
// point and whose centre a finger reaches. So a small control keeps a target of 44 x 44 points
// (up to the midpoint to a neighbour) without drawing larger, and never takes another's touches.
std::shared_ptr<View> touchTarget(View& root, Point point);

// The centre of `view` in the coordinates of `root`, the top of its tree.
Point centreIn(const View& root, const View& view);
// Whether a finger at the centre of `view` lands on it (or on a view inside it): not when the
// view is hidden, transparent, of zero size, outside `root`'s tree or covered there by another.
bool reachesCentre(View& root, const View& view);
// Why a finger at the centre of `view` would not land on it ("hidden", "covered by a ui::View",
// "disabled"...), for a person reading a failure; empty when it would land and the view would act.
std::string whyUnreachable(View& root, const View& view);
// A person's tap at the centre of `view` through `root`'s hit-testing; false, touching nothing,
// when the finger would not land on the view.
bool tapCentre(const std::shared_ptr<View>& root, const View& view);
// A person's drag: the finger goes down at the centre of `view` through `root`'s hit-testing,
// moves to `end` (in `root`'s coordinates) in `steps` even steps and lifts there; false, touching
// nothing, when the finger would not land on the view.
bool dragFromCentre(const std::shared_ptr<View>& root, const View& view, Point end, int steps);

}  // namespace ui
