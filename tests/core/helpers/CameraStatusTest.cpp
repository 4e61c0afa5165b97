/*
 * Checks the camera status views and texts that QZCameraStatus builds: the localised "ago" phrase,
 * the online and offline badge, the offline plate in compact and full sizes, the backgrounded
 * plate, and one rendered screen. The helpers partsOf, markOf, expectDisc and expectStroke split a
 * built view into its disc, labels and drawn shape layer, then compare those parts with fixed
 * geometry and colours. Each test therefore only has to state its numbers. Every test runs on the
 * HelpersTest fixture, whose SetUp switches back to English, so a test that calls useLanguage only
 * changes its own run. The last test renders to a PNG in the fixture's temporary folder and reads
 * pixels back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "HelpersFixture.h"
#include "core/Gradient.h"
#include "core/QZCameraStatus.h"
#include "core/Fonts.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ShapeLayer.h"

namespace {

using CameraStatusTest = HelpersTest;

// Base plate colour: the badge uses it at 0.82 alpha and the backgrounded plate at 0.92.
const ui::Color kPlate = ui::Color::rgb255(36, 38, 51);
// Accent colours: each appears at full strength on a dot, disc tint or stroke, and at reduced
// alpha in borders and disc fills.
const ui::Color kOnlineGreen = ui::Color::rgb255(58, 201, 97);
const ui::Color kOfflineRed = ui::Color::rgb255(255, 79, 79);
const ui::Color kOrange = ui::Color::rgb255(242, 169, 59);


// Returns the first ShapeLayer among the view's direct sublayers, or nullptr when there is none.
// Deeper layers are not searched, so a mark must sit directly on the view's own layer.
std::shared_ptr<ui::ShapeLayer> markOf(const ui::View& view) {
    for (const auto& layer : view.layer().sublayers()) {
        if (auto shape = std::dynamic_pointer_cast<ui::ShapeLayer>(layer)) return shape;
    }
    return nullptr;
}

// The plates' parts in the order a person reads them: the disc, then the texts.
struct PlateParts {
    // Only one disc is kept: partsOf overwrites it, so with several non-label subviews the last
    // one wins.
    std::shared_ptr<ui::View> disc;
    std::vector<std::shared_ptr<ui::Label>> texts;
};

// Splits a plate's direct subviews by type. Labels go to texts in subview order, so texts[0] is
// the first label added, the title. Any other subview becomes the disc.
PlateParts partsOf(const ui::View& plate) {
    PlateParts parts;
    for (const auto& subview : plate.subviews()) {
        if (auto label = std::dynamic_pointer_cast<ui::Label>(subview)) {
            parts.texts.push_back(label);
        } else {
            parts.disc = subview;
        }
    }
    return parts;
}

// Checks the disc style shared by both plates for a given accent. The corner radius is half the
// diameter, so the disc is a circle (76 gives 38). The accent is used at 0.14 alpha as fill and at
// 0.65 alpha as a 1.5-point border.
void expectDisc(const ui::View& disc, const ui::Color& colour, double diameter) {
    EXPECT_DOUBLE_EQ(disc.frame().width(), diameter);
    EXPECT_DOUBLE_EQ(disc.frame().height(), diameter);
    EXPECT_TRUE(sameColor(disc.backgroundColor(), colour.withAlpha(0.14)));
    EXPECT_DOUBLE_EQ(disc.layer().cornerRadius(), diameter / 2);
    EXPECT_DOUBLE_EQ(disc.layer().borderWidth(), 1.5);
    EXPECT_TRUE(sameColor(disc.layer().borderColor(), colour.withAlpha(0.65)));
}

// Compares a stroked, unfilled, round-capped shape with the expected points, within 1e-9. Only
// each path element's point is compared, not its element kind. A count mismatch ends this helper
// through ASSERT_EQ, but gtest returns only from the helper, so the calling test goes on.
void expectStroke(const ui::ShapeLayer& mark, const ui::Color& colour, double width,
                  const std::vector<ui::Point>& points) {
    EXPECT_TRUE(sameColor(mark.strokeColor(), colour));
    EXPECT_TRUE(mark.fillColor().isClear()) << "an open mark must not be filled";
    EXPECT_DOUBLE_EQ(mark.lineWidth(), width);
    EXPECT_EQ(mark.lineCap(), ui::LineCap::round);
    std::vector<ui::Point> drawn;
    for (const auto& element : mark.path().elements()) drawn.push_back(element.point);
    ASSERT_EQ(drawn.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(drawn[i].x, points[i].x, 1e-9) << "point " << i;
        EXPECT_NEAR(drawn[i].y, points[i].y, 1e-9) << "point " << i;
    }
}

// The phrase floors to the largest whole unit and never drops below one minute. Both 0 and 119
// seconds read "1 minute", 3599 reads 59 minutes, 86399 reads 23 hours, and 10·86400+5000 reads 10
// days. A negative age yields no phrase at all.
TEST_F(CameraStatusTest, AgoReadsInOneUnitOfTheApplicationsLanguage) {
    struct Case {
        int64_t seconds;
        const char* english;
        const char* german;
    } cases[] = {
        {0, "1 minute", "1 Minute"},
        {59, "1 minute", "1 Minute"},
        {60, "1 minute", "1 Minute"},
        {119, "1 minute", "1 Minute"},
        {3599, "59 minutes", "59 Minuten"},
        {3600, "1 hour", "1 Stunde"},
        {86399, "23 hours", "23 Stunden"},
        {86400, "1 day", "1 Tag"},
        // German says "vor 10 Tagen": the dative.
        {10 * 86400 + 5000, "10 days", "10 Tagen"},
    };
    // column picks which of the two expected strings each case is checked against: 0 for English,
    // 1 for German.
    for (const auto& [language, column] : {std::pair{"en", 0}, std::pair{"de", 1}}) {
        useLanguage(language);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(language) + " " + std::to_string(c.seconds));
            EXPECT_EQ(QZCameraStatus::humanAgoFromSeconds(c.seconds), column == 0 ? c.english : c.german);
        }
        EXPECT_EQ(QZCameraStatus::humanAgoFromSeconds(-1), std::nullopt);
    }
}

// Covers languages whose grammar changes the counted noun after "ago". Each expected string is
// compared exactly as written, so each language's table must produce these forms.
TEST_F(CameraStatusTest, AgoTakesTheCaseOfTheLanguagesAgo) {
    struct Case {
        const char* language;
        int64_t seconds;
        const char* words;
    } cases[] = {
        {"ar", 120, "دقيقتين"}, {"ar", 7200, "ساعتين"}, {"ar", 2 * 86400, "يومين"}, {"ar", 11 * 86400, "١١ يومًا"},
        {"de", 2 * 86400, "2 Tagen"}, {"ru", 60, "1 минуту"}, {"ru", 2 * 3600, "2 часа"},
        {"pl", 3600, "1 godzinę"},    {"uk", 60, "1 хвилину"},  {"fr", 60, "1 minute"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.seconds));
        useLanguage(c.language);
        EXPECT_EQ(QZCameraStatus::humanAgoFromSeconds(c.seconds), c.words);
    }
}

// Layout of the pill, traced for a 40-point label: the dot spans x 8 to 14 and the label starts at
// 19. The badge is then 40 + 28 = 68 wide, leaving 9 points after the text. The 20-point height
// with radius 10 gives it round ends.
TEST_F(CameraStatusTest, BadgeIsAPillWithAColouredDotAndTheState) {
    struct Case {
        bool online;
        const char* text;
        ui::Color dot;
    } cases[] = {{true, "Online", kOnlineGreen}, {false, "Offline", kOfflineRed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto badge = QZCameraStatus::badgeForOnline(c.online);
        auto labels = views::children<ui::Label>(*badge);
        ASSERT_EQ(labels.size(), 1u);
        auto label = labels.front();
        EXPECT_EQ(label->text(), c.text);
        EXPECT_EQ(label->font(), qz_semibold_font(11));
        EXPECT_TRUE(sameColor(label->textColor(), ui::Color::white()));
        EXPECT_DOUBLE_EQ(label->frame().x(), 19);
        // The label must be at least as wide as its measured text, so the badge width follows the
        // text.
        EXPECT_GE(label->frame().width(), label->font().width(c.text));

        EXPECT_DOUBLE_EQ(badge->frame().height(), 20);
        EXPECT_DOUBLE_EQ(badge->frame().width(), label->frame().width() + 28);
        EXPECT_TRUE(sameColor(badge->backgroundColor(), kPlate.withAlpha(0.82)));
        EXPECT_DOUBLE_EQ(badge->layer().cornerRadius(), 10);
        EXPECT_DOUBLE_EQ(badge->layer().borderWidth(), 1);
        EXPECT_TRUE(sameColor(badge->layer().borderColor(), c.dot.withAlpha(0.55)));

        // The dot is taken as the first subview, so the badge must add it before the label.
        auto dot = badge->subviews().front();
        EXPECT_EQ(dot->frame(), (ui::Rect{8, 7, 6, 6}));
        EXPECT_TRUE(sameColor(dot->backgroundColor(), c.dot));
        EXPECT_DOUBLE_EQ(dot->layer().cornerRadius(), 3);
    }
}

// A longer translated state still sets the badge width through the same label-plus-28 rule.
TEST_F(CameraStatusTest, BadgeTextComesFromTheLanguageTable) {
    useLanguage("ru");
    auto badge = QZCameraStatus::badgeForOnline(false);
    auto label = views::children<ui::Label>(*badge).front();
    EXPECT_EQ(label->text(), "Не в сети");
    EXPECT_DOUBLE_EQ(badge->frame().width(), label->frame().width() + 28);
}

// Each case gives the plate's width, disc diameter and the two gaps. For example, compact puts the
// title at y 44 + 8 = 52 and full at 76 + 16 = 92. An age of 150 seconds reads "2 minutes" and
// 7200 reads "2 hours". With -1, the full plate shows only the hint and the compact plate's
// subtitle is empty.
TEST_F(CameraStatusTest, OfflinePlateTextsAndLayoutInBothSizes) {
    const std::string hint = "Open the app on the camera phone and keep it charged — the stream will come back by itself.";
    struct Case {
        const char* name;
        int64_t seconds;
        bool compact;
        std::string subtitle;
        double width, diameter, discToTitle, titleToSubtitle;
        ui::Font titleFont, subtitleFont;
        // A value of 0 means no line limit, so the full-size hint may wrap, while compact keeps
        // the subtitle to one line.
        int subtitleLines;
    } cases[] = {
        {"compact, seen", 150, true, "Last seen 2 minutes ago", 240, 44, 8, 2, qz_bold_font(14), qz_semibold_font(11),
         1},
        {"compact, never seen", -1, true, "", 240, 44, 8, 2, qz_bold_font(14), qz_semibold_font(11), 1},
        {"full, seen", 7200, false, "Last seen 2 hours ago\n" + hint, 300, 76, 16, 8, qz_bold_font(19),
         qz_semibold_font(14), 0},
        {"full, never seen", -1, false, hint, 300, 76, 16, 8, qz_bold_font(19), qz_semibold_font(14), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plate = QZCameraStatus::offlineViewWithAgoSeconds(c.seconds, c.compact);
        // The offline plate itself is transparent; only its disc and texts draw.
        EXPECT_TRUE(plate->backgroundColor().isClear());
        auto parts = partsOf(*plate);
        ASSERT_NE(parts.disc, nullptr);
        ASSERT_EQ(parts.texts.size(), 2u);
        auto title = parts.texts[0];
        auto subtitle = parts.texts[1];

        double d = c.diameter;
        expectDisc(*parts.disc, kOfflineRed, d);
        // The disc is centred horizontally at the plate's top, e.g. midX 150 on a 300-wide full
        // plate.
        EXPECT_DOUBLE_EQ(parts.disc->frame().midX(), c.width / 2);
        EXPECT_DOUBLE_EQ(parts.disc->frame().y(), 0);

        EXPECT_EQ(title->text(), "Camera is offline");
        EXPECT_EQ(title->font(), c.titleFont);
        EXPECT_EQ(title->numberOfLines(), 2);
        EXPECT_TRUE(sameColor(title->textColor(), ui::Color::white()));
        EXPECT_EQ(title->textAlignment(), ui::TextAlignment::center);
        EXPECT_DOUBLE_EQ(title->frame().y(), d + c.discToTitle);
        EXPECT_DOUBLE_EQ(title->frame().width(), c.width);
        EXPECT_GT(title->frame().height(), 0);

        EXPECT_EQ(subtitle->text(), c.subtitle);
        EXPECT_EQ(subtitle->font(), c.subtitleFont);
        EXPECT_EQ(subtitle->numberOfLines(), c.subtitleLines);
        EXPECT_TRUE(sameColor(subtitle->textColor(), ui::Color::white(1, 0.62)));
        EXPECT_EQ(subtitle->textAlignment(), ui::TextAlignment::center);
        EXPECT_DOUBLE_EQ(plate->frame().width(), c.width);
        // With no subtitle text, the subtitle label still exists but has zero height, and the
        // plate ends at the title's bottom. Otherwise the plate ends at the subtitle's bottom.
        if (c.subtitle.empty()) {
            EXPECT_DOUBLE_EQ(subtitle->frame().height(), 0);
            EXPECT_DOUBLE_EQ(plate->frame().height(), title->frame().maxY());
        } else {
            EXPECT_DOUBLE_EQ(subtitle->frame().y(), title->frame().maxY() + c.titleToSubtitle);
            EXPECT_GT(subtitle->frame().height(), 0);
            EXPECT_DOUBLE_EQ(plate->frame().height(), subtitle->frame().maxY());
        }
        if (!c.compact) {
            // The hint wraps: every line fits the plate, and the text needs more than one.
            EXPECT_GT(subtitle->frame().height(), 2 * c.subtitleFont.lineHeight());
        }
    }
}

// Icon frame and slash are fractions of the diameter. For 44, the icon sits at 11.88, 13.2 and is
// 20.24 by 17.6, and the slash runs from 10.56 to 33.44 on both axes. The slash's midpoint is the
// disc's centre, which the rendering test relies on.
TEST_F(CameraStatusTest, OfflineDiscShowsACrossedOutCamera) {
    for (bool compact : {true, false}) {
        SCOPED_TRACE(compact ? "compact" : "full");
        double d = compact ? 44 : 76;
        auto disc = partsOf(*QZCameraStatus::offlineViewWithAgoSeconds(60, compact)).disc;
        auto icons = views::children<ui::ImageView>(*disc);
        ASSERT_EQ(icons.size(), 1u);
        auto icon = icons.front();
        ASSERT_NE(icon->image(), nullptr);
        EXPECT_EQ(icon->image()->name(), "change_camera");
        // The image is marked as a template and tinted with the offline red, which is why the
        // plain white image written by the fixture is enough.
        EXPECT_TRUE(icon->image()->isTemplate());
        EXPECT_TRUE(sameColor(icon->tintColor(), kOfflineRed));
        EXPECT_EQ(icon->contentMode(), ui::ContentMode::scaleAspectFit);
        EXPECT_DOUBLE_EQ(icon->alpha(), 0.9);
        EXPECT_NEAR(icon->frame().x(), 0.27 * d, 1e-9);
        EXPECT_NEAR(icon->frame().y(), 0.3 * d, 1e-9);
        EXPECT_NEAR(icon->frame().width(), 0.46 * d, 1e-9);
        EXPECT_NEAR(icon->frame().height(), 0.4 * d, 1e-9);

        auto slash = markOf(*disc);
        ASSERT_NE(slash, nullptr);
        expectStroke(*slash, kOfflineRed, 2.5, {{0.24 * d, 0.24 * d}, {0.76 * d, 0.76 * d}});
        EXPECT_EQ(disc->layer().sublayers().back(), slash) << "the slash crosses the camera, above it";
    }
}

// Traced on the 300-wide plate: the 76 disc centred at 150,60 spans y 22 to 98. The notice starts
// 16 points below, at 114, with 20-point side margins (20 + 260 + 20 = 300). The plate's height of
// 136 plus the notice height leaves 22 points below the notice.
TEST_F(CameraStatusTest, BackgroundPlateHoldsTheMinimiseMarkAndTheNotice) {
    auto plate = QZCameraStatus::backgroundedView();
    auto parts = partsOf(*plate);
    ASSERT_NE(parts.disc, nullptr);
    ASSERT_EQ(parts.texts.size(), 1u);
    auto notice = parts.texts.front();

    EXPECT_TRUE(sameColor(plate->backgroundColor(), kPlate.withAlpha(0.92)));
    EXPECT_DOUBLE_EQ(plate->layer().cornerRadius(), 18);
    expectDisc(*parts.disc, kOrange, 76);
    EXPECT_EQ(parts.disc->frame().center(), (ui::Point{150, 60}));

    auto mark = markOf(*parts.disc);
    ASSERT_NE(mark, nullptr);
    // Seven points in path order, all scaled from the 76 disc. x 38 is the centre line, and the
    // pairs 27.36/48.64 and 24.32/51.68 sit 10.64 and 13.68 on either side of it, so the mark is
    // mirror-symmetric.
    expectStroke(*mark, kOrange, 3,
                 {{38, 19.76}, {38, 44.08}, {27.36, 34.2}, {38, 44.84}, {48.64, 34.2}, {24.32, 54.72}, {51.68, 54.72}});
    EXPECT_EQ(mark->lineJoin(), ui::LineJoin::round);

    EXPECT_EQ(notice->text(), "The app is minimized on the camera phone — sound only");
    EXPECT_EQ(notice->font(), qz_bold_font(17));
    EXPECT_EQ(notice->numberOfLines(), 0);
    EXPECT_TRUE(sameColor(notice->textColor(), ui::Color::white()));
    EXPECT_EQ(notice->textAlignment(), ui::TextAlignment::center);
    EXPECT_EQ(notice->frame().origin, (ui::Point{20, 114}));
    EXPECT_DOUBLE_EQ(notice->frame().width(), 260);
    EXPECT_GT(notice->frame().height(), notice->font().lineHeight()) << "the notice wraps within 260 points";
    EXPECT_DOUBLE_EQ(plate->frame().width(), 300);
    EXPECT_DOUBLE_EQ(plate->frame().height(), 136 + notice->frame().height());
}

// Turns a 0 to 1 channel into a 0 to 255 level with rounding, e.g. 0.5 gives 128.
int channel(double value) { return static_cast<int>(std::lround(value * 255)); }

// Samples the pixel under a point given in view coordinates by scaling and truncating, e.g. 4,2 at
// scale 2 is pixel 8,4. Red, green and blue must each be within 3 levels; alpha is ignored.
testing::AssertionResult pixelIs(const ui::Image& image, ui::Point point, double scale, const ui::Color& want) {
    auto got = image.pixelAt(static_cast<int>(point.x * scale), static_cast<int>(point.y * scale));
    int gotChannels[] = {channel(got.r), channel(got.g), channel(got.b)};
    int wantChannels[] = {channel(want.r), channel(want.g), channel(want.b)};
    for (int i = 0; i < 3; ++i) {
        if (std::abs(gotChannels[i] - wantChannels[i]) > 3) {
            return testing::AssertionFailure() << "pixel at " << point.x << "," << point.y << " is " << gotChannels[0]
                                               << "," << gotChannels[1] << "," << gotChannels[2];
        }
    }
    return testing::AssertionSuccess();
}

// Renders a 390 by 844 gradient screen at scale 2, so the PNG is 780 pixels wide, with the full
// offline plate centred on it. Colours are then checked at points found by converting the plate's
// parts into the background's coordinates.
TEST_F(CameraStatusTest, MonitorScreenWithTheOfflinePlateRendersRedDiscAndWhiteTitle) {
    constexpr double kScale = 2;
    auto background = std::make_shared<Gradient>(ui::Rect{0, 0, 390, 844});
    auto plate = QZCameraStatus::offlineViewWithAgoSeconds(7200, false);
    plate->setCenter({195, 422});
    background->addSubview(plate);
    background->layoutIfNeeded();

    std::string path = folder_ + "/offline-plate.png";
    ASSERT_TRUE(ui::Renderer::renderToPNG(*background, path, kScale));
    auto image = ui::Image::fromFile(path);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelWidth(), 780);

    auto parts = partsOf(*plate);
    ui::Rect disc = parts.disc->convertRect(parts.disc->bounds(), background.get());
    EXPECT_TRUE(pixelIs(*image, disc.center(), kScale, kOfflineRed)) << "the slash across the disc's middle";
    // Inside the disc, away from the camera and the slash, the background takes a red tint.
    ui::Point insideDisc{disc.x() + 0.2 * disc.width(), disc.y() + 0.75 * disc.height()};
    // The sample at 0.2 of the width and 0.75 of the height is clear of the icon (0.27 to 0.73
    // across, 0.3 to 0.7 down) and of the diagonal slash. It is compared with a bare pixel 10
    // points from the left on the same row, so the gradient's vertical change cancels out.
    auto tinted = image->pixelAt(static_cast<int>(insideDisc.x * kScale), static_cast<int>(insideDisc.y * kScale));
    auto bare = image->pixelAt(10 * kScale, static_cast<int>(insideDisc.y * kScale));
    // The disc's translucent red fill must raise red by more than 20 levels while blue moves by at
    // most 12.
    EXPECT_GT(channel(tinted.r) - channel(bare.r), 20);
    EXPECT_LE(std::abs(channel(tinted.b) - channel(bare.b)), 12);
    EXPECT_TRUE(pixelIs(*image, {4, 2}, kScale, ui::Color::rgb255(47, 48, 72))) << "the gradient's top";

    // The title: its brightest pixel is white, while the space beside it stays dark.
    ui::Rect title = parts.texts[0]->convertRect(parts.texts[0]->bounds(), background.get());
    // The smallest channel of a pixel measures how close it is to white. The largest such value
    // over the title's rectangle must reach 250, so at least one glyph pixel is white.
    double brightest = 0;
    for (int y = static_cast<int>(title.minY() * kScale); y < static_cast<int>(title.maxY() * kScale); ++y) {
        for (int x = static_cast<int>(title.minX() * kScale); x < static_cast<int>(title.maxX() * kScale); ++x) {
            auto pixel = image->pixelAt(x, y);
            brightest = std::max(brightest, std::min({pixel.r, pixel.g, pixel.b}));
        }
    }
    EXPECT_GE(channel(brightest), 250);
    // A point two pixels inside the title's left edge at mid-height falls outside the centred
    // text, so its red stays under 120.
    EXPECT_LT(channel(image->pixelAt(static_cast<int>(title.minX() * kScale) + 2,
                                     static_cast<int>(title.midY() * kScale)).r),
              120);
}

}  // namespace
