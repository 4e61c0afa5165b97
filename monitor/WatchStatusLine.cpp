/*
 * Builds, fills and places the battery status line. build makes the views once with fixed frames
 * under the title, take merges new values, draw writes the text and sizes the fill, and layout
 * moves the parts once the text has its new size. draw, layout and setCharging need build to have
 * run first, since they use the views without a check.
 */
#include "monitor/WatchStatusLine.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Fonts.h"
#include "platform/base/Values.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"

namespace {

constexpr const char* kUnknownValue = "—";
constexpr double kLowBattery = 20;
constexpr double kFillPointsPerPercent = 0.16;
constexpr double kFillMaxWidth = 16;
constexpr ui::Size kTextMaxSize{220, 30};
constexpr double kTextMinHeight = 13;

}  // namespace

void WatchStatusLine::build(ui::View& topView, const ui::Rect& title) {
    const double titleBottom = title.origin.y + title.size.height;
    // The text starts 25 points wide; layout later widens it to fit, up to 220 points.
    text_ = std::make_shared<ui::Label>(ui::Rect{title.origin.x, titleBottom + 6, 25, 10});
    text_->setFont(qz_semibold_font(10));
    text_->setTextColor(ui::Color::white());
    text_->setText("-%");

    const double outlineX = title.origin.x + 25;
    outline_ = std::make_shared<ui::View>(ui::Rect{outlineX, titleBottom + 5, 20, 10});
    outline_->setBackgroundColor(ui::Color::clear());
    outline_->layer().setBorderWidth(1);
    outline_->layer().setBorderColor(ui::Color::white());
    outline_->layer().setCornerRadius(2);
    const auto outline = outline_->frame();

    // The end cap overlaps the outline's right border by one point and sits 2 points in from its
    // top and bottom.
    endCap_ = std::make_shared<ui::View>(ui::Rect{outline.origin.x + outline.size.width - 1, outline.origin.y + 2, 2, 6});
    endCap_->setBackgroundColor(ui::Color::white());
    endCap_->layer().setCornerRadius(1);
    const auto terminal = endCap_->frame();

    charging_ = std::make_shared<ui::ImageView>(
        ui::Rect{terminal.origin.x + terminal.size.width + 4, outline.origin.y + 1, 4, 8}, ui::Image::named("battery_icon"));
    charging_->setAlpha(0);

    // The fill starts empty, inset 2 points inside the 20-point outline, so its full width is 20 −
    // 4 = 16, the cap used by draw.
    fill_ = std::make_shared<ui::View>(ui::Rect{outline.origin.x + 2, outline.origin.y + 2, 0, outline.size.height - 4});
    fill_->setBackgroundColor(ui::Color::white());

    // The fill is added last so that it draws above the outline.
    for (const auto& part : std::vector<std::shared_ptr<ui::View>>{text_, outline_, endCap_, charging_, fill_}) {
        topView.addSubview(part);
    }
}

bool WatchStatusLine::take(const std::optional<std::string>& network, std::optional<double> battery) {
    if (network && !network->empty()) networkType_ = *network;
    // A level of 0 or less is dropped, so a known level survives a report that lacks one.
    if (battery && *battery > 0) batteryLevel_ = battery;
    // This returns true as soon as either value has been known once, even if the latest call knew
    // neither.
    return !networkType_.empty() || batteryLevel_;
}

// A camera that has not reported its battery shows no figure ("—%"), as the list does.
void WatchStatusLine::draw() {
    const double percent = batteryLevel_.value_or(0);
    // "%.f" prints no decimals: 84.6 becomes "85", giving for example "LTE | 85% ". With nothing
    // known the text is "— | —% ".
    const std::string charge = batteryLevel_ ? base::values::formatNumber(percent, "%.f") : kUnknownValue;
    text_->setText((networkType_.empty() ? kUnknownValue : networkType_) + " | " + charge + "% ");
    fill_->setBackgroundColor(percent < kLowBattery ? ui::Color::red() : ui::Color::white());
    auto fill = fill_->frame();
    // The fill grows 0.16 points per percent: 50 % gives 8 points and 100 % gives 16, the inside
    // width of the outline. An unknown level gives a red fill of 0 width.
    fill.size.width = std::min(percent * kFillPointsPerPercent, kFillMaxWidth);
    fill_->setFrame(fill);
}

void WatchStatusLine::setHidden(bool hidden) {
    // The charging mark is left out here; a null check lets this run before build.
    const std::shared_ptr<ui::View> parts[] = {text_, outline_, endCap_, fill_};
    for (const auto& part : parts) {
        if (part) part->setHidden(hidden);
    }
    // Showing leaves the charging mark to the record, which knows whether the camera charges.
    if (hidden && charging_) charging_->setAlpha(0);
}

void WatchStatusLine::setCharging(bool charging) { charging_->setAlpha(charging ? 1 : 0); }

double WatchStatusLine::layout(const ui::Rect& title) {
    const auto fits = text_->sizeThatFits(kTextMaxSize);
    // The width is the fitted width rounded up and capped at 220, and the height is clamped to
    // 13–30. A fit of 61.3 × 11.9 gives 62 × 13.
    const ui::Rect status{text_->frame().origin.x, title.maxY() + 6, std::min(std::ceil(fits.width), kTextMaxSize.width),
                          std::max(std::min(std::ceil(fits.height), kTextMaxSize.height), kTextMinHeight)};
    text_->setFrame(status);

    auto outline = outline_->frame();
    // The outline follows the text's right edge, centred on its midline; the other parts keep the
    // offsets that build gave them from the outline.
    outline.origin = {status.maxX(), std::round(status.midY() - outline.height() / 2)};
    outline_->setFrame(outline);
    auto endCap = endCap_->frame();
    endCap.origin = {outline.maxX() - 1, outline.y() + 2};
    endCap_->setFrame(endCap);
    auto charging = charging_->frame();
    charging.origin = {outline.maxX() - 1 + 4, outline.y() + 1};
    charging_->setFrame(charging);
    auto fill = fill_->frame();
    fill.origin = {outline.x() + 2, outline.y() + 2};
    fill_->setFrame(fill);
    return std::max(outline.maxY(), status.maxY());
}

// Only the first call returns true; nothing clears shown_.
bool WatchStatusLine::markShown() {
    if (shown_) return false;
    shown_ = true;
    return true;
}
