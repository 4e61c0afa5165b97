/*
 * Builds the views the monitor shows for a camera's state: a small online or offline badge, the
 * offline plate with its crossed-out camera and last-seen line, and the plate for a camera app
 * running in the background. Each builder lays out its subviews from fixed numbers and measured
 * text heights. Each returns a view framed at the origin and leaves placement to the caller. The
 * "ago" text comes from humanAgoFromSeconds, which picks a unit from the span and a grammatical
 * case from the current language; the offline subtitle drops its last-seen line when that text is
 * absent.
 */
#include "QZCameraStatus.h"

#include <algorithm>
#include <map>

#include "Fonts.h"
#include "core/Palette.h"
#include "QZLocalizationSystem.h"
#include "platform/base/DurationFormatter.h"
#include "platform/base/Text.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ShapeLayer.h"

namespace {

using base::DurationFormatter;

constexpr int64_t kSecondsPerHour = 3600;
constexpr int64_t kSecondsPerDay = 86400;
// Spans under a minute, including 0, are shown as one minute.
constexpr int64_t kShortestAgo = 60;

constexpr double kBadgeHeight = 20;
// This is the room beside the text: 19 points on the left for the dot and 9 on the right, so a
// badge is its text width plus 28 points wide.
constexpr double kBadgeTextRoom = 28;
constexpr double kBadgeMaxTextWidth = 160;
constexpr double kBadgeTextX = 19;
constexpr double kBadgeDotSide = 6;
constexpr double kDiscBorderWidth = 1.5;

// The case a span takes where a language says "some time ago": "منذ ساعتين", "vor 2 Tagen",
// "1 минуту назад", "1 minutę temu", "1 годину тому"; the others say it in the plain form.
DurationFormatter::Case agoCase(const std::string& language) {
    static const std::map<std::string, DurationFormatter::Case> cases = {
        {"ar", DurationFormatter::Case::genitive},   {"de", DurationFormatter::Case::dative},
        {"pl", DurationFormatter::Case::accusative}, {"ru", DurationFormatter::Case::accusative},
        {"uk", DurationFormatter::Case::accusative},
    };
    auto found = cases.find(language);
    // Any language not in the table formats with the nominative case.
    return found == cases.end() ? DurationFormatter::Case::nominative : found->second;
}

// The offline plate's two sizes.
struct OfflineLook {
    double diameter;
    ui::Font titleFont;
    ui::Font subtitleFont;
    int subtitleLines;
    double width;
    double discToTitle;
    double titleToSubtitle;
};

// The compact look has a 44-point disc, 14 and 11-point fonts, a subtitle line count of 1, a width
// of 240 and gaps of 8 and 2. The full look has 76, 19 and 14, a line count of 0, a width of 300
// and gaps of 16 and 8.
OfflineLook offlineLook(bool compact) {
    if (compact) return {44, qz_bold_font(14), qz_semibold_font(11), 1, 240, 8, 2};
    return {76, qz_bold_font(19), qz_semibold_font(14), 0, 300, 16, 8};
}

std::shared_ptr<ui::Label> whiteLabel(const std::string& content, const ui::Font& font, int lines) {
    auto label = std::make_shared<ui::Label>();
    label->setText(content);
    label->setFont(font);
    label->setTextColor(ui::Color::white());
    label->setTextAlignment(ui::TextAlignment::center);
    label->setNumberOfLines(lines);
    return label;
}

// Height of the label's text across the width; an empty text takes no room.
double textHeight(const ui::Label& label, double width) {
    // Returning 0 here is what lets offlineViewWithAgoSeconds leave out the subtitle gap when the
    // subtitle is empty.
    if (label.text().empty()) return 0;
    return label.sizeThatFits({width, 0}).height;
}

// A round, lightly filled disc with a stronger ring, in the given colour.
std::shared_ptr<ui::View> disc(const ui::Rect& frame, const ui::Color& color) {
    auto view = std::make_shared<ui::View>(frame);
    view->setBackgroundColor(color.withAlpha(0.14));
    // Half the width makes the view round only for a square frame, which both callers in this file
    // pass.
    view->layer().setCornerRadius(frame.width() / 2);
    view->layer().setBorderWidth(kDiscBorderWidth);
    view->layer().setBorderColor(color.withAlpha(0.65));
    return view;
}

std::shared_ptr<ui::ShapeLayer> strokedMark(double side, ui::Path path, const ui::Color& color, double lineWidth) {
    auto mark = std::make_shared<ui::ShapeLayer>();
    mark->setFrame({0, 0, side, side});
    mark->setPath(std::move(path));
    mark->setFillColor(ui::Color::clear());
    mark->setStrokeColor(color);
    mark->setLineWidth(lineWidth);
    mark->setLineCap(ui::LineCap::round);
    mark->setLineJoin(ui::LineJoin::round);
    return mark;
}

// The disc of the offline plate: a red camera crossed out.
std::shared_ptr<ui::View> crossedCameraDisc(double d, double plateWidth) {
    const auto& red = Palette::kOfflineRed;
    // The disc is centred across the plate at its top; for example, a 76-point disc on a 300-point
    // plate sits at x 112.
    auto circle = disc({(plateWidth - d) / 2, 0, d, d}, red);

    // The icon box is given in fractions of the disc. For d = 76 it is about 35 by 30 points at
    // (20.5, 22.8).
    auto icon = std::make_shared<ui::ImageView>(ui::Rect{0.27 * d, 0.3 * d, 0.46 * d, 0.4 * d});
    // Template rendering lets the red tint colour the image. When the named image is missing, the
    // disc shows only the diagonal stroke.
    if (auto image = ui::Image::named("change_camera")) {
        icon->setImage(image->withRenderingMode(ui::ImageRenderingMode::alwaysTemplate));
    }
    icon->setTintColor(red);
    icon->setContentMode(ui::ContentMode::scaleAspectFit);
    icon->setAlpha(0.9);
    circle->addSubview(icon);

    // The diagonal runs from 24% to 76% of d on both axes and is added after the icon so that it
    // lies over it.
    circle->layer().addSublayer(strokedMark(d, ui::Path::line({0.24 * d, 0.24 * d}, {0.76 * d, 0.76 * d}), red, 2.5));
    return circle;
}

// A compact plate shows only the last-seen line, which is empty when there is no ago text. A full
// plate puts the hint under that line, or shows the hint alone.
std::string offlineSubtitle(int64_t seconds, bool compact) {
    auto ago = QZCameraStatus::humanAgoFromSeconds(seconds);
    std::string lastSeen = ago ? base::text::formatted(localized("monitoring.last_seen_fmt", "Last seen %@ ago"), {*ago}) : "";
    if (compact) return lastSeen;
    std::string hint = localized("monitoring.offline_hint",
                            "Open the app on the camera phone and keep it charged — the stream will come back by itself.");
    return ago ? lastSeen + "\n" + hint : hint;
}

}  // namespace

std::optional<std::string> QZCameraStatus::humanAgoFromSeconds(int64_t seconds) {
    // A negative span has no text, so the offline subtitle leaves out its last-seen line.
    if (seconds < 0) return std::nullopt;
    int64_t value = std::max(seconds, kShortestAgo);
    // For example, 30 s becomes 60 and reads in minutes, 3600 s reads in hours, and 90000 s reads
    // in days. The value still goes to the formatter in seconds, together with the unit.
    auto unit = value < kSecondsPerHour  ? DurationFormatter::Unit::Minute
                : value < kSecondsPerDay ? DurationFormatter::Unit::Hour
                                         : DurationFormatter::Unit::Day;
    const auto language = QZLocalizationSystem::sharedInstance().getLanguage();
    auto words = DurationFormatter::format(value, unit, language, agoCase(language));
    // An empty result from the formatter is treated as no text.
    if (words.empty()) return std::nullopt;
    return words;
}

std::shared_ptr<ui::View> QZCameraStatus::badgeForOnline(bool online) {
    ui::Color dotColor = online ? Palette::kOnlineGreen : Palette::kOfflineRed;
    auto label = whiteLabel(online ? localized("monitoring.status_online", "Online")
                                   : localized("monitoring.status_offline", "Offline"),
                            qz_semibold_font(11), 1);
    // The text is measured within 160 by 20 points and capped at 160, so a long translation cannot
    // widen the badge past 188 points.
    double textWidth = std::min(label->sizeThatFits({kBadgeMaxTextWidth, kBadgeHeight}).width, kBadgeMaxTextWidth);

    auto badge = std::make_shared<ui::View>(ui::Rect{0, 0, textWidth + kBadgeTextRoom, kBadgeHeight});
    badge->setBackgroundColor(Palette::plate(0.82));
    badge->layer().setCornerRadius(kBadgeHeight / 2);
    badge->layer().setBorderWidth(1);
    badge->layer().setBorderColor(dotColor.withAlpha(0.55));

    // The 6-point dot at y 7 sits centred in the 20-point height, since (20 − 6) / 2 = 7.
    auto dot = std::make_shared<ui::View>(ui::Rect{8, 7, kBadgeDotSide, kBadgeDotSide});
    dot->setBackgroundColor(dotColor);
    dot->layer().setCornerRadius(kBadgeDotSide / 2);
    badge->addSubview(dot);

    label->setFrame({kBadgeTextX, 0, textWidth, kBadgeHeight});
    badge->addSubview(label);
    return badge;
}

std::shared_ptr<ui::View> QZCameraStatus::offlineViewWithAgoSeconds(int64_t seconds, bool compact) {
    auto look = offlineLook(compact);
    double d = look.diameter;
    double width = look.width;

    auto title = whiteLabel(localized("monitoring.offline_title", "Camera is offline"), look.titleFont, 2);
    // The title starts below the disc: 76 + 16 = 92 points down on the full plate, and 44 + 8 = 52
    // on the compact one.
    double titleTop = d + look.discToTitle;
    double titleHeight = textHeight(*title, width);
    title->setFrame({0, titleTop, width, titleHeight});

    auto subtitle = whiteLabel(offlineSubtitle(seconds, compact), look.subtitleFont, look.subtitleLines);
    subtitle->setTextColor(ui::Color::white(1, 0.62));
    // The subtitle frame is placed even when it measures 0 high; only the plate's height below
    // leaves its gap out.
    double subtitleTop = titleTop + titleHeight + look.titleToSubtitle;
    double subtitleHeight = textHeight(*subtitle, width);
    subtitle->setFrame({0, subtitleTop, width, subtitleHeight});

    // The height ends at the title when the subtitle measures 0. For example, a compact plate
    // without ago text is 52 points plus the title height.
    double height = titleTop + titleHeight + (subtitleHeight > 0 ? look.titleToSubtitle + subtitleHeight : 0);
    auto plate = std::make_shared<ui::View>(ui::Rect{0, 0, width, height});
    plate->addSubview(crossedCameraDisc(d, width));
    plate->addSubview(title);
    plate->addSubview(subtitle);
    return plate;
}

std::shared_ptr<ui::View> QZCameraStatus::backgroundedView() {
    constexpr double kWidth = 300;
    constexpr double kDisc = 76;
    // The notice starts at 114, below the disc, which spans y 22 to 98 around its centre at 60.
    // The 20-point side margins leave a 260-point text width.
    constexpr double kTextTop = 114;
    constexpr double kTextSide = 20;
    constexpr double kBelowText = 22;
    const auto& orange = Palette::kBackgroundOrange;

    auto notice = whiteLabel(localized("monitoring.cam_bg_title", "The app is minimized on the camera phone — sound only"),
                             qz_bold_font(17), 0);
    double textWidth = kWidth - 2 * kTextSide;
    double noticeHeight = textHeight(*notice, textWidth);
    notice->setFrame({kTextSide, kTextTop, textWidth, noticeHeight});

    // The plate's height follows the text: 114 plus the notice height plus 22.
    auto plate = std::make_shared<ui::View>(ui::Rect{0, 0, kWidth, kTextTop + noticeHeight + kBelowText});
    plate->setBackgroundColor(Palette::plate(0.92));
    plate->layer().setCornerRadius(18);

    auto circle = disc({kWidth / 2 - kDisc / 2, 60 - kDisc / 2, kDisc, kDisc}, orange);
    ui::Path minimise;
    // These strokes are drawn in the disc's 76-point box: a vertical line at the centre x 38, an
    // arrowhead whose tip is at y 44.84, and a bar below at y 54.72. Together they make a downward
    // arrow onto a line.
    minimise.moveTo({38, 19.76}).lineTo({38, 44.08});
    minimise.moveTo({27.36, 34.2}).lineTo({38, 44.84}).lineTo({48.64, 34.2});
    minimise.moveTo({24.32, 54.72}).lineTo({51.68, 54.72});
    circle->layer().addSublayer(strokedMark(kDisc, std::move(minimise), orange, 3));

    plate->addSubview(circle);
    plate->addSubview(notice);
    return plate;
}
