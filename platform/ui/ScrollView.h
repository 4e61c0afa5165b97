#pragma once
// A view that shows part of a larger content: the content offset is the origin of its bounds,
// so subviews placed in content coordinates scroll with it.
#include "View.h"

namespace ui {

class ScrollView : public View {
public:
    explicit ScrollView(const Rect& frame = {});

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset);
    // The offset kept inside the content.
    Point clampedOffset(Point offset) const;

protected:
    // The offset changed.
    virtual void contentOffsetDidChange() {}

private:
    Size contentSize_;
};

}  // namespace ui
