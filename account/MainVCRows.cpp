// The rows of the camera list: the ad row on top when the server settings ask for one, and a
// camera row per record with its cover, name, code, network and battery line and online state.
#include <algorithm>
#include <cmath>
#include <random>

#include <nlohmann/json.hpp>

#include "account/AdController.h"
#include "account/MainCell.h"
#include "account/MainVC.h"
#include "account/RemoteImageLoader.h"
#include "core/CodesHistory.h"
#include "core/QZCameraStatus.h"
#include "core/QZLocalizationSystem.h"
#include "core/Fonts.h"
#include "core/QZUserSettingsManager.h"
#include "core/ServiceAddress.h"
#include "platform/base/Config.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/base/Values.h"
#include "platform/net/HttpClient.h"
#include "platform/net/QueryBuilder.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageDecoding.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"

namespace {

// Stands in the battery line for a network type or charge that is missing or empty.
constexpr const char* kUnknownValue = "—";
constexpr double kBatteryLineX = 25;
// Both offsets are measured up from the cell's bottom: with a 100-point cell, the outline's top
// sits at y 50 and its 10-point height centres it on y 55, which is the kBatteryLineMiddle line.
constexpr double kBatteryLineTop = 50;     // from the cell's bottom
constexpr double kBatteryLineMiddle = 45;  // from the cell's bottom
// With 0.16 points per percent, 100% gives exactly kFillMaxWidth, 16 points, and 50% gives 8.
// Those 16 points plus the 2-point inset on each side fill the 20-point outline.
constexpr double kFillPointsPerPercent = 0.16;
constexpr double kFillMaxWidth = 16;
// Levels up to 19 get a red fill, and 20 and above get a white one.
constexpr int64_t kLowBatteryMax = 19;
constexpr double kBadgeMargin = 25;
constexpr double kBadgeTop = 18;

// One generator per process, seeded once. Each call returns a number from 0 to 999999, inclusive
// at both ends.
int randomCacheBuster() {
    static std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, 999999)(generator);
}

// "<files>/<code>.jpg?r=<random>": a new address every time, so no cache can answer it.
std::string coverAddress(const std::string& code) {
    return ServiceAddress::files(
        net::QueryBuilder::appendTo(net::QueryBuilder::encode(code) + ".jpg", net::QueryBuilder().add("r", randomCacheBuster())));
}

// A nullopt and an empty string both become the dash, so a record without a network type reads "—
// | 85% ".
std::string orUnknown(const std::optional<std::string>& text) {
    return text && !text->empty() ? *text : kUnknownValue;
}

// The record's battery level, or nothing: an empty or negative level (an older camera's report
// of a machine without a battery) is no level.
std::optional<std::string> knownCharge(const CodesHistory& record) {
    const auto charge = record.charge();
    if (!charge || charge->empty() || base::values::doubleValue(*charge) < 0) return std::nullopt;
    return charge;
}

// Tagged so that cameraCell's removeSubviewsWithTag clears it when the cell is reused. The frame
// is given later, once the label's size is known.
std::shared_ptr<ui::View> batteryPart(const ui::Rect& frame) {
    auto part = std::make_shared<ui::View>(frame);
    part->setTag(MainCell::kBatteryLineTag);
    return part;
}

}  // namespace

// Read from the user settings on every call, so the row count and the row-to-record mapping follow
// the setting as it stands at that moment.
bool MainVC::hasAdRow() const { return userSettings().showAdsInMonotor(); }

// With an ad row, row 0 maps to index -1 and returns nullptr, and row 1 returns codes_[0]. Any row
// past the records also returns nullptr.
std::shared_ptr<CodesHistory> MainVC::recordForRow(int row) const {
    const int index = hasAdRow() ? row - 1 : row;
    if (index < 0 || index >= static_cast<int>(codes_.size())) return nullptr;
    return codes_[static_cast<size_t>(index)];
}

int MainVC::numberOfRows(ui::TableView&, int section) {
    // With 3 records and the ad row on, this gives 4 rows.
    return static_cast<int>(codes_.size()) + (hasAdRow() ? 1 : 0);
}

std::string MainVC::identifierForRow(ui::TableView&, ui::IndexPath path) {
    const auto record = recordForRow(path.row);
    // Any row without a record gets "ad". This includes the ad row and rows past the end.
    return record ? "camera " + record->code().value_or("") : "ad";
}

std::shared_ptr<ui::TableViewCell> MainVC::cellForRow(ui::TableView&, ui::IndexPath path) {
    if (hasAdRow() && path.row == 0) return adCell();
    return cameraCell(path.row);
}

// Every time the ad row is drawn, the unit ID is set again from the config, or its default when
// unset, and a new load is started.
std::shared_ptr<ui::TableViewCell> MainVC::adCell() {
    auto cell = std::dynamic_pointer_cast<MainCell>(mainTable_->dequeueReusableCell(MainCell::kAdReuseIdentifier));
    if (!cell) cell = std::make_shared<MainCell>(MainCell::kAdReuseIdentifier);
    cell->bannerView()->setAdUnitID(base::Config::shared().string(kBannerAdUnitKey, kDefaultBannerAdUnit));
    cell->bannerView()->setRootViewController(weakSelf(this));
    cell->bannerView()->load();
    return cell;
}

std::shared_ptr<ui::TableViewCell> MainVC::cameraCell(int row) {
    auto cell = std::dynamic_pointer_cast<MainCell>(mainTable_->dequeueReusableCell(MainCell::kCameraReuseIdentifier));
    if (!cell) cell = std::make_shared<MainCell>(MainCell::kCameraReuseIdentifier);
    // Done before the record check, so even a cell returned bare drops the battery line of the
    // camera it showed before.
    cell->removeSubviewsWithTag(MainCell::kBatteryLineTag);
    const auto record = recordForRow(row);
    if (!record) return cell;
    // Uses the same mapping as recordForRow. The default name and the title field's tag are taken
    // from it.
    const int index = hasAdRow() ? row - 1 : row;
    const std::string code = record->code().value_or("");

    // A cell that showed another camera keeps none of its picture.
    if (cell->codeLabel()->text() != code) cell->translationCover()->setImage(nullptr);
    // Set after the comparison above, which relies on the old text to detect reuse. Set before
    // requestCover, whose reply handlers check the label against this code.
    cell->codeLabel()->setText(code);
    addShareButton(*cell);
    requestCover(cell, code);
    // Called straight after clearing, so a cell without a picture shows the placeholder until the
    // request answers.
    showCoverState(*cell);
    drawTitle(*cell, *record, index);
    // A reused cell carries the badge of the camera it showed before: every row shows its own
    // state, in editing mode too, where only the battery line goes.
    qzDecorateCell(*cell, code);
    // Drawn only outside editing mode. In editing mode the line removed above is not rebuilt.
    if (!isNowEditing_) drawBatteryLine(*cell, *record);
    return cell;
}

// ---- cover ----

void MainVC::requestCover(const std::shared_ptr<MainCell>& cell, const std::string& code) {
    // Each call builds a new address with a new random query value, and the headers below ask for
    // no cached reply as well.
    const std::string address = coverAddress(code);
    auto client = net::HttpClient::create({.replyMode = net::ReplyMode::Raw});
    client->setHeader("Cache-Control", "no-cache");
    client->setHeader("Pragma", "no-cache");
    // A reused cell may show another camera by the time the reply comes: only the camera that
    // asked gets its picture.
    auto stillShows = [weakCell = std::weak_ptr<MainCell>(cell), code]() -> std::shared_ptr<MainCell> {
        // The cell is held weakly, so a pending request does not keep a cell alive. Once the cell
        // is gone, or shows another code, the handlers do nothing.
        auto cell = weakCell.lock();
        return cell && cell->codeLabel()->text() == code ? cell : nullptr;
    };
    client->get(
        address, nlohmann::json::object(),
        [stillShows](const net::HttpTask&, const net::Reply& reply) {
            auto cell = stillShows();
            // An empty body leaves the cover as it is.
            if (!cell || reply.data.empty()) return;
            // The size is read when the reply arrives and passed to the decoder along with the
            // data.
            const auto shownAt = cell->translationCover()->bounds().size;
            // Decoded on a worker: the list goes on drawing meanwhile, and the row may show
            // another camera by the time the picture is ready.
            ui::ImageDecoding::decode(reply.data, shownAt, [stillShows](std::shared_ptr<ui::Image> image) {
                auto cell = stillShows();
                if (!cell || !image) return;
                cell->translationCover()->setImage(std::move(image));
                // Called again so the placeholder hides and the shading shows now that a picture
                // is in place.
                showCoverState(*cell);
            });
        },
        [stillShows, address](const net::HttpTask&, const net::HttpError& error) {
            base::Log::log("Error req cover image = " + error.localizedDescription);
            if (auto cell = stillShows()) {
                // On a failed request, the same address, with the same random value, goes to
                // RemoteImageLoader with the "placeholder" image to show meanwhile.
                RemoteImageLoader::load(cell->translationCover(), address, ui::Image::named("placeholder"));
            }
        });
}

// The placeholder stands in for the cover while the cover has no picture; the shading is only
// over a picture.
void MainVC::showCoverState(MainCell& cell) {
    const bool hasPicture = cell.translationCover()->image() != nullptr;
    cell.placeholderImage()->setHidden(hasPicture);
    cell.gradView1()->setHidden(!hasPicture);
    cell.gradView2()->setHidden(!hasPicture);
    // The background is cleared only when there is a picture. Without one it is left as it was.
    if (hasPicture) cell.setBackgroundColor(ui::Color::clear());
}

// ---- name ----

void MainVC::drawTitle(MainCell& cell, const CodesHistory& record, int index) {
    const std::string title = record.titleString().value_or("");
    // The fallback name uses the 1-based position: index 0 fills the format with "1".
    const std::string byPlace = base::text::formatted(localized("monitoring.camera_name_fmt"), {std::to_string(index + 1)});
    cell.titleLabel()->setText(title.empty() ? byPlace : title);
    cell.titleLabel()->setDelegate(weakSelf(this));
    // The tag carries the record's index for the text field's delegate callbacks.
    cell.titleLabel()->setTag(index);
    qzStyleNameField(cell.titleLabel().get(), isNowEditing_);
}

void MainVC::qzStyleNameField(ui::TextField* field, bool editing) {
    // A null field is a no-op. The field can be edited only while editing mode is on.
    if (!field) return;
    field->setReturnKeyType(ui::ReturnKeyType::done);
    field->setEnabled(editing);
    field->setClipsToBounds(true);
    // Only a MainCellNameField gets side views. A plain text field gets just the colour and corner
    // changes above.
    auto* sided = dynamic_cast<MainCellNameField*>(field);
    if (editing) {
        field->setBackgroundColor(ui::Color::white(1, 0.14));
        field->layer().setCornerRadius(8);
    } else {
        field->setBackgroundColor(ui::Color::clear());
        field->layer().setCornerRadius(0);
    }
    if (!sided) return;
    if (!editing) {
        sided->setLeftView(nullptr);
        sided->setRightView(nullptr);
        sided->setLeftViewMode(MainCellNameField::ViewMode::never);
        sided->setRightViewMode(MainCellNameField::ViewMode::never);
        return;
    }
    // Each field its own: a view stands in one place only, and a shared pencil showed in the last
    // row drawn alone.
    if (!sided->leftView()) sided->setLeftView(std::make_shared<ui::View>(ui::Rect{0, 0, 10, 1}));
    if (!sided->rightView()) {
        auto pencil = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 30, 18});
        pencil->setContentMode(ui::ContentMode::scaleAspectFit);
        // If the image is missing, the pencil view is still installed, with no picture.
        if (auto image = ui::Image::named("edit_icon")) {
            pencil->setImage(image->withRenderingMode(ui::ImageRenderingMode::alwaysTemplate));
        }
        pencil->setTintColor(ui::Color::white(1, 0.75));
        sided->setRightView(pencil);
    }
    sided->setLeftViewMode(MainCellNameField::ViewMode::always);
    sided->setRightViewMode(MainCellNameField::ViewMode::always);
}

// ---- battery line ----

void MainVC::drawBatteryLine(MainCell& cell, const CodesHistory& record) {
    // Every view is made new on each call, so this relies on cameraCell removing the tagged parts
    // first.
    const double height = cell.bounds().height();
    auto label = std::make_shared<ui::Label>(ui::Rect{kBatteryLineX, height - kBatteryLineTop, 25, 16});
    label->setTag(MainCell::kBatteryLineTag);
    label->setFont(qz_semibold_font(10));
    label->setTextColor(ui::Color::white());
    label->setText("-%");
    auto outline = batteryPart({});
    outline->setBackgroundColor(ui::Color::clear());
    outline->layer().setBorderWidth(1);
    outline->layer().setBorderColor(ui::Color::white());
    outline->layer().setCornerRadius(2);
    auto tip = batteryPart({});
    tip->setBackgroundColor(ui::Color::white());
    tip->layer().setCornerRadius(1);
    auto charging = std::make_shared<ui::ImageView>(ui::Image::named("battery_icon"));
    charging->setTag(MainCell::kBatteryLineTag);
    charging->setAlpha(0);
    auto fill = batteryPart({});
    fill->setBackgroundColor(ui::Color::white());

    // For example, "WiFi | 85% ". With nothing known, it reads "— | —% ".
    label->setText(orUnknown(record.networkType()) + " | " + orUnknown(knownCharge(record)) + "% ");
    const auto fits = label->sizeThatFits({0, 0});
    const double labelHeight = std::ceil(fits.height);
    // The label is centred on the middle line: with a 100-point cell and a 12-point label, y is
    // round(100 - 45 - 6) = 49.
    label->setFrame({kBatteryLineX, std::round(height - kBatteryLineMiddle - labelHeight / 2), std::ceil(fits.width),
                     labelHeight});

    // The outline starts where the label ends. With a label from x 25 and 60 wide, the outline
    // spans 85 to 105, the tip starts at 104, overlapping the outline by one point, and the
    // charging icon starts at 108.
    const ui::Rect outlineFrame{label->frame().maxX(), height - kBatteryLineTop, 20, 10};
    outline->setFrame(outlineFrame);
    const ui::Rect tipFrame{outlineFrame.maxX() - 1, outlineFrame.y() + 2, 2, 6};
    tip->setFrame(tipFrame);
    charging->setFrame({tipFrame.x() + 4, outlineFrame.y() + 1, 4, 8});

    const int64_t percent = base::values::integerValue(knownCharge(record).value_or(""));
    fill->setBackgroundColor(percent > kLowBatteryMax ? ui::Color::white() : ui::Color::red());
    // For example, 85% gives 13.6 points. Anything above 100% stops at 16, and the lower bound of
    // 0 keeps the width from going negative.
    const double fillWidth = std::clamp(static_cast<double>(percent) * kFillPointsPerPercent, 0.0, kFillMaxWidth);
    fill->setFrame({outlineFrame.x() + 2, outlineFrame.y() + 2, fillWidth, outlineFrame.height() - 4});
    // The charging icon is shown only when isCharging parses to a non-zero integer. Otherwise it
    // stays fully transparent.
    charging->setAlpha(base::values::integerValue(record.isCharging().value_or("")) != 0 ? 1 : 0);

    for (const std::shared_ptr<ui::View>& part :
         std::initializer_list<std::shared_ptr<ui::View>>{label, outline, tip, charging, fill}) {
        // Every part is unhidden as it is added.
        part->setHidden(false);
        cell.addSubview(part);
    }
}

// ---- online state ----

void MainVC::qzDecorateCell(MainCell& cell, const std::string& code) {
    // Clears the badge and plate of whatever the cell showed before and brings back the
    // placeholder mark, so each call starts from a bare cell.
    cell.removeSubviewsWithTag(MainCell::kStatusTag);
    cell.showPlaceholderMark(true);
    const auto online = qzOnlineByCode_.find(code);
    // With no entry, or an empty one, no badge is shown and the cover stays fully opaque.
    if (online == qzOnlineByCode_.end() || online->second.empty()) {
        cell.translationCover()->setAlpha(1);
        return;
    }
    // Only "1" counts as online. Any other non-empty value is treated as offline.
    const bool isOnline = online->second == "1";
    const auto bounds = cell.bounds();
    auto badge = QZCameraStatus::badgeForOnline(isOnline);
    badge->setTag(MainCell::kStatusTag);
    auto badgeFrame = badge->frame();
    // Placed kBadgeMargin in from the right edge and kBadgeTop down. The flexible left margin
    // keeps it pinned to the right when the width changes.
    badgeFrame.origin = {bounds.width() - badgeFrame.width() - kBadgeMargin, kBadgeTop};
    badge->setFrame(badgeFrame);
    badge->setAutoresizingMask(ui::Autoresizing::flexibleLeftMargin);
    cell.addSubview(badge);
    if (isOnline) {
        cell.translationCover()->setAlpha(1);
        return;
    }
    cell.translationCover()->setAlpha(kOfflineCoverAlpha);
    const auto ago = qzAgoByCode_.find(code);
    // Without a recorded time, 0 seconds is passed.
    auto plate = QZCameraStatus::offlineViewWithAgoSeconds(ago == qzAgoByCode_.end() ? 0 : ago->second, true);
    plate->setTag(MainCell::kStatusTag);
    plate->setCenter({bounds.width() / 2, bounds.height() / 2 - 6});
    plate->setAutoresizingMask(ui::Autoresizing::flexibleLeftMargin | ui::Autoresizing::flexibleRightMargin);
    // Disabled so that taps on the plate reach the cell underneath.
    plate->setUserInteractionEnabled(false);
    cell.addSubview(plate);
    // The plate's crossed-out camera stands where the placeholder's mark is.
    cell.showPlaceholderMark(false);
}
