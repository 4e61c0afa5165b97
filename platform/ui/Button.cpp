/*
 * Shows a title label and an image view side by side, keeping per-state titles, attributed titles,
 * colours and images in maps keyed by control state bits. Every setter, state change and tint
 * change runs refreshContent. It resolves each value for the current state through lookup, pushes
 * it into the two subviews, hides whichever is empty and asks for layout. layoutSubviews then
 * places the image, and the title after it, in the content area according to the control's
 * alignments.
 */
#include "Button.h"

#include <algorithm>

#include "Image.h"
#include "ImageView.h"
#include "Label.h"

namespace ui {
namespace {

constexpr double kDefaultTitleSize = 15;

// Moves the rect without resizing it: left and top push it right and down, while right and bottom
// pull it back, so insets of left 4 and right 1 move it 3 to the right.
Rect shifted(const Rect& rect, const EdgeInsets& insets) {
    return rect.offsetBy(insets.left - insets.right, insets.top - insets.bottom);
}

}  // namespace

Button::Button(const Rect& frame, ButtonType type)
    : Control(frame), type_(type), titleLabel_(std::make_shared<Label>()), imageView_(std::make_shared<ImageView>()) {
    titleLabel_->setFont(Font::system(kDefaultTitleSize));
    titleLabel_->setTextAlignment(TextAlignment::center);
    imageView_->setContentMode(ContentMode::scaleAspectFit);
    imageView_->setTintsAllImages(type == ButtonType::system);
    addSubview(imageView_);
    addSubview(titleLabel_);
    refreshContent();
}

template <class Value>
const Value* Button::lookup(const std::map<unsigned, Value>& values, unsigned state) {
    // Tries the exact state, then the state without highlighted, then only its selected bit, then
    // normal. For highlighted|selected that is highlighted|selected, selected, selected again,
    // normal, so a pressed selected button keeps its selected values. The returned pointer points
    // into the map and stays valid until that map changes.
    for (unsigned candidate : {state, state & ~ControlState::highlighted, state & ControlState::selected,
                               ControlState::normal}) {
        if (auto found = values.find(candidate); found != values.end()) return &found->second;
    }
    return nullptr;
}

void Button::setTitle(const std::string& title, unsigned state) {
    titles_[state] = title;
    refreshContent();
}

std::string Button::title(unsigned state) const {
    const auto* found = lookup(titles_, state);
    return found ? *found : std::string();
}

void Button::setAttributedTitle(const AttributedString& title, unsigned state) {
    attributedTitles_[state] = title;
    refreshContent();
}

std::optional<AttributedString> Button::attributedTitle(unsigned state) const {
    const auto* found = lookup(attributedTitles_, state);
    return found ? std::optional<AttributedString>(*found) : std::nullopt;
}

void Button::setTitleColor(const Color& color, unsigned state) {
    titleColors_[state] = color;
    refreshContent();
}

Color Button::titleColor(unsigned state) const {
    if (const auto* found = lookup(titleColors_, state)) return *found;
    // With no colour set for any fallback state, a system button uses its tint colour, or a
    // translucent grey when disabled; a custom button uses white.
    if (type_ == ButtonType::system) {
        return (state & ControlState::disabled) ? Color::white(0.5, 0.7) : tintColor();
    }
    return Color::white();
}

void Button::setImage(std::shared_ptr<Image> image, unsigned state) {
    images_[state] = std::move(image);
    refreshContent();
}

std::shared_ptr<Image> Button::image(unsigned state) const {
    const auto* found = lookup(images_, state);
    return found ? *found : nullptr;
}

void Button::setImageEdgeInsets(const EdgeInsets& insets) {
    imageInsets_ = insets;
    setNeedsLayout();
}

void Button::stateDidChange() { refreshContent(); }

void Button::tintColorDidChange() { refreshContent(); }

void Button::refreshContent() {
    unsigned current = state();
    if (auto attributed = attributedTitle(current)) {
        titleLabel_->setAttributedText(*attributed);
    } else {
        titleLabel_->setText(title(current));
    }
    titleLabel_->setTextColor(titleColor(current));
    imageView_->setImage(image(current));
    // An empty title is hidden, and layoutSubviews and sizeThatFits then size it as zero; the
    // image view is hidden while no image resolves for the state.
    titleLabel_->setHidden(titleLabel_->text().empty());
    imageView_->setHidden(!imageView_->image());
    setNeedsLayout();
}

Size Button::imageSize() const {
    auto shown = imageView_->image();
    if (!shown) return {};
    Rect content = bounds().inset(contentInsets_);
    Size natural = shown->size();
    if (content.width() <= 0 || content.height() <= 0) return natural;
    // Images larger than the content area shrink to fit it, keeping their aspect.
    double factor = std::min({1.0, content.width() / natural.width, content.height() / natural.height});
    // For a 40 by 30 content area and an 80 by 40 image, the factor is min(1, 0.5, 0.75) = 0.5,
    // giving 40 by 20; an image that already fits keeps factor 1.
    return {natural.width * factor, natural.height * factor};
}

Size Button::sizeThatFits(Size) const {
    Size title = titleLabel_->isHidden() ? Size{} : titleLabel_->sizeThatFits({});
    Size image = imageView_->image() ? imageView_->image()->size() : Size{};
    return {title.width + image.width + contentInsets_.left + contentInsets_.right,
            std::max(title.height, image.height) + contentInsets_.top + contentInsets_.bottom};
}

void Button::layoutSubviews() {
    Rect content = bounds().inset(contentInsets_);
    Size image = imageSize();
    Size title = titleLabel_->isHidden() ? Size{} : titleLabel_->sizeThatFits({});
    // The title gets only the width the image leaves, never below zero: with 100 of content, a
    // 30-wide image and a 90-wide title, the title is cut to 70.
    title.width = std::min(title.width, std::max(0.0, content.width() - image.width));
    double total = image.width + title.width;
    double x = content.minX();
    // Centre and right place the combined run, so centred in content from 0 to 100 with a total of
    // 70 gives x = 50 - 35 = 15; other alignments start at the left edge.
    switch (contentHorizontalAlignment()) {
    case ContentHorizontalAlignment::center: x = content.midX() - total / 2; break;
    case ContentHorizontalAlignment::right: x = content.maxX() - total; break;
    default: break;
    }
    auto verticalOrigin = [&content, this](double height) {
        switch (contentVerticalAlignment()) {
        case ContentVerticalAlignment::top: return content.minY();
        case ContentVerticalAlignment::bottom: return content.maxY() - height;
        default: return content.midY() - height / 2;
        }
    };
    // Each frame is placed first and then moved by its own edge insets, which never change its
    // size.
    imageView_->setFrame(shifted({x, verticalOrigin(image.height), image.width, image.height}, imageInsets_));
    titleLabel_->setFrame(
        shifted({x + image.width, verticalOrigin(title.height), title.width, title.height}, titleInsets_));
}

}  // namespace ui
