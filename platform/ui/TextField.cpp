/*
 * Implements a one-line editable field. Setters skip equal values and tell the layout cache when
 * the shown string changes. Focus changes consult the delegate and send control events, and the
 * keyboard methods take focus, then route every change through edit(). Sizing and drawing share
 * shownLayout(); while editing, drawing scrolls the line so the caret end stays in view.
 */
#include "TextField.h"

#include <algorithm>
#include <cmath>

#include "Canvas.h"
#include "platform/ui/text/TextLayout.h"
#include "Touch.h"
#include "platform/ui/text/Utf8.h"

namespace ui {
namespace {

constexpr const char* kSecureBullet = "\u2022";
constexpr double kRoundedCornerRadius = 5;
constexpr double kBorderedTextInset = 7;
constexpr double kCaretWidth = 2;
const Color kRoundedBorderColor = Color::white(0.8);

}  // namespace

TextField::TextField(const Rect& frame) : Control(frame) {}

void TextField::setText(const std::string& text) {
    // Equal text returns early, so the layout cache is not cleared for nothing.
    if (text_ == text) return;
    changeDrawn(text_, text);
    // The string reaches the cache through a callback rather than the layout options, so a change
    // to it must be reported here.
    layouts_.textChanged();
}

void TextField::setPlaceholder(const std::string& placeholder) {
    if (placeholder_ == placeholder) return;
    changeDrawn(placeholder_, placeholder);
    layouts_.textChanged();
}

void TextField::setSecureTextEntry(bool secure) {
    if (secure_ == secure) return;
    changeDrawn(secure_, secure);
    layouts_.textChanged();
}

bool TextField::becomeFirstResponder() {
    // Already editing: succeed without asking the delegate or sending editing-did-begin again.
    if (isFirstResponder()) return true;
    auto delegate = delegate_.lock();
    if (delegate && !delegate->textFieldShouldBeginEditing(*this)) return false;
    if (!Control::becomeFirstResponder()) return false;
    sendActions(ControlEvent::editingDidBegin);
    return true;
}

bool TextField::resignFirstResponder() {
    // A field that is not editing resigns as a no-op, so editing-did-end is not sent twice.
    if (!isFirstResponder()) return true;
    Control::resignFirstResponder();
    if (auto delegate = delegate_.lock()) delegate->textFieldDidEndEditing(*this);
    sendActions(ControlEvent::editingDidEnd);
    return true;
}

void TextField::touchesEnded(const Touch& touch) {
    // Read before the base handler runs, as it may change the tracking state.
    const bool lifted = isTracking() && pointInside(touch.locationIn(*this));
    // Holds the field alive in case an action sent by the base handler drops the last other
    // reference to it.
    auto keep = shared_from_this();
    Control::touchesEnded(touch);
    if (lifted) focus();
}

bool TextField::focus() { return isFirstResponder() || becomeFirstResponder(); }

void TextField::edit(TextRange range, const std::string& replacement) {
    // A location equal to the size is allowed and appends; anything beyond is ignored.
    if (range.location > text_.size()) return;
    auto delegate = delegate_.lock();
    if (delegate && !delegate->shouldChangeCharacters(*this, range, replacement)) return;
    // The length is clamped to the text's end: on "abc", range {1, 10} replaces "bc".
    text_.replace(range.location, std::min(range.length, text_.size() - range.location), replacement);
    layouts_.textChanged();
    setNeedsDisplay();
    sendActions(ControlEvent::editingChanged);
}

bool TextField::type(const std::string& text) {
    if (!focus()) return false;
    // Each keystroke can run delegate code and send actions, so the field is kept alive through
    // the whole loop.
    auto keep = shared_from_this();
    // One edit per key at the end of the text: typing "hi" makes two edits and two editing-changed
    // events.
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
    // Removes the whole last code point, two bytes for "é"; on empty text the length is zero and
    // nothing is edited.
    size_t length = detail::lastCodePointLength(text_);
    if (length > 0) edit({text_.size() - length, length}, "");
    return true;
}

bool TextField::pressReturn() {
    if (!focus()) return false;
    auto delegate = delegate_.lock();
    // A refusal still returns true because focus was taken; only the actions are skipped.
    if (delegate && !delegate->textFieldShouldReturn(*this)) return true;
    sendActions(ControlEvent::editingDidEndOnExit | ControlEvent::primaryActionTriggered);
    return true;
}

std::string TextField::shownText() const {
    if (!secure_) return text_;
    std::string bullets;
    // One bullet per code point, not per byte, so "é" shows as a single dot.
    for (size_t i = 0; i < detail::codePoints(text_).size(); ++i) bullets += kSecureBullet;
    return bullets;
}

TextLayout TextField::shownLayout() const {
    const bool showsPlaceholder = text_.empty();
    return layouts_.layout({.font = font_,
                            .color = showsPlaceholder ? placeholderColor_ : textColor_,
                            .maxLines = 1,
                            .alignment = alignment_},
                           [&] { return AttributedString(showsPlaceholder ? placeholder_ : shownText()); });
}

Size TextField::sizeThatFits(Size) const {
    auto layout = shownLayout();
    // The height never drops below one line of the font, even with no text and no placeholder.
    return {layout.size.width, std::max(layout.size.height, std::ceil(font_.lineHeight()))};
}

// The box of the border style, drawn behind the text.
void TextField::drawBorder(Canvas& canvas) const {
    Rect box = bounds();
    switch (borderStyle_) {
    case TextBorderStyle::none: break;
    case TextBorderStyle::line: canvas.stroke(Path::rect(box.insetBy(0.5, 0.5)), Color::black(), 1); break;
    case TextBorderStyle::bezel:
        canvas.fill(Path::rect(box), Color::white());
        canvas.stroke(Path::rect(box.insetBy(0.5, 0.5)), Color::gray(), 1);
        break;
    case TextBorderStyle::roundedRect:
        canvas.fill(Path::roundedRect(box, kRoundedCornerRadius), Color::white());
        canvas.stroke(Path::roundedRect(box.insetBy(0.5, 0.5), kRoundedCornerRadius - 0.5), kRoundedBorderColor, 1);
        break;
    }
}

// The text's room: inside the box, clear of its rounded corners.
Rect TextField::textBox() const {
    double inset = borderStyle_ == TextBorderStyle::none ? 0 : kBorderedTextInset;
    return bounds().insetBy(inset, 0);
}

void TextField::draw(Canvas& canvas) const {
    drawBorder(canvas);
    Rect box = textBox();
    bool showsPlaceholder = text_.empty();
    // One line, however long: the start shows, or while editing the end where the caret is.
    auto layout = shownLayout();
    double lineHeight = std::max(layout.size.height, font_.lineHeight());
    double top = box.midY() - lineHeight / 2;
    double textWidth = layout.lines.empty() ? 0 : layout.lines.front().width;
    bool editing = isEditing();
    // While editing, the caret's width is kept free at the right, so a caret after the text stays
    // inside the clip.
    double room = box.width() - (editing ? kCaretWidth : 0);
    double left = box.minX();
    if (textWidth > room) {
        // The start shows unless real text is being edited, when the line ends at the room's edge:
        // room 98 from x 7 and text 150 wide give left = 7 + 98 - 150 = -45.
        if (editing && !showsPlaceholder) left = box.minX() + room - textWidth;
    } else if (!layout.lines.empty()) {
        left = box.minX() + layout.lineX(layout.lines.front(), room);
    }
    canvas.save();
    canvas.clip(Path::rect(box));
    canvas.drawText(layout, {left, top, textWidth, lineHeight});
    if (editing) {
        double caretX = showsPlaceholder ? left : left + textWidth;
        if (showsPlaceholder && alignment_ == TextAlignment::center) caretX = box.midX() - kCaretWidth / 2;
        if (showsPlaceholder && alignment_ == TextAlignment::right) caretX = box.maxX() - kCaretWidth;
        canvas.fillRect({caretX, top, kCaretWidth, lineHeight}, tintColor());
    }
    canvas.restore();
}

}  // namespace ui
