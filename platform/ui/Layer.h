#pragma once
// A node of the drawing tree. Every view is backed by a layer that holds its geometry (bounds,
// position, transform) and look (background, corners, border, shadow, opacity, clipping); a
// view's subviews' layers are sublayers of its layer, so plain layers (shapes, gradients, a
// camera preview) can sit below or above subviews and zPosition orders siblings. A layer also
// keeps keyed animations (a spinner's rotation, a pulse) that the renderer does not play; tests
// read them. Change a view's geometry through the view, which also lays out its subviews.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Color.h"
#include "Geometry.h"

namespace ui {

class Canvas;
class DirtyRegion;
class Image;
class View;

// A property animation kept under a key: what the phone would play, recorded.
struct LayerAnimation {
    std::string keyPath;     // "transform.rotation.z", "opacity", "transform.scale", ...
    double fromValue = 0;
    double toValue = 0;
    double duration = 0;
    double repeatCount = 0;  // infinity: forever
    bool autoreverses = false;
    bool removedOnCompletion = true;
};

class Layer : public std::enable_shared_from_this<Layer> {
public:
    Layer();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // Geometry: the frame is the position (the centre) and bounds size under the transform.
    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const { return bounds_; }
    void setBounds(const Rect& bounds) { changeCovering(bounds_, bounds); }
    Point position() const { return position_; }
    void setPosition(Point position) { changeCovering(position_, position); }
    AffineTransform affineTransform() const { return transform_; }
    void setAffineTransform(const AffineTransform& transform) { changeCovering(transform_, transform); }
    double zPosition() const { return zPosition_; }
    void setZPosition(double z) { changeCovering(zPosition_, z); }

    // Look.
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { changeCovering(hidden_, hidden); }
    double opacity() const { return opacity_; }
    void setOpacity(double opacity) { changeCovering(opacity_, opacity); }
    Color backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const Color& color) { changeCovering(backgroundColor_, color); }
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius) { changeCovering(cornerRadius_, radius); }
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width) { changeCovering(borderWidth_, width); }
    Color borderColor() const { return borderColor_; }
    void setBorderColor(const Color& color) { changeCovering(borderColor_, color); }
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks) { changeCovering(masksToBounds_, masks); }
    Color shadowColor() const { return shadowColor_; }
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double opacity) { changeCovering(shadowOpacity_, opacity); }
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size offset) { changeCovering(shadowOffset_, offset); }
    double shadowRadius() const { return shadowRadius_; }
    // An image drawn to fill the bounds (below sublayers).
    std::shared_ptr<Image> contents() const { return contents_; }
    std::string name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    // Tree.
    std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    void addSublayer(const std::shared_ptr<Layer>& layer);
    // Index past the end appends.
    void insertSublayer(const std::shared_ptr<Layer>& layer, size_t index);
    void insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer& sibling);
    void removeFromSuperlayer();
    // Sublayers in drawing order: by zPosition, ties in sublayer order.
    std::vector<std::shared_ptr<Layer>> sublayersInDrawingOrder() const;

    // Keyed animations.
    void addAnimation(const LayerAnimation& animation, const std::string& key);
    void removeAnimation(const std::string& key);
    std::optional<LayerAnimation> animation(const std::string& key) const;
    std::vector<std::string> animationKeys() const;

    // The view this layer backs, or null for a plain layer.
    View* view() const { return view_; }

    // Draws what is special to this layer, in its bounds coordinates (after the background and
    // contents, before the sublayers). The view's draw() for a view's layer.
    virtual void drawContent(Canvas& canvas) const;
    // Where drawContent() paints, in bounds coordinates: the bounds, unless it paints past them.
    virtual Rect contentExtent() const { return bounds_; }

    // Marks what this layer and its sublayers cover as needing display in the window at the root
    // of its tree; nothing outside a window. Any change of what it draws calls it, as its own
    // properties' setters do.
    void setNeedsDisplay() const;
    // Only this part of the bounds changed.
    void setNeedsDisplayInRect(const Rect& rect) const;
    // What the layer draws on, in its bounds coordinates: its bounds, its shadow and the visible
    // sublayers (those outside the bounds cut off when it clips).
    Rect coverage() const;
    // Where a rectangle of this layer's bounds coordinates lies in its superlayer's.
    Rect rectToSuperlayer(const Rect& rect) const;

protected:
    // Sets a member that changes the picture, marking what the layer covers before and after.
    template <class Value>
    void changeCovering(Value& member, const Value& value) {
        if (member == value) return;
        setNeedsDisplay();
        member = value;
        setNeedsDisplay();
    }

private:
    friend class View;
    friend class Window;
    size_t indexOf(const Layer& layer) const;
    void applyFrame(const Rect& frame);

    Rect bounds_;
    Point position_;
    AffineTransform transform_;
    double zPosition_ = 0;
    bool hidden_ = false;
    double opacity_ = 1;
    Color backgroundColor_;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    Color borderColor_ = Color::black();
    bool masksToBounds_ = false;
    Color shadowColor_ = Color::black();
    double shadowOpacity_ = 0;
    Size shadowOffset_{0, -3};
    double shadowRadius_ = 3;
    std::shared_ptr<Image> contents_;
    std::string name_;
    std::weak_ptr<Layer> superlayer_;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    std::map<std::string, LayerAnimation> animations_;
    View* view_ = nullptr;  // cleared by the view's destructor
    DirtyRegion* needsDisplay_ = nullptr;  // set on a window's layer: where marks end up
};

}  // namespace ui
