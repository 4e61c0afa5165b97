#include "JXPinCodeTextField.h"

#include <algorithm>
#include <string_view>

#include "platform/ui/Canvas.h"
#include "platform/ui/Layer.h"
#include "platform/ui/text/TextLayout.h"
#include "platform/ui/text/Utf8.h"

namespace {

constexpr size_t kDefaultDigitsCount = 4;
constexpr double kDefaultBorderHeight = 4;
constexpr double kDefaultBordersSpacing = 10;
// Room kept free on each side of the row of bars.
constexpr double kFieldSideMargin = 20;
constexpr double kInsetForEmptyText = 20;
constexpr double kInsetForOneCharacter = 27;
constexpr double kIntrinsicExtraHeight = 10;
// The symbols a phone's own code is drawn from: no I, L, O or 0, which read alike.
constexpr std::string_view kTypedAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ123456789";

// Upper case of basic Latin only: the code alphabets are basic Latin, and no other letter may
// turn into one of their symbols.
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool isCodeSymbol(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

JXPinCodeTextField::JXPinCodeTextField(const ui::Rect& frame) : ui::TextField(frame) { setup(); }

void JXPinCodeTextField::setup() {
    setupBorders();
    configureDefaultValues();
    addAction(ui::ControlEvent::editingChanged,
              [](ui::Control& sender) { static_cast<JXPinCodeTextField&>(sender).textFieldDidChange(); });
}

size_t JXPinCodeTextField::digitsCount() const { return digitsCount_ == 0 ? kDefaultDigitsCount : digitsCount_; }

void JXPinCodeTextField::setDigitsCount(size_t count) {
    digitsCount_ = count;
    clearText();
    setupBorders();
    setNeedsLayout();
}

double JXPinCodeTextField::borderHeight() const { return borderHeight_ == 0 ? kDefaultBorderHeight : borderHeight_; }

void JXPinCodeTextField::setBorderHeight(double height) {
    borderHeight_ = height;
    clearText();
    setupBorders();
    setNeedsLayout();
}

double JXPinCodeTextField::bordersSpacing() const {
    return bordersSpacing_ == 0 ? kDefaultBordersSpacing : bordersSpacing_;
}

void JXPinCodeTextField::setBordersSpacing(double spacing) {
    bordersSpacing_ = spacing;
    clearText();
    setNeedsLayout();
    layoutIfNeeded();
}

double JXPinCodeTextField::borderWidth() const {
    const auto count = static_cast<double>(digitsCount());
    return (bounds().width() - 2 * kFieldSideMargin - bordersSpacing() * (count - 1)) / count;
}

void JXPinCodeTextField::setupBorders() {
    for (const auto& border : borders_) border->removeFromSuperlayer();
    borders_.clear();
    for (size_t i = 0; i < digitsCount(); ++i) {
        auto border = std::make_shared<ui::Layer>();
        border->setBorderColor(emptyColor_);
        border->setBorderWidth(borderHeight());
        borders_.push_back(border);
        layer().addSublayer(border);
    }
}

void JXPinCodeTextField::configureDefaultValues() {
    pinSystemSettings();
    setAutocapitalizationType(ui::AutocapitalizationType::allCharacters);
}

// The field is built before anyone holds it, so it becomes its own delegate at the latest when
// editing begins; a caller's delegate or keyboard is replaced there too.
void JXPinCodeTextField::pinSystemSettings() {
    if (auto self = std::static_pointer_cast<JXPinCodeTextField>(weak_from_this().lock())) setDelegate(self);
    setKeyboardType(ui::KeyboardType::asciiCapable);
    setTextAlignment(ui::TextAlignment::left);
    setBorderStyle(ui::TextBorderStyle::none);
}

void JXPinCodeTextField::layoutSubviews() {
    ui::TextField::layoutSubviews();
    const ui::Rect bounds = this->bounds();
    const double width = borderWidth();
    const double height = borderHeight();
    for (size_t i = 0; i < borders_.size(); ++i) {
        borders_[i]->setFrame({kFieldSideMargin + static_cast<double>(i) * (width + bordersSpacing()),
                               bounds.height() - height, width, height});
    }
    if (leftView_) leftView_->setFrame({0, 0, leftView_->frame().width(), bounds.height()});
}

ui::Size JXPinCodeTextField::intrinsicContentSize() const {
    ui::Size size = sizeThatFits(bounds().size);
    size.height += 2 * borderHeight() + kIntrinsicExtraHeight;
    return size;
}

bool JXPinCodeTextField::becomeFirstResponder() {
    pinSystemSettings();
    configureInitialSpacingAtIndex(textLength());
    return ui::TextField::becomeFirstResponder();
}

void JXPinCodeTextField::clearText() {
    setText("");
    kerning_.clear();
    configureBorderColors();
    configureInitialSpacingAtIndex(0);
}

bool JXPinCodeTextField::shouldChangeCharacters(ui::TextField&, ui::TextRange range, const std::string& replacement) {
    if (ui::detail::codePoints(replacement).size() <= 1) return acceptsTypedEdit(range, replacement);
    replaceWithPastedCode(replacement);
    return false;
}

// A key press or a deletion: one symbol of the typed alphabet, kept as typed, within the boxes.
bool JXPinCodeTextField::acceptsTypedEdit(ui::TextRange range, const std::string& replacement) const {
    if (!replacement.empty() &&
        (replacement.size() != 1 || kTypedAlphabet.find(upperAscii(replacement[0])) == std::string_view::npos)) {
        return false;
    }
    std::string result = text();
    if (range.location > result.size()) return false;
    result.replace(range.location, std::min(range.length, result.size() - range.location), replacement);
    return ui::detail::codePoints(result).size() <= digitsCount();
}

// A paste or a suggestion: its letters and digits, upper-cased, replace the whole text. Pasted
// codes come from other phones' links and cards, so the wider A-Z and 0-9 set is taken here.
void JXPinCodeTextField::replaceWithPastedCode(const std::string& pasted) {
    std::string code;
    for (char c : pasted) {
        if (code.size() == digitsCount()) break;
        const char upper = upperAscii(c);
        if (isCodeSymbol(upper)) code += upper;
    }
    if (code.empty()) return;
    setText(code);
    sendActions(ui::ControlEvent::editingChanged);
}

void JXPinCodeTextField::textFieldDidChange() {
    auto characters = ui::detail::codePoints(text());
    if (characters.size() > digitsCount()) {
        characters.resize(digitsCount());
        std::string cut;
        for (const auto& character : characters) cut += character;
        setText(cut);
    }
    configureBorderColors();
    configureInitialSpacingAtIndex(characters.size());
    addSpacingToTextWithLength(characters.size());
}

void JXPinCodeTextField::configureBorderColors() {
    const size_t length = textLength();
    for (size_t i = 0; i < borders_.size(); ++i) borders_[i]->setBorderColor(i < length ? filledColor_ : emptyColor_);
}

// Only an empty text and a first character move the text's start; a code pasted whole keeps
// the inset it had.
void JXPinCodeTextField::configureInitialSpacingAtIndex(size_t index) {
    if (index == 0) addInitialSpacing(kInsetForEmptyText);
    if (index == 1) addInitialSpacing(kInsetForOneCharacter);
}

void JXPinCodeTextField::addInitialSpacing(double width) {
    if (leftView_) leftView_->removeFromSuperview();
    leftView_ = std::make_shared<ui::View>(ui::Rect{0, 0, width, bounds().height()});
    leftView_->setUserInteractionEnabled(false);
    addSubview(leftView_);
}

void JXPinCodeTextField::addSpacingToTextWithLength(size_t length) {
    if (length == 0) return;
    const auto characters = ui::detail::codePoints(text());
    std::vector<double> kerning(characters.size(), 0);
    for (size_t i = 0; i < length && i < characters.size(); ++i) {
        kerning[i] = spacingToDigitAtIndex(i, characters);
        if (i + 1 < length) {
            kerning[i] += spacingToDigitAtIndex(i + 1, characters) + bordersSpacing();
        } else if (i + 1 < digitsCount()) {
            kerning[i] += bordersSpacing();
        }
    }
    kerning_ = std::move(kerning);
}

// Half the room that character `index` leaves free in its box.
double JXPinCodeTextField::spacingToDigitAtIndex(size_t index, const std::vector<std::string>& characters) const {
    return (borderWidth() - font().width(characters[index])) / 2;
}

size_t JXPinCodeTextField::textLength() const { return ui::detail::codePoints(text()).size(); }

void JXPinCodeTextField::draw(ui::Canvas& canvas) const {
    const auto characters = ui::detail::codePoints(text());
    if (characters.empty()) {
        ui::TextField::draw(canvas);
        return;
    }
    double x = leftView_ ? leftView_->frame().maxX() : 0;
    for (size_t i = 0; i < characters.size(); ++i) {
        auto layout = ui::TextLayout::make(ui::AttributedString(characters[i]), font(), textColor());
        canvas.drawText(layout, {x, bounds().midY() - layout.size.height / 2, layout.size.width, layout.size.height});
        x += font().width(characters[i]) + (i < kerning_.size() ? kerning_[i] : 0);
    }
}
