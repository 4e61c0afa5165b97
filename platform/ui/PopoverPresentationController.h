#pragma once
// Where a popover points: the view and rectangle it is anchored to and the arrow directions it
// may use. A screen presented with the popover style (a share sheet on a tablet) is placed next
// to the anchor; tests read the anchor to see where a popover would open.
#include <memory>

#include "Geometry.h"

namespace ui {

class View;

namespace ArrowDirection {
inline constexpr unsigned up = 1 << 0;
inline constexpr unsigned down = 1 << 1;
inline constexpr unsigned left = 1 << 2;
inline constexpr unsigned right = 1 << 3;
inline constexpr unsigned any = up | down | left | right;
}  // namespace ArrowDirection

class PopoverPresentationController {
public:
    std::shared_ptr<View> sourceView() const { return sourceView_.lock(); }
    void setSourceView(const std::shared_ptr<View>& view) { sourceView_ = view; }
    Rect sourceRect() const { return sourceRect_; }
    void setSourceRect(const Rect& rect) { sourceRect_ = rect; }
    unsigned permittedArrowDirections() const { return arrowDirections_; }
    void setPermittedArrowDirections(unsigned directions) { arrowDirections_ = directions; }

private:
    std::weak_ptr<View> sourceView_;
    Rect sourceRect_;
    unsigned arrowDirections_ = ArrowDirection::any;
};

}  // namespace ui
