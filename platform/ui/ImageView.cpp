/*
 * Places the shown image in the bounds under the content mode and draws it, tinted when it is a
 * template or the view tints everything, unless the image asks to stay original.
 */
#include "ImageView.h"

#include <algorithm>

#include "Canvas.h"
#include "Image.h"

namespace ui {

ImageView::ImageView(const Rect& frame, std::shared_ptr<Image> image) : View(frame), image_(std::move(image)) {
    setUserInteractionEnabled(false);
}

// The frame starts at the origin with the image's size; a null image gives a zero frame.
ImageView::ImageView(std::shared_ptr<Image> image)
    : ImageView(Rect{{0, 0}, image ? image->size() : Size{}}, image) {}

void ImageView::setImage(std::shared_ptr<Image> image) {
    image_ = std::move(image);
    // Layout is marked because the intrinsic size follows the image.
    setNeedsLayout();
    setNeedsDisplay();
}

std::shared_ptr<Image> ImageView::shownImage() const {
    // The highlighted image is used only when the view is highlighted and one is set; otherwise
    // the normal image is shown.
    return highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
}

// The offered size is ignored: the answer is always the image's own size, or zero with no image.
Size ImageView::sizeThatFits(Size) const {
    auto image = shownImage();
    return image ? image->size() : Size{};
}

Size ImageView::intrinsicContentSize() const {
    auto image = shownImage();
    // Unlike sizeThatFits(), having no image reports no intrinsic metric rather than a zero size.
    return image ? image->size() : Size{kNoIntrinsicMetric, kNoIntrinsicMetric};
}

Rect ImageView::imageRect() const {
    auto image = shownImage();
    Rect box = bounds();
    if (!image) return box;
    Size size = image->size();
    // An empty image size would divide by zero below, so the whole bounds are used.
    if (size.width <= 0 || size.height <= 0) return box;
    // For a 200x100 box and a 50x50 image, fit is min(4, 2) = 2, giving 100x100 at x 50, and fill
    // is 4, giving 200x200 that overflows by 50 above and below.
    double fit = std::min(box.width() / size.width, box.height() / size.height);
    double fill = std::max(box.width() / size.width, box.height() / size.height);
    auto centred = [&box](Size inner) {
        return Rect{box.midX() - inner.width / 2, box.midY() - inner.height / 2, inner.width, inner.height};
    };
    switch (contentMode()) {
    case ContentMode::scaleToFill: return box;
    case ContentMode::scaleAspectFit: return centred({size.width * fit, size.height * fit});
    case ContentMode::scaleAspectFill: return centred({size.width * fill, size.height * fill});
    case ContentMode::center: return centred(size);
    // Edge and corner modes keep the image unscaled, so a larger image spills past the bounds.
    case ContentMode::top: return {box.midX() - size.width / 2, box.minY(), size.width, size.height};
    case ContentMode::bottom: return {box.midX() - size.width / 2, box.maxY() - size.height, size.width, size.height};
    case ContentMode::left: return {box.minX(), box.midY() - size.height / 2, size.width, size.height};
    case ContentMode::right: return {box.maxX() - size.width, box.midY() - size.height / 2, size.width, size.height};
    case ContentMode::topLeft: return {box.minX(), box.minY(), size.width, size.height};
    case ContentMode::topRight: return {box.maxX() - size.width, box.minY(), size.width, size.height};
    case ContentMode::bottomLeft: return {box.minX(), box.maxY() - size.height, size.width, size.height};
    case ContentMode::bottomRight: return {box.maxX() - size.width, box.maxY() - size.height, size.width, size.height};
    }
    // Reached only for a mode outside those listed.
    return box;
}

void ImageView::draw(Canvas& canvas) const {
    auto image = shownImage();
    if (!image) return;
    bool tinted = image->isTemplate() || tintsAllImages_;
    // An always-original image is never tinted, even when the view tints all images.
    if (image->renderingMode() == ImageRenderingMode::alwaysOriginal) tinted = false;
    canvas.drawImage(*image, imageRect(), tinted ? std::optional<Color>(tintColor()) : std::nullopt);
}

}  // namespace ui
