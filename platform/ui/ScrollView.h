#pragma once
// A view that shows part of a larger content: the content offset is the origin of its bounds,
// so subviews placed in content coordinates scroll with it. Setting the offset from code tells
// the delegate it scrolled; drag() is a person's drag to an offset: will-begin-dragging, the
// move (clamped to the content, snapped to a page when paging), did-scroll, did-end-dragging,
// and did-end-decelerating when paging.
#include <memory>

#include "View.h"

namespace ui {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool willDecelerate) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
};

class ScrollView : public View {
public:
    static constexpr double kScrollAnimationDuration = 0.3;

    explicit ScrollView(const Rect& frame = {});

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    Point contentOffset() const { return bounds().origin; }
    // Animated: did-end-scrolling-animation follows after the animation's duration.
    void setContentOffset(Point offset, bool animated = false);
    bool bounces() const { return bounces_; }
    std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // Does nothing while scrolling is off.
    void drag(Point offset);
    // The offset kept inside the content and its insets.
    Point clampedOffset(Point offset) const;

protected:
    // The offset changed (before the delegate hears of it).
    virtual void contentOffsetDidChange() {}

private:
    void moveTo(Point offset);

    Size contentSize_;
    EdgeInsets contentInset_;
    bool scrollEnabled_ = true;
    bool pagingEnabled_ = false;
    bool bounces_ = true;
    std::weak_ptr<ScrollViewDelegate> delegate_;
};

}  // namespace ui
