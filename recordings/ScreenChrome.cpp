/*
 * Builds the shared screen views in fixed coordinates on a 390 by 844 screen. The top bar runs
 * down to y 100 and is followed by a 30-point hint line. Below that, the table and an empty-state
 * view share one frame. The caller keeps the returned struct and the views it needs.
 */
#include "recordings/ScreenChrome.h"

#include "core/Fonts.h"
#include "core/Palette.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace {

constexpr double kWidth = 390;
constexpr double kHeight = 844;
constexpr double kTopBar = 100;
constexpr double kPromptHeight = 30;

// Zero lines lets the text wrap onto as many lines as the frame allows.
std::shared_ptr<ui::Label> centredLabel(const ui::Rect& frame, const ui::Font& font, const ui::Color& color) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setFont(font);
    label->setTextColor(color);
    label->setTextAlignment(ui::TextAlignment::center);
    label->setNumberOfLines(0);
    return label;
}

}  // namespace

ScreenChrome ScreenChrome::build() {
    ScreenChrome chrome;
    chrome.root = std::make_shared<ui::View>(ui::Rect{0, 0, kWidth, kHeight});
    chrome.root->setBackgroundColor(Palette::darkSurface());

    chrome.backButton = std::make_shared<ui::Button>(ui::Rect{12, 52, 44, 44});
    chrome.backButton->setImage(ui::Image::named("back"));
    chrome.titleLabel = centredLabel({60, 52, kWidth - 120, 44}, qz_bold_font(18), ui::Color::white());
    chrome.promptLabel =
        centredLabel({20, kTopBar, kWidth - 40, kPromptHeight}, qz_semibold_font(13), Palette::secondaryGrey());

    // tableTop is 100 + 30 = 130, so the table and the placeholder are each 390 by 714.
    const double tableTop = kTopBar + kPromptHeight;
    chrome.table = std::make_shared<ui::TableView>(ui::Rect{0, tableTop, kWidth, kHeight - tableTop});
    chrome.table->setBackgroundColor(ui::Color::clear());

    chrome.placeholderView = std::make_shared<ui::View>(ui::Rect{0, tableTop, kWidth, kHeight - tableTop});
    // The label ends 100 points above the placeholder's bottom, so centred text sits a little
    // above the middle.
    chrome.placeholderLabel = centredLabel({20, 0, kWidth - 40, kHeight - tableTop - 100}, qz_semibold_font(15),
                                           Palette::secondaryGrey());
    chrome.placeholderView->addSubview(chrome.placeholderLabel);

    // Later views draw over earlier ones, so the placeholder covers the table and the bar views
    // sit on top of both.
    for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{
             chrome.table, chrome.placeholderView, chrome.backButton, chrome.titleLabel, chrome.promptLabel}) {
        chrome.root->addSubview(view);
    }
    return chrome;
}
