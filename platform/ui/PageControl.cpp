/*
 * Draws a centred row of kDot-wide dots with kGap between them, starting at firstDotX; drawing and
 * tap handling share that layout. Both setters clamp their value and redraw through changeDrawn.
 */
#include "PageControl.h"

#include <algorithm>

#include "Canvas.h"
#include "Touch.h"

namespace ui {
namespace {

constexpr double kDot = 8;
constexpr double kGap = 8;

}  // namespace

PageControl::PageControl(const Rect& frame) : Control(frame) {}

void PageControl::setNumberOfPages(int pages) {
    // A negative count becomes 0. The current page is then clamped again, so 5 pages showing page
    // 4 and then set to 3 pages shows page 2.
    changeDrawn(pages_, std::max(0, pages));
    setCurrentPage(current_);
}

void PageControl::setCurrentPage(int page) { changeDrawn(current_, std::clamp(page, 0, std::max(0, pages_ - 1))); }

// The row is n·8 + (n−1)·8 wide. For 3 pages in bounds 0 to 100, that is 40, so the first dot
// starts at 50 − 20 = 30.
double PageControl::firstDotX() const { return bounds().midX() - (pages_ * kDot + (pages_ - 1) * kGap) / 2; }

void PageControl::touchesEnded(const Touch& touch) {
    // Read before the base class's touchesEnded, which may end tracking.
    const bool tapped = isTracking();
    const Point at = touch.locationIn(*this);
    Control::touchesEnded(touch);
    if (!tapped || !hitArea().contains(at)) return;
    const double litCentre = firstDotX() + current_ * (kDot + kGap) + kDot / 2;
    // A tap left of the lit dot's centre goes back one page, anywhere else goes forward one. A
    // move past either end is dropped.
    const int page = at.x < litCentre ? current_ - 1 : current_ + 1;
    if (page < 0 || page >= pages_) return;
    current_ = page;
    setNeedsDisplay();
    sendActions(ControlEvent::valueChanged);
}

void PageControl::draw(Canvas& canvas) const {
    if (pages_ == 0 || (hidesForSinglePage_ && pages_ == 1)) return;
    Rect box = bounds();
    double x = firstDotX();
    for (int page = 0; page < pages_; ++page) {
        canvas.fill(Path::ellipse({x, box.midY() - kDot / 2, kDot, kDot}), page == current_ ? currentTint_ : indicatorTint_);
        x += kDot + kGap;
    }
}

}  // namespace ui
