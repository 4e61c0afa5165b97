/*
 * Implements the view tree on top of a Layer per view. Every geometry and look setter writes
 * through to the layer and notes an animated change only when the value really changes. Hierarchy
 * edits keep subviews_ and the layer's sublayers in the same order, and they notify superview,
 * window and tint changes afterwards. Layout is requested per view and run from the window on a
 * posted main-loop task. Coordinates convert through the root by chaining each view's bounds
 * centre, transform and position. One process-wide weak slot holds the first responder.
 */
#include "View.h"

#include <algorithm>

#include "Animation.h"
#include "GestureRecognizer.h"
#include "Layer.h"
#include "Touch.h"
#include "ViewController.h"
#include "Window.h"
#include "platform/base/RunLoop.h"

namespace ui {
namespace {

// A single slot for the whole process. Being weak, it lets a destroyed view stop being first
// responder without any other cleanup.
std::weak_ptr<View>& firstResponderSlot() {
    static std::weak_ptr<View> responder;
    return responder;
}

}  // namespace

View::View(const Rect& frame) : layer_(std::make_shared<Layer>()) {
    layer_->view_ = this;
    layer_->setFrame(frame);
}

// Clears every back pointer that the layer, the subviews and the recognizers hold to this view.
// The handlers are moved out first, so one that registers another handler does not touch the
// vector being run.
View::~View() {
    layer_->view_ = nullptr;
    for (auto& subview : subviews_) subview->superview_ = nullptr;
    for (auto& recognizer : recognizers_) recognizer->view_ = nullptr;
    auto handlers = std::move(destroyHandlers_);
    for (auto& handler : handlers) handler();
}

Rect View::frame() const { return layer_->frame(); }

// Both the frame and the size are captured before the write. sizeDidChange then returns early when
// the bounds size stayed the same.
void View::setFrame(const Rect& frame) {
    Size oldSize = layer_->bounds().size;
    Rect oldFrame = layer_->frame();
    layer_->setFrame(frame);
    if (!(oldFrame == layer_->frame())) detail::noteAnimatedChange(*this);
    sizeDidChange(oldSize);
}

Rect View::bounds() const { return layer_->bounds(); }

void View::setBounds(const Rect& bounds) {
    Size oldSize = layer_->bounds().size;
    if (!(bounds == layer_->bounds())) detail::noteAnimatedChange(*this);
    layer_->setBounds(bounds);
    sizeDidChange(oldSize);
}

Point View::center() const { return layer_->position(); }

void View::setCenter(Point center) {
    if (!(center == layer_->position())) detail::noteAnimatedChange(*this);
    layer_->setPosition(center);
}

AffineTransform View::transform() const { return layer_->affineTransform(); }

void View::setTransform(const AffineTransform& transform) {
    if (!(transform == layer_->affineTransform())) detail::noteAnimatedChange(*this);
    layer_->setAffineTransform(transform);
}

bool View::isHidden() const { return layer_->isHidden(); }

// An unchanged value returns before the superview is asked to lay out.
void View::setHidden(bool hidden) {
    if (hidden == layer_->isHidden()) return;
    layer_->setHidden(hidden);
    // Containers that arrange their children (stacks) lay out again.
    if (superview_) superview_->setNeedsLayout();
}

double View::alpha() const { return layer_->opacity(); }

void View::setAlpha(double alpha) {
    if (alpha != layer_->opacity()) detail::noteAnimatedChange(*this);
    layer_->setOpacity(alpha);
}

Color View::backgroundColor() const { return layer_->backgroundColor(); }

void View::setBackgroundColor(const Color& color) {
    if (!(color == layer_->backgroundColor())) detail::noteAnimatedChange(*this);
    layer_->setBackgroundColor(color);
}

bool View::clipsToBounds() const { return layer_->masksToBounds(); }

void View::setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }

// Walks up until a view with its own tint is found.
Color View::tintColor() const {
    for (const View* view = this; view; view = view->superview_) {
        if (view->hasTint_) return view->tint_;
    }
    return Color::systemBlue();
}

void View::setTintColor(const Color& color) {
    hasTint_ = true;
    tint_ = color;
    notifyTintChange();
}

// Only subviews without their own tint are told, so a view that sets a tint shields its whole
// subtree.
void View::notifyTintChange() {
    tintColorDidChange();
    setNeedsDisplay();
    for (auto& subview : subviews_) {
        if (!subview->hasTint_) subview->notifyTintChange();
    }
}

// Pre-order depth-first search, so this view is checked before its children.
std::shared_ptr<View> View::viewWithTag(int tag) {
    if (tag_ == tag) return shared_from_this();
    for (auto& subview : subviews_) {
        if (auto found = subview->viewWithTag(tag)) return found;
    }
    return nullptr;
}

std::shared_ptr<View> View::viewWithAccessibilityIdentifier(const std::string& identifier) {
    if (accessibilityIdentifier_ == identifier) return shared_from_this();
    for (auto& subview : subviews_) {
        if (auto found = subview->viewWithAccessibilityIdentifier(identifier)) return found;
    }
    return nullptr;
}

void View::addSubview(const std::shared_ptr<View>& view) { insertSubview(view, subviews_.size()); }

void View::insertSubview(const std::shared_ptr<View>& view, size_t index) {
    // Refuses null, the view itself, and any ancestor, since inserting an ancestor would make a
    // cycle.
    if (!view || view.get() == this || isDescendantOf(*view)) return;
    // Holding a reference keeps the view alive while it is detached from its current parent.
    auto keep = view;
    auto oldWindow = keep->window();
    if (keep->superview_ == this) {
        size_t current = std::find(subviews_.begin(), subviews_.end(), keep) - subviews_.begin();
        // The index counts the list before the view is removed. Moving A in [A, B, C] to index 2
        // becomes index 1 in [B, C], which gives [B, A, C].
        if (current < index) --index;
    }
    keep->detachFromSuperview();
    // Indices past the end append.
    insertSubviewAt(keep, std::min(index, subviews_.size()));
    keep->didMoveToSuperview();
    // Window hooks run only when the view's window actually changes.
    if (keep->window() != oldWindow) keep->notifyWindowChange();
    setNeedsLayout();
}

void View::insertSubviewAt(const std::shared_ptr<View>& view, size_t index) {
    // The layer goes below the layer of the subview it is placed under, so plain layers added
    // to this view's layer keep their place relative to the subviews.
    if (index < subviews_.size()) {
        // The layer goes below the layer of the subview that will follow it, so plain sublayers
        // keep their place relative to the subviews.
        layer_->insertSublayerBelow(view->layer_, *subviews_[index]->layer_);
    } else {
        layer_->addSublayer(view->layer_);
    }
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->superview_ = this;
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    // A sibling that is not found gives the end index, so the view is appended.
    auto found = std::find(subviews_.begin(), subviews_.end(), sibling);
    insertSubview(view, found - subviews_.begin());
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    auto found = std::find(subviews_.begin(), subviews_.end(), sibling);
    insertSubview(view, found == subviews_.end() ? subviews_.size() : (found - subviews_.begin()) + 1);
}

// `keep` holds the view alive while its parent drops the reference that owned it.
void View::removeFromSuperview() {
    if (!superview_) return;
    auto keep = shared_from_this();
    bool hadWindow = window() != nullptr;
    detachFromSuperview();
    didMoveToSuperview();
    if (hadWindow) notifyWindowChange();
}

void View::detachFromSuperview() {
    View* parent = superview_;
    if (!parent) return;
    // Focus is given up before the view leaves the tree, when it is the first responder or
    // contains it.
    if (isFirstResponder() || (firstResponder() && firstResponder()->isDescendantOf(*this))) {
        firstResponder()->resignFirstResponder();
    }
    auto& siblings = parent->subviews_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), shared_from_this()), siblings.end());
    layer_->removeFromSuperlayer();
    superview_ = nullptr;
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
    if (!view || view->superview_ != this) return;
    subviews_.erase(std::remove(subviews_.begin(), subviews_.end(), view), subviews_.end());
    subviews_.push_back(view);
    layer_->addSublayer(view->layer_);
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
    if (!view || view->superview_ != this) return;
    subviews_.erase(std::remove(subviews_.begin(), subviews_.end(), view), subviews_.end());
    subviews_.insert(subviews_.begin(), view);
    layer_->insertSublayer(view->layer_, 0);
}

// Returns null when the parent is not owned by a shared_ptr.
std::shared_ptr<View> View::superview() const { return superview_ ? superview_->weak_from_this().lock() : nullptr; }

bool View::isDescendantOf(const View& view) const {
    for (const View* current = this; current; current = current->superview_) {
        if (current == &view) return true;
    }
    return false;
}

// The root is a window only when the top of the tree is of type Window.
std::shared_ptr<Window> View::window() const {
    const View* root = this;
    while (root->superview_) root = root->superview_;
    return std::dynamic_pointer_cast<Window>(std::const_pointer_cast<View>(root->weak_from_this().lock()));
}

// The child list is copied, because didMoveToWindow hooks may add or remove subviews during the
// walk.
void View::notifyWindowChange() {
    didMoveToWindow();
    if (window()) setNeedsLayout();
    auto children = subviews_;
    for (auto& subview : children) subview->notifyWindowChange();
}

// The view is always marked, but a pass is queued only inside a window. Each call posts its own
// task, and the pass lays out the whole window from the top, keeping only a weak hold on it.
void View::setNeedsLayout() {
    needsLayout_ = true;
    auto host = window();
    if (!host) return;
    std::weak_ptr<Window> weakWindow = host;
    base::RunLoop::main().post([weakWindow] {
        if (auto strong = weakWindow.lock()) strong->layoutIfNeeded();
    });
}

// The flag is cleared before layoutSubviews, so a setNeedsLayout made during layout marks the view
// again. The controller hooks surround the view's own pass. Children are walked from a copy and
// are laid out even when this view was not marked.
void View::layoutIfNeeded() {
    auto keep = weak_from_this().lock();
    if (needsLayout_) {
        needsLayout_ = false;
        auto controller = controller_.lock();
        if (controller) controller->viewWillLayoutSubviews();
        layoutSubviews();
        if (controller) controller->viewDidLayoutSubviews();
    }
    auto children = subviews_;
    for (auto& subview : children) subview->layoutIfNeeded();
}

// A pinned size is applied to the frame at once, and the superview lays out again to honour it.
void View::setFixedSize(std::optional<Size> size) {
    fixedSize_ = size;
    if (size) setFrame({frame().origin, *size});
    if (superview_) superview_->setNeedsLayout();
}

Size View::sizeThatFits(Size) const { return bounds().size; }

void View::sizeToFit() {
    Size fitted = sizeThatFits(bounds().size);
    Rect current = frame();
    setFrame({current.origin, fitted});
}

// For a window top inset of 47 and a view 20 below the window's top and 100 tall, the top is 47 −
// 20 = 27, clamped to between 0 and 100.
EdgeInsets View::safeAreaInsets() const {
    auto host = window();
    if (!host) return {};
    EdgeInsets windowInsets = host->safeAreaInsets();
    if (host.get() == this) return windowInsets;
    Rect inWindow = convertRect(bounds(), host.get());
    Rect windowBounds = host->bounds();
    return {std::clamp(windowInsets.top - (inWindow.minY() - windowBounds.minY()), 0.0, inWindow.height()),
            std::clamp(windowInsets.left - (inWindow.minX() - windowBounds.minX()), 0.0, inWindow.width()),
            std::clamp(windowInsets.bottom - (windowBounds.maxY() - inWindow.maxY()), 0.0, inWindow.height()),
            std::clamp(windowInsets.right - (windowBounds.maxX() - inWindow.maxX()), 0.0, inWindow.width())};
}

// Subviews are resized and layout is requested only when the bounds size really changed.
void View::sizeDidChange(Size oldSize) {
    if (oldSize == layer_->bounds().size) return;
    if (autoresizesSubviews_) resizeSubviews(oldSize);
    setNeedsLayout();
}

// Spreads a change of this view's size over each subview's flexible margins and dimensions.
void View::resizeSubviews(Size oldSize) {
    Size newSize = layer_->bounds().size;
    auto distribute = [](double delta, bool flexibleBefore, bool flexibleSize, bool flexibleAfter, double before,
                         double size, double after, double& newBefore, double& newSize) {
        newBefore = before;
        newSize = size;
        // The change is shared among the flexible parts in proportion to their old lengths. If the
        // width grows from 100 to 200 and a subview is at x 10, 80 wide, with the left margin and
        // width flexible, the flexible total is 90. x becomes 10 + 100·10/90 ≈ 21.1 and the width
        // 80 + 100·80/90 ≈ 168.9, and the rest goes to the right margin. When every flexible part
        // is zero long, the change is split evenly among them.
        double flexible = (flexibleBefore ? before : 0) + (flexibleSize ? size : 0) + (flexibleAfter ? after : 0);
        int parts = int(flexibleBefore) + int(flexibleSize) + int(flexibleAfter);
        if (parts == 0) return;
        if (flexible > 0) {
            if (flexibleBefore) newBefore += delta * before / flexible;
            if (flexibleSize) newSize += delta * size / flexible;
        } else {
            if (flexibleBefore) newBefore += delta / parts;
            if (flexibleSize) newSize += delta / parts;
        }
    };
    for (auto& subview : subviews_) {
        unsigned mask = subview->autoresizingMask_;
        if (mask == Autoresizing::none) continue;
        Rect frame = subview->frame();
        double x, width, y, height;
        distribute(newSize.width - oldSize.width, mask & Autoresizing::flexibleLeftMargin,
                   mask & Autoresizing::flexibleWidth, mask & Autoresizing::flexibleRightMargin, frame.minX(),
                   frame.width(), oldSize.width - frame.maxX(), x, width);
        distribute(newSize.height - oldSize.height, mask & Autoresizing::flexibleTopMargin,
                   mask & Autoresizing::flexibleHeight, mask & Autoresizing::flexibleBottomMargin, frame.minY(),
                   frame.height(), oldSize.height - frame.maxY(), y, height);
        // Shrinking can push a dimension below zero, so sizes are clamped at 0.
        subview->setFrame({x, y, std::max(0.0, width), std::max(0.0, height)});
    }
}

// The point is taken relative to the bounds midpoint, transformed, and then placed at the layer's
// position in the superview.
Point View::pointToSuperview(Point point) const {
    Rect box = layer_->bounds();
    Point local{point.x - box.midX(), point.y - box.midY()};
    return layer_->affineTransform().apply(local) + layer_->position();
}

Point View::pointFromSuperview(Point point) const {
    Rect box = layer_->bounds();
    // The exact inverse of pointToSuperview: the position is removed, the transform is undone, and
    // the result goes back to bounds coordinates.
    Point local = layer_->affineTransform().inverted().apply(point - layer_->position());
    return {local.x + box.midX(), local.y + box.midY()};
}

Point View::pointToRoot(Point point) const {
    // The walk stops below the root, so root coordinates are the root's own bounds coordinates,
    // and its transform is never applied.
    for (const View* view = this; view->superview_; view = view->superview_) point = view->pointToSuperview(point);
    return point;
}

Point View::pointFromRoot(Point point) const {
    std::vector<const View*> chain;
    // Ancestors are applied from the root downward, the reverse of the upward walk.
    for (const View* view = this; view->superview_; view = view->superview_) chain.push_back(view);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) point = (*it)->pointFromSuperview(point);
    return point;
}

Point View::convertPoint(Point point, const View* to) const {
    Point root = pointToRoot(point);
    return to ? to->pointFromRoot(root) : root;
}

Point View::convertPointFrom(Point point, const View* from) const {
    Point root = from ? from->pointToRoot(point) : point;
    return pointFromRoot(root);
}

Rect View::convertRect(const Rect& rect, const View* to) const {
    return mappedBounds(rect, [this, to](Point point) { return convertPoint(point, to); });
}

Rect View::convertRectFrom(const Rect& rect, const View* from) const {
    return mappedBounds(rect, [this, from](Point point) { return convertPointFrom(point, from); });
}

std::shared_ptr<View> View::hitTest(Point point) {
    // A hidden, nearly transparent or non-interactive view, or a point outside its bounds,
    // excludes the whole subtree. So a subview sticking out of its parent cannot be hit there.
    if (isHidden() || alpha() < 0.01 || !userInteractionEnabled_ || !pointInside(point)) return nullptr;
    // Subviews are tried front-most first, each with the point in its own coordinates. When none
    // is hit, the view itself takes the point.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        auto& subview = *it;
        if (auto hit = subview->hitTest(subview->pointFromSuperview(point))) return hit;
    }
    return shared_from_this();
}

bool View::pointInside(Point point) const { return bounds().contains(point); }

// By default each phase is passed up the superview chain until a view handles it.
void View::touchesBegan(const Touch& touch) {
    if (auto parent = superview()) parent->touchesBegan(touch);
}

void View::touchesMoved(const Touch& touch) {
    if (auto parent = superview()) parent->touchesMoved(touch);
}

void View::touchesEnded(const Touch& touch) {
    if (auto parent = superview()) parent->touchesEnded(touch);
}

void View::touchesCancelled(const Touch& touch) {
    if (auto parent = superview()) parent->touchesCancelled(touch);
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    if (!recognizer) return;
    // A recognizer belongs to one view at a time and is taken from its previous view first.
    if (auto previous = recognizer->view()) previous->removeGestureRecognizer(recognizer);
    recognizers_.push_back(recognizer);
    recognizer->view_ = this;
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    auto found = std::find(recognizers_.begin(), recognizers_.end(), recognizer);
    if (found == recognizers_.end()) return;
    (*found)->view_ = nullptr;
    recognizers_.erase(found);
}

bool View::becomeFirstResponder() {
    if (!canBecomeFirstResponder()) return false;
    if (isFirstResponder()) return true;
    // Focus moves only when the current first responder agrees to resign.
    if (auto current = firstResponder(); current && !current->resignFirstResponder()) return false;
    firstResponderSlot() = weak_from_this();
    // A field shows its caret while it has the keyboard.
    setNeedsDisplay();
    return true;
}

bool View::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    firstResponderSlot().reset();
    setNeedsDisplay();
    return true;
}

bool View::isFirstResponder() const { return firstResponderSlot().lock().get() == this; }

bool View::endEditing() {
    auto current = firstResponder();
    // Fails when there is no first responder or it lies outside this view.
    if (!current || !current->isDescendantOf(*this)) return false;
    return current->resignFirstResponder();
}

std::shared_ptr<View> View::firstResponder() { return firstResponderSlot().lock(); }

void View::draw(Canvas&) const {}

void View::setNeedsDisplay() const { layer_->setNeedsDisplay(); }

void View::setContentMode(ContentMode mode) {
    if (mode == contentMode_) return;
    contentMode_ = mode;
    setNeedsDisplay();
}

// Handlers run in the destructor, in the order they were added.
void View::onDestroy(std::function<void()> handler) { destroyHandlers_.push_back(std::move(handler)); }

}  // namespace ui
