#include "PageControl.h"

#include <algorithm>

#include "Canvas.h"

namespace ui {
namespace {

constexpr double kDot = 8;
constexpr double kGap = 8;

}  // namespace

PageControl::PageControl(const Rect& frame) : Control(frame) {}

void PageControl::setNumberOfPages(int pages) {
    changeDrawn(pages_, std::max(0, pages));
    setCurrentPage(current_);
}

void PageControl::setCurrentPage(int page) { changeDrawn(current_, std::clamp(page, 0, std::max(0, pages_ - 1))); }

bool PageControl::select(int page) {
    if (!isEnabled() || page < 0 || page >= pages_ || page == current_) return false;
    current_ = page;
    setNeedsDisplay();
    sendActions(ControlEvent::valueChanged);
    return true;
}

void PageControl::draw(Canvas& canvas) const {
    if (pages_ == 0 || (hidesForSinglePage_ && pages_ == 1)) return;
    Rect box = bounds();
    double total = pages_ * kDot + (pages_ - 1) * kGap;
    double x = box.midX() - total / 2;
    for (int page = 0; page < pages_; ++page) {
        canvas.fill(Path::ellipse({x, box.midY() - kDot / 2, kDot, kDot}), page == current_ ? currentTint_ : indicatorTint_);
        x += kDot + kGap;
    }
}

}  // namespace ui
