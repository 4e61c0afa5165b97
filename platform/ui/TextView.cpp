/*
 * Implements a multi-line text view whose keyboard methods focus it and route each change through
 * edit(), which asks the delegate first and reports the change afterwards. Sizing and drawing lay
 * the text out anew each time, with word wrapping and no line limit, inside the container inset.
 */
#include "TextView.h"

#include <algorithm>
#include <limits>

#include "Canvas.h"
#include "platform/ui/text/TextLayout.h"
#include "Touch.h"
#include "platform/ui/text/Utf8.h"

namespace ui {

TextView::TextView(const Rect& frame) : View(frame) {}

void TextView::touchesEnded(const Touch& touch) {
    // A non-editable view passes the touch on to View; an editable one takes it and focuses when
    // the finger lifts inside.
    if (!editable_) {
        View::touchesEnded(touch);
        return;
    }
    if (pointInside(touch.locationIn(*this))) focus();
}

bool TextView::focus() { return isFirstResponder() || becomeFirstResponder(); }

void TextView::edit(TextRange range, const std::string& replacement) {
    if (range.location > text_.size()) return;
    auto delegate = delegate_.lock();
    if (delegate && !delegate->shouldChangeText(*this, range, replacement)) return;
    text_.replace(range.location, std::min(range.length, text_.size() - range.location), replacement);
    setNeedsDisplay();
    // Unlike a text field, no control event is sent; only the delegate hears of the change.
    if (delegate) delegate->textViewDidChange(*this);
}

bool TextView::type(const std::string& text) {
    if (!focus()) return false;
    auto keep = shared_from_this();
    // No autocapitalization: keys go in as given.
    detail::forEachKeystroke(text, AutocapitalizationType::none,
                             [this](const std::string& key) { edit({text_.size(), 0}, key); });
    return true;
}

bool TextView::paste(const std::string& text) {
    if (!focus()) return false;
    edit({text_.size(), 0}, text);
    return true;
}

bool TextView::deleteBackward() {
    if (!focus()) return false;
    size_t length = detail::lastCodePointLength(text_);
    if (length > 0) edit({text_.size() - length, length}, "");
    return true;
}

Size TextView::sizeThatFits(Size size) const {
    // A width of zero or less lays out unbounded, giving the width of the longest line.
    double width = size.width > 0 ? size.width - inset_.left - inset_.right : std::numeric_limits<double>::infinity();
    auto layout = TextLayout::make(AttributedString(text_), font_, textColor_, width, 0, LineBreakMode::wordWrap);
    return {layout.size.width + inset_.left + inset_.right, layout.size.height + inset_.top + inset_.bottom};
}

void TextView::draw(Canvas& canvas) const {
    Rect box = bounds().inset(inset_);
    AttributedString shown(text_);
    shown.paragraph().alignment = alignment_;
    auto layout = TextLayout::make(shown, font_, textColor_, box.width(), 0, LineBreakMode::wordWrap);
    canvas.save();
    // The clip is the whole bounds, so text may run into the inset but not outside the view.
    canvas.clip(Path::rect(bounds()));
    canvas.drawText(layout, {box.minX(), box.minY(), box.width(), layout.size.height});
    canvas.restore();
}

}  // namespace ui
