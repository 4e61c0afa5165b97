/*
 * Builds the account screens' labels, fields and buttons with shared styling, fits label text
 * whole by shrinking its font, and forms the makers' web and support addresses from configuration.
 * The factories return shared views with a flexible-width mask so they stretch with the screen.
 * fitWhole measures each word with a throwaway label and changes only the font size and the line
 * count. Both addresses fall back to the configured web domain when their own key is unset.
 */
#include "account/AccountScreenKit.h"

#include <algorithm>
#include <sstream>

#include "core/QZHUD.h"
#include "core/QZLocalizationSystem.h"
#include "core/Palette.h"
#include "platform/base/Config.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"

namespace AccountScreenKit {

namespace {

// Configuration keys of the makers' web site and support address; both default to the web domain.
constexpr const char* kWebSiteKey = "web_site";
constexpr const char* kSupportEmailKey = "support_email";

// This is read on every call, so a changed configuration shows in the next address.
std::string webDomain() { return base::Config::shared().string(base::ConfigKey::kWebDomain); }

}  // namespace

std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame, double fontSize) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setFont(ui::Font::system(fontSize));
    label->setTextColor(ui::Color::white());
    label->setAutoresizingMask(ui::Autoresizing::flexibleWidth);
    return label;
}

namespace {

// The width of the text's widest word on one line in the font: a line break never splits it.
double widestWord(const std::string& text, const ui::Font& font) {
    // A separate label measures the words, so the label being fitted keeps its own text.
    ui::Label word;
    word.setFont(font);
    double widest = 0;
    // Streaming with >> splits on whitespace. Empty or all-space text gives 0, so the word check
    // then always passes.
    std::istringstream words(text);
    for (std::string part; words >> part;) {
        word.setText(part);
        widest = std::max(widest, word.sizeThatFits({0, 0}).width);
    }
    return widest;
}

}  // namespace

void fitWhole(ui::Label& label, const std::string& text, double largest, double smallest) {
    label.setText(text);
    // Word wrapping is set before measuring, so the two-line attempts wrap between words.
    label.setLineBreakMode(ui::LineBreakMode::wordWrap);
    // The box is taken once, before any font change. The weight is kept so that only the size
    // varies.
    const ui::Size box = label.bounds().size;
    const auto weight = label.font().weight;
    // A smaller type on one line reads better than a flag or a word alone on a line of its own.
    for (int lines : {1, 2}) {
        label.setNumberOfLines(lines);
        for (double size = largest; size >= smallest; size -= 1) {
            label.setFont(ui::Font::system(size, weight));
            const ui::Size needed = label.sizeThatFits({box.width, 0});
            // The widest-word test rejects a size at which a single word is wider than the label,
            // even when the wrapped height fits.
            if (needed.width <= box.width && needed.height <= box.height && widestWord(text, label.font()) <= box.width) {
                return;
            }
        }
    }
}

std::shared_ptr<ui::TextField> makeField(const ui::Rect& frame, bool secure) {
    auto field = std::make_shared<ui::TextField>(frame);
    field->setSecureTextEntry(secure);
    field->setBorderStyle(ui::TextBorderStyle::roundedRect);
    // Autocapitalisation is off, so e-mail addresses and passwords stay as typed.
    field->setAutocapitalizationType(ui::AutocapitalizationType::none);
    field->setAutoresizingMask(ui::Autoresizing::flexibleWidth);
    return field;
}

std::shared_ptr<ui::Button> makeButton(const ui::Rect& frame) {
    auto button = std::make_shared<ui::Button>(frame, ui::ButtonType::system);
    button->setTintColor(Palette::linkBlue());
    button->setAutoresizingMask(ui::Autoresizing::flexibleWidth);
    return button;
}

std::shared_ptr<ui::Button> makeImageButton(const ui::Rect& frame, const std::string& imageName) {
    auto button = makeButton(frame);
    button->setImage(ui::Image::named(imageName));
    // White replaces the link-blue tint that makeButton set.
    button->setTintColor(ui::Color::white());
    return button;
}

void showText(const std::string& text, const std::shared_ptr<ui::View>& view) { QZHUD::showText(text, view); }

std::string webPage(const std::string& page) {
    return base::Config::shared().string(kWebSiteKey, "https://" + webDomain()) + "/" + page;
}

std::string supportMailLink() {
    // With support_email unset, the address is "support@" followed by the web domain.
    return "mailto:" + base::Config::shared().string(kSupportEmailKey, "support@" + webDomain());
}

}  // namespace AccountScreenKit
