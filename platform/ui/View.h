#pragma once
// A rectangle on screen and the base of every control. A view has a frame in its superview, its
// own bounds, a centre and a transform, all kept by its backing layer; a look (hidden, alpha,
// background, tint, clipping); a tag and an accessibility identifier to be found by (the latter is
// how UI automation names an element); and an ordered list of subviews, front-most
// last. Layout: setNeedsLayout() marks a view and queues a layout pass of its window on the main
// loop; layoutIfNeeded() lays out at once; layoutSubviews() is the hook, and subviews follow
// their autoresizing mask when the bounds change size. Events: hitTest() finds the front-most
// visible, interactive view under a point; touches that a view does not handle go to its
// superview. Drawing: draw() paints the view's own content into a Canvas; the Renderer paints
// the whole tree, a window only the regions marked as needing display. Views belong to the main
// thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Color.h"
#include "Geometry.h"
#include "platform/ui/ControlActions.h"

namespace ui {

class Canvas;
class GestureRecognizer;
class Layer;
class Touch;
class ViewController;
class Window;

namespace Autoresizing {
inline constexpr unsigned none = 0;
inline constexpr unsigned flexibleLeftMargin = 1 << 0;
inline constexpr unsigned flexibleWidth = 1 << 1;
inline constexpr unsigned flexibleRightMargin = 1 << 2;
inline constexpr unsigned flexibleTopMargin = 1 << 3;
inline constexpr unsigned flexibleHeight = 1 << 4;
inline constexpr unsigned flexibleBottomMargin = 1 << 5;
}  // namespace Autoresizing

enum class ContentMode {
    scaleToFill, scaleAspectFit, scaleAspectFill, center, top, bottom, left, right,
    topLeft, topRight, bottomLeft, bottomRight
};

class View : public std::enable_shared_from_this<View>, public ControlActions<View> {
public:
    // Marks a dimension that has no intrinsic size.
    static constexpr double kNoIntrinsicMetric = -1;

    explicit View(const Rect& frame = {});
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Geometry.
    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const;
    void setBounds(const Rect& bounds);
    Point center() const;
    void setCenter(Point center);
    AffineTransform transform() const;
    void setTransform(const AffineTransform& transform);

    // Look.
    bool isHidden() const;
    void setHidden(bool hidden);
    double alpha() const;
    void setAlpha(double alpha);
    Color backgroundColor() const;
    void setBackgroundColor(const Color& color);
    bool clipsToBounds() const;
    void setClipsToBounds(bool clips);
    // The own tint, else the superview's, else the system blue.
    Color tintColor() const;
    void setTintColor(const Color& color);
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    Layer& layer() const { return *layer_; }
    const std::shared_ptr<Layer>& layerPointer() const { return layer_; }

    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // This view or the first descendant (depth first, in subview order) with the tag.
    std::shared_ptr<View> viewWithTag(int tag);
    void setAccessibilityIdentifier(std::string identifier) { accessibilityIdentifier_ = std::move(identifier); }
    // This view or the first descendant (depth first, in subview order) with the identifier.
    std::shared_ptr<View> viewWithAccessibilityIdentifier(const std::string& identifier);
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }

    // Hierarchy.
    std::shared_ptr<View> superview() const;
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(const std::shared_ptr<View>& view);
    // Index past the end appends.
    void insertSubview(const std::shared_ptr<View>& view, size_t index);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void sendSubviewToBack(const std::shared_ptr<View>& view);
    bool isDescendantOf(const View& view) const;
    // The window at the root of this view's tree, or null.
    std::shared_ptr<Window> window() const;

    // Layout.
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view (when marked) and then its subviews (those marked).
    void layoutIfNeeded();
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();
    virtual Size intrinsicContentSize() const { return {kNoIntrinsicMetric, kNoIntrinsicMetric}; }
    // A size pinned the way width and height constraints pin it: containers that arrange their
    // children (stacks) use it before the intrinsic size.
    std::optional<Size> fixedSize() const { return fixedSize_; }
    void setFixedSize(std::optional<Size> size);
    // The part of the window's safe-area insets that overlaps this view; zero outside a window.
    virtual EdgeInsets safeAreaInsets() const;

    // Coordinates: `other` null means the root of this view's tree (the window).
    Point convertPoint(Point point, const View* to) const;
    Point convertPointFrom(Point point, const View* from) const;
    Rect convertRect(const Rect& rect, const View* to) const;
    Rect convertRectFrom(const Rect& rect, const View* from) const;

    // Events.
    virtual std::shared_ptr<View> hitTest(Point point);
    virtual bool pointInside(Point point) const;
    virtual void touchesBegan(const Touch& touch);
    virtual void touchesMoved(const Touch& touch);
    virtual void touchesEnded(const Touch& touch);
    virtual void touchesCancelled(const Touch& touch);
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // Keyboard focus: one view at a time is the first responder.
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // Resigns the first responder when it is this view or inside it.
    bool endEditing();
    static std::shared_ptr<View> firstResponder();

    // Paints this view's own content in bounds coordinates (background, border and subviews are
    // drawn by the renderer).
    virtual void draw(Canvas& canvas) const;
    // What draw() paints changed: the window draws this view's region again. Geometry, visibility
    // and the layer's look mark themselves.
    void setNeedsDisplay() const;

    // Runs when the view is destroyed: helpers tie the life of what they attach to the view.
    void onDestroy(std::function<void()> handler);

protected:
    // Sets a member that draw() paints, marking the view when the value changes.
    template <class Value>
    void changeDrawn(Value& member, const Value& value) {
        if (member == value) return;
        member = value;
        setNeedsDisplay();
    }
    virtual void layoutSubviews() {}
    virtual void didMoveToWindow() {}
    virtual void didMoveToSuperview() {}
    virtual void tintColorDidChange() {}

private:
    friend class ViewController;
    friend class GestureRecognizer;
    void insertSubviewAt(const std::shared_ptr<View>& view, size_t index);
    void detachFromSuperview();
    void notifyWindowChange();
    void notifyTintChange();
    void resizeSubviews(Size oldSize);
    void sizeDidChange(Size oldSize);
    Point pointToSuperview(Point point) const;
    Point pointFromSuperview(Point point) const;
    Point pointToRoot(Point point) const;
    Point pointFromRoot(Point point) const;

    std::shared_ptr<Layer> layer_;
    View* superview_ = nullptr;  // the parent owns this view; cleared when it lets go
    std::vector<std::shared_ptr<View>> subviews_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::vector<std::function<void()>> destroyHandlers_;
    std::weak_ptr<ViewController> controller_;
    bool hasTint_ = false;
    Color tint_;
    ContentMode contentMode_ = ContentMode::scaleToFill;
    int tag_ = 0;
    std::string accessibilityIdentifier_;
    bool userInteractionEnabled_ = true;
    unsigned autoresizingMask_ = Autoresizing::none;
    bool autoresizesSubviews_ = true;
    bool needsLayout_ = true;
    std::optional<Size> fixedSize_;
};

}  // namespace ui
