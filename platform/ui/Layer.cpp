/*
 * Keeps a layer's geometry, its sublayer tree and its keyed animations, and reports what needs
 * redrawing. Position is the frame's centre, and the transform applies about the bounds' centre.
 * Sublayers are owned by shared pointers, and each points back to its superlayer weakly. A redraw
 * request starts from the layer's coverage: its bounds, content, shadow and visible sublayers.
 * That area is mapped up through each superlayer, clipped where one masks to bounds, and added to
 * the root's dirty region, which only a root that has one collects.
 */
#include "Layer.h"

#include <algorithm>
#include <cmath>

#include "DirtyRegion.h"
#include "View.h"

namespace ui {

Layer::Layer() = default;
Layer::~Layer() = default;

Rect Layer::frame() const {
    // The bounds' origin plays no part: the bounds are centred on zero, transformed, then moved to
    // the position.
    Rect centred{-bounds_.width() / 2, -bounds_.height() / 2, bounds_.width(), bounds_.height()};
    return transform_.apply(centred).offsetBy(position_.x, position_.y);
}

void Layer::setFrame(const Rect& frame) {
    const Point oldPosition = position_;
    const Size oldSize = bounds_.size;
    // Marking before and after the change repaints both the old and the new area; an unchanged
    // frame needs only the first.
    setNeedsDisplay();
    applyFrame(frame);
    if (oldPosition == position_ && oldSize == bounds_.size) return;
    setNeedsDisplay();
}

void Layer::applyFrame(const Rect& frame) {
    position_ = frame.center();
    if (transform_.isIdentity()) {
        bounds_.size = frame.size;
        return;
    }
    // The bounds size whose transformed bounding box is the frame, when the transform allows it
    // (a quarter turn swaps the sides); otherwise the frame's size.
    double a = std::fabs(transform_.a), b = std::fabs(transform_.b);
    double c = std::fabs(transform_.c), d = std::fabs(transform_.d);
    double determinant = a * d - c * b;
    // A transform with no inverse, such as a zero scale, cannot give back a size.
    if (std::fabs(determinant) < 1e-9) {
        bounds_.size = frame.size;
        return;
    }
    // For a quarter turn, a = d = 0 and b = c = 1, so the determinant is -1; a 100x40 frame gives
    // width (0 - 40) / -1 = 40 and height (0 - 100) / -1 = 100.
    double width = (d * frame.width() - c * frame.height()) / determinant;
    double height = (a * frame.height() - b * frame.width()) / determinant;
    // A frame the transform cannot produce would give a negative side, which is clamped to zero.
    bounds_.size = {std::max(0.0, width), std::max(0.0, height)};
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) { insertSublayer(layer, sublayers_.size()); }

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, size_t index) {
    if (!layer || layer.get() == this) return;
    // The reference may point into a sublayer list that removal erases; the copy keeps the layer
    // owned.
    auto keep = layer;
    keep->removeFromSuperlayer();
    // Clamped after removal, because re-adding a layer already here shrinks the list first.
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->superlayer_ = weak_from_this();
    keep->setNeedsDisplay();
}

void Layer::insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer& sibling) {
    if (layer.get() == &sibling) return;
    auto keep = layer;
    keep->removeFromSuperlayer();
    // The index is taken after removal, so it allows for the shift; a sibling that is not a child
    // gives the list's size, which appends.
    insertSublayer(keep, indexOf(sibling));
}

void Layer::removeFromSuperlayer() {
    auto parent = superlayer_.lock();
    if (!parent) return;
    // Marked while the path to the root still exists, so the old area is repainted.
    setNeedsDisplay();
    superlayer_.reset();
    auto& siblings = parent->sublayers_;
    // Every entry pointing at this layer is erased.
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [this](const std::shared_ptr<Layer>& layer) { return layer.get() == this; }),
                   siblings.end());
}

size_t Layer::indexOf(const Layer& layer) const {
    for (size_t i = 0; i < sublayers_.size(); ++i) {
        if (sublayers_[i].get() == &layer) return i;
    }
    return sublayers_.size();
}

std::vector<std::shared_ptr<Layer>> Layer::sublayersInDrawingOrder() const {
    auto ordered = sublayers_;
    // A stable sort keeps insertion order among equal z positions.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& left, const auto& right) { return left->zPosition() < right->zPosition(); });
    return ordered;
}

// The same key replaces the earlier animation.
void Layer::addAnimation(const LayerAnimation& animation, const std::string& key) { animations_[key] = animation; }

void Layer::removeAnimation(const std::string& key) { animations_.erase(key); }

std::optional<LayerAnimation> Layer::animation(const std::string& key) const {
    auto found = animations_.find(key);
    if (found == animations_.end()) return std::nullopt;
    return found->second;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& [key, animation] : animations_) keys.push_back(key);
    return keys;
}

Rect Layer::rectToSuperlayer(const Rect& rect) const {
    const Point middle = bounds_.center();
    // Points are taken relative to the bounds' centre, transformed, then moved by the position.
    return mappedBounds(rect, [&](Point point) { return transform_.apply(point - middle) + position_; });
}

Rect Layer::coverage() const {
    Rect covered = unionOf(bounds_, contentExtent());
    if (shadowOpacity_ > 0) {
        const double spread = shadowRadius_;
        // The shadow covers the bounds moved by the offset and grown by the radius on each side.
        covered = unionOf(covered, bounds_.offsetBy(shadowOffset_.width, shadowOffset_.height).insetBy(-spread, -spread));
    }
    Rect below;
    for (const auto& sublayer : sublayers_) {
        if (sublayer->hidden_ || sublayer->opacity_ <= 0) continue;
        below = unionOf(below, sublayer->rectToSuperlayer(sublayer->coverage()));
    }
    // Masking clips only the sublayers' coverage, not the layer's own shadow or content.
    if (masksToBounds_) below = intersectionOf(below, bounds_);
    return unionOf(covered, below);
}

void Layer::setNeedsDisplay() const { setNeedsDisplayInRect(coverage()); }

void Layer::setNeedsDisplayInRect(const Rect& part) const {
    // The root first: a tree outside a window costs no measuring.
    const Layer* root = this;
    while (auto parent = root->superlayer_.lock()) {
        // Under a hidden or fully transparent ancestor nothing shows, so nothing is recorded.
        if (parent->hidden_ || parent->opacity_ <= 0) return;
        root = parent.get();
    }
    // A root without a dirty region returns before any mapping is done.
    if (!root->needsDisplay_) return;
    Rect rect = part;
    for (const Layer* layer = this; layer != root;) {
        const auto parent = layer->superlayer_.lock();
        rect = layer->rectToSuperlayer(rect);
        // Every layer below the root has a live parent, found by the walk above.
        if (parent->masksToBounds_) rect = intersectionOf(rect, parent->bounds_);
        layer = parent.get();
    }
    // The root is drawn at its bounds, wherever its frame is.
    root->needsDisplay_->add(intersectionOf(rect, root->bounds_).offsetBy(-root->bounds_.minX(), -root->bounds_.minY()));
}

void Layer::drawContent(Canvas& canvas) const {
    // Only a layer backed by a view draws content, through that view.
    if (view_) view_->draw(canvas);
}

}  // namespace ui
