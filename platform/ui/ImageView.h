#pragma once
// Shows an image placed by the content mode (scale to fill by default; aspect fit, aspect fill,
// centred, ...). A template image, or any image when the view asks for it, is drawn in the
// tint colour. Image views do not take touches unless told to.
#include <memory>

#include "View.h"

namespace ui {

class Image;

class ImageView : public View {
public:
    explicit ImageView(const Rect& frame = {}, std::shared_ptr<Image> image = nullptr);
    explicit ImageView(std::shared_ptr<Image> image);

    std::shared_ptr<Image> image() const { return image_; }
    void setImage(std::shared_ptr<Image> image);
    std::shared_ptr<Image> highlightedImage() const { return highlightedImage_; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { changeDrawn(highlighted_, highlighted); }
    // Tint every image, not only templates (buttons of the system type do).
    void setTintsAllImages(bool tints) { changeDrawn(tintsAllImages_, tints); }

    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    // Where the image lands in the bounds under the content mode.
    Rect imageRect() const;
    void draw(Canvas& canvas) const override;

private:
    std::shared_ptr<Image> shownImage() const;

    std::shared_ptr<Image> image_;
    std::shared_ptr<Image> highlightedImage_;
    bool highlighted_ = false;
    bool tintsAllImages_ = false;
};

}  // namespace ui
