#include "TextField.h"

#include <algorithm>
#include <cmath>

#include "Canvas.h"
#include "TextLayout.h"
#include "Touch.h"
#include "Utf8.h"

namespace ui {
namespace {

constexpr const char* kSecureBullet = "\u2022";

}  // namespace

TextField::TextField(const Rect& frame) : Control(frame) {}

bool TextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    auto delegate = delegate_.lock();
    if (delegate && !delegate->textFieldShouldBeginEditing(*this)) return false;
    if (!Control::becomeFirstResponder()) return false;
    sendActions(ControlEvent::editingDidBegin);
    return true;
}

bool TextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    Control::resignFirstResponder();
    if (auto delegate = delegate_.lock()) delegate->textFieldDidEndEditing(*this);
    sendActions(ControlEvent::editingDidEnd);
    return true;
}

void TextField::touchesEnded(const Touch& touch) {
    const bool lifted = isTracking() && pointInside(touch.locationIn(*this));
    auto keep = shared_from_this();
    Control::touchesEnded(touch);
    if (lifted) focus();
}

bool TextField::focus() { return isFirstResponder() || becomeFirstResponder(); }

void TextField::edit(TextRange range, const std::string& replacement) {
    if (range.location > text_.size()) return;
    auto delegate = delegate_.lock();
    if (delegate && !delegate->shouldChangeCharacters(*this, range, replacement)) return;
    text_.replace(range.location, std::min(range.length, text_.size() - range.location), replacement);
    sendActions(ControlEvent::editingChanged);
}

bool TextField::type(const std::string& text) {
    if (!focus()) return false;
    auto keep = shared_from_this();
    detail::forEachKeystroke(text, capitalization_, [this](const std::string& key) { edit({text_.size(), 0}, key); });
    return true;
}

bool TextField::paste(const std::string& text) {
    if (!focus()) return false;
    edit({text_.size(), 0}, text);
    return true;
}

bool TextField::deleteBackward() {
    if (!focus()) return false;
    size_t length = detail::lastCodePointLength(text_);
    if (length > 0) edit({text_.size() - length, length}, "");
    return true;
}

bool TextField::pressReturn() {
    if (!focus()) return false;
    auto delegate = delegate_.lock();
    if (delegate && !delegate->textFieldShouldReturn(*this)) return true;
    sendActions(ControlEvent::editingDidEndOnExit | ControlEvent::primaryActionTriggered);
    return true;
}

std::string TextField::shownText() const {
    if (!secure_) return text_;
    std::string bullets;
    for (size_t i = 0; i < detail::codePoints(text_).size(); ++i) bullets += kSecureBullet;
    return bullets;
}

Size TextField::sizeThatFits(Size) const {
    auto layout = TextLayout::make(AttributedString(text_.empty() ? placeholder_ : shownText()), font_, textColor_);
    return {layout.size.width, std::max(layout.size.height, std::ceil(font_.lineHeight()))};
}

void TextField::draw(Canvas& canvas) const {
    bool showsPlaceholder = text_.empty();
    AttributedString shown(showsPlaceholder ? placeholder_ : shownText());
    shown.paragraph().alignment = alignment_;
    auto layout = TextLayout::make(shown, font_, showsPlaceholder ? placeholderColor_ : textColor_,
                                   bounds().width(), 1, LineBreakMode::clipping);
    Rect box = bounds();
    canvas.drawText(layout, {box.minX(), box.midY() - layout.size.height / 2, box.width(), layout.size.height});
}

}  // namespace ui
