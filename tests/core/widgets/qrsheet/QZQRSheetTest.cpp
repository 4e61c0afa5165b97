/*
 * Tests the QR sheet, presented over a plain view controller that is the root of a window the size
 * of the main screen. The manual clock of ManualClockTest steps time exactly through the
 * presentation, the two-minute plain close, the 3.5-second intro delay and the 0.55-second flight.
 * Each test presents through presentPlain or presentIntro, which advance past
 * kPresentationDuration before fetching the sheet, then checks layout, taps, sharing, dismissal or
 * the flight. The last test renders the window to a PNG and decodes it with ZXing, to check the
 * picture carries the connect link for the code.
 */
#include <gtest/gtest.h>

#include <ZXing/ReadBarcode.h>

#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/QZLocalizationSystem.h"
#include "core/widgets/QZQRKit.h"
#include "core/widgets/QZQRSheet.h"
#include "platform/base/Config.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ShareSheet.h"
#include "platform/ui/Window.h"
#include "tests/support/Click.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/Press.h"

namespace {

// The one code every test presents; the share and scan tests compare what comes back with it
// verbatim.
constexpr const char* kCode = "WXYZ2345";

class QZQRSheetTest : public ManualClockTest {
protected:
    void SetUp() override {
        // Set before each test's window opens, together with the English language list and the
        // localization reset, so every sheet is built under the same domain and shows the English
        // titles the layout test expects.
        base::Config::shared().set(base::ConfigKey::kWebDomain, "zorvik.localhost");
        base::UserDefaults::standard().setObject(nlohmann::json::array({"en"}), "AppleLanguages");
        QZLocalizationSystem::resetForTesting();
        openWindow();
    }

    void TearDown() override {
        window.reset();
        presenter.reset();
        ManualClockTest::TearDown();
    }

    // Reads the screen bounds when called, so a test that resizes the screen calls it again; the
    // previous window and presenter are replaced and released.
    void openWindow() {
        window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
        presenter = std::make_shared<ui::ViewController>();
        window->setRootViewController(presenter);
        window->makeKeyAndVisible();
    }

    // Empty when nothing is presented or when the presented controller is not a QZQRSheet, because
    // dynamic_pointer_cast yields an empty pointer then.
    std::shared_ptr<QZQRSheet> shownSheet() const {
        return std::dynamic_pointer_cast<QZQRSheet>(presenter->presentedViewController());
    }

    // Presents and lets the cross-dissolve finish.
    std::shared_ptr<QZQRSheet> presentPlain() {
        QZQRSheet::presentFrom(presenter, kCode);
        // The wait counts from presentFrom, so later waits in the tests subtract it to land on the
        // sheet's own deadlines.
        loop().advance(ui::ViewController::kPresentationDuration);
        return shownSheet();
    }

    // The target callback counts every time the sheet asks for it, which lets tests check that the
    // target is read once, and only when the flight starts.
    std::shared_ptr<QZQRSheet> presentIntro(ui::Rect target) {
        QZQRSheet::presentIntroFrom(presenter, kCode, [this, target] {
            ++targetQuestions;
            return target;
        });
        loop().advance(ui::ViewController::kPresentationDuration);
        return shownSheet();
    }

    static ui::Point centreInWindow(const ui::View& view) {
        // Converting to a nullptr view gives window coordinates, which clickAt takes.
        return view.convertPoint(view.bounds().center(), nullptr);
    }

    static int flights() {
        int count = 0;
        // Counts logged animations whose duration is exactly 0.55, the flight's duration as the
        // intro test checks; the log is shared, so the looped share test clears it between passes.
        for (const auto& record : ui::AnimationLog::recent()) count += record.duration == 0.55;
        return count;
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> presenter;
    int targetQuestions = 0;
};

TEST_F(QZQRSheetTest, TheCardStacksItsColumnAndStaysCentred) {
    struct Phone {
        ui::Size screen;
        double cardWidth;
    };
    for (const Phone phone : {Phone{{390, 844}, 340}, Phone{{320, 568}, 272}}) {
        SCOPED_TRACE(phone.screen.width);
        // The window takes its size from the screen when it is built, so it is reopened after each
        // resize.
        ui::Screen::main().setSizeForTesting(phone.screen);
        openWindow();
        auto sheet = presentPlain();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->modalPresentationStyle(), ui::PresentationStyle::overFullScreen);
        EXPECT_EQ(sheet->modalTransitionStyle(), ui::TransitionStyle::crossDissolve);
        EXPECT_EQ(sheet->view()->backgroundColor(), ui::Color::black(0.6));

        // On the 390-point phone the column is 340 - 48 = 292. The card height adds the panel
        // (292), then 24 top, 16, the 32-point label, 8, the 40-point hint, 16, the 50-point share
        // button, 6, the 40-point close button and 12 below, giving 292 + 244 = 536.
        const double column = phone.cardWidth - 48;
        auto card = sheet->cardView();
        // The code's label is 32 points high, the height of its bold 26-point line.
        EXPECT_EQ(card->frame().size, (ui::Size{phone.cardWidth, column + 24 + 16 + 32 + 8 + 40 + 16 + 50 + 6 + 40 + 12}));
        EXPECT_EQ(card->center(), sheet->view()->bounds().center());
        EXPECT_EQ(card->backgroundColor(), ui::Color::rgb255(36, 38, 51));

        // The white panel inside the card holds the image view with 14 points on each side, so the
        // image is column - 28 square: 264 points on the wider phone.
        auto panel = sheet->qrImageView()->superview();
        EXPECT_EQ(panel->frame(), (ui::Rect{24, 24, column, column}));
        EXPECT_EQ(panel->backgroundColor(), ui::Color::white());
        EXPECT_EQ(sheet->qrImageView()->frame(), (ui::Rect{14, 14, column - 28, column - 28}));
        ASSERT_TRUE(sheet->qrImageView()->image());
        EXPECT_DOUBLE_EQ(sheet->qrImageView()->image()->size().width, column - 28);

        EXPECT_EQ(sheet->codeLabel()->frame(), (ui::Rect{24, 24 + column + 16, column, 32}));
        EXPECT_EQ(sheet->codeLabel()->text(), kCode);
        EXPECT_EQ(sheet->hintLabel()->frame().y(), 24 + column + 16 + 32 + 8);
        EXPECT_EQ(sheet->hintLabel()->text(), "Scan this code with the monitor phone");
        EXPECT_EQ(sheet->hintLabel()->numberOfLines(), 2);
        // The share button sits at column + 112, right after the hint's 8 + 40 + 16 points below
        // the label.
        EXPECT_EQ(sheet->shareButton()->frame(), (ui::Rect{24, 24 + column + 112, column, 50}));
        EXPECT_EQ(sheet->shareButton()->title(), "Share");
        EXPECT_EQ(sheet->shareButton()->backgroundColor(), ui::Color::rgb255(58, 201, 97));
        EXPECT_EQ(sheet->closeButton()->frame(), (ui::Rect{24, 24 + column + 168, column, 40}));
        EXPECT_EQ(sheet->closeButton()->title(), "Close");
        EXPECT_EQ(sheet->closeButton()->titleColor(), ui::Color::rgb255(139, 147, 167));
    }
}

TEST_F(QZQRSheetTest, AnEmptyCodePresentsNothing) {
    // Both entry points return without presenting anything for an empty code, and the intro
    // callback is never asked for a target.
    QZQRSheet::presentFrom(presenter, "");
    QZQRSheet::presentIntroFrom(presenter, "", [this] {
        ++targetQuestions;
        return ui::Rect{0, 0, 44, 44};
    });
    // Five seconds is well past both the presentation and the 3.5-second intro delay.
    loop().advance(5);
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
    EXPECT_EQ(targetQuestions, 0);
}

TEST_F(QZQRSheetTest, APlainCardClosesItselfAfterTwoMinutes) {
    auto sheet = presentPlain();
    ASSERT_TRUE(sheet);
    // The two minutes count from the card's building, when the presentation began.
    loop().advance(120 - ui::ViewController::kPresentationDuration - 0.01);
    EXPECT_EQ(shownSheet(), sheet);
    EXPECT_FALSE(sheet->isBeingDismissed());
    loop().advance(0.01);
    // The close starts exactly at 120 seconds after presentFrom; the dismissal then takes one more
    // presentation duration.
    EXPECT_TRUE(sheet->isBeingDismissed());
    loop().advance(ui::ViewController::kPresentationDuration);
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
    // The sheet's timer is named introTimer but also runs the plain card's close, and it is empty
    // after dismissal.
    EXPECT_FALSE(sheet->introTimer());
}

TEST_F(QZQRSheetTest, CloseAndTheBackgroundDismissButTheCardIgnoresTaps) {
    auto sheet = presentPlain();
    ASSERT_TRUE(sheet);
    // Taps on the label and on the QR image land on the card, which swallows them, so the sheet
    // stays up.
    clickAt(window, centreInWindow(*sheet->codeLabel()));
    clickAt(window, centreInWindow(*sheet->qrImageView()));
    loop().advance(1);
    EXPECT_EQ(shownSheet(), sheet);

    // (8, 8) lies outside the centred card, on the dimmed background, and dismisses the sheet.
    clickAt(window, {8, 8});
    loop().advance(ui::ViewController::kPresentationDuration);
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
    EXPECT_FALSE(sheet->introTimer());

    sheet = presentPlain();
    ASSERT_TRUE(press(sheet->closeButton()));
    loop().advance(ui::ViewController::kPresentationDuration);
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
    // Neither way of closing a plain card logs a flight.
    EXPECT_EQ(flights(), 0);
}

TEST_F(QZQRSheetTest, SharingStopsTheTimerOfEitherMode) {
    for (const bool intro : {false, true}) {
        SCOPED_TRACE(intro ? "intro" : "plain");
        // In the intro pass the target is a 44-point square near the top right.
        auto sheet = intro ? presentIntro({330, 60, 44, 44}) : presentPlain();
        ASSERT_TRUE(sheet);
        press(sheet->shareButton());
        EXPECT_FALSE(sheet->introTimer());
        auto share = std::dynamic_pointer_cast<ui::ShareSheet>(sheet->presentedViewController());
        ASSERT_TRUE(share);
        ASSERT_EQ(share->items().size(), 1u);
        EXPECT_EQ(share->items()[0].kind, ui::ShareItem::Kind::text);
        EXPECT_EQ(share->items()[0].value, kCode);
        EXPECT_TRUE(share->excludedActivityTypes().empty());

        // Waiting past both 120 seconds and 3.5 seconds shows that sharing cancelled whichever
        // timer the mode had.
        loop().advance(120 + 10);
        share->finish("", false);
        loop().advance(1);
        EXPECT_EQ(shownSheet(), sheet);
        EXPECT_FALSE(sheet->isFlying());
        EXPECT_EQ(flights(), 0);
        EXPECT_EQ(targetQuestions, 0);

        // Close still works: the intro card now flies, the plain card goes.
        press(sheet->closeButton());
        EXPECT_EQ(sheet->isFlying(), intro);
        loop().advance(1);
        EXPECT_EQ(presenter->presentedViewController(), nullptr);
        // The log and the counter are reset by hand, so the second pass counts from zero.
        ui::AnimationLog::clear();
        targetQuestions = 0;
    }
}

TEST_F(QZQRSheetTest, TheIntroCardFliesIntoItsTargetAfterThreeAndAHalfSeconds) {
    const ui::Rect target{330, 60, 44, 44};
    auto sheet = presentIntro(target);
    ASSERT_TRUE(sheet);
    auto card = sheet->cardView();
    const double cardWidth = card->bounds().width();

    // The 3.5 seconds count from presentIntro, so after the presentation wait the flight is 0.01 s
    // away.
    loop().advance(3.5 - ui::ViewController::kPresentationDuration - 0.01);
    EXPECT_FALSE(sheet->isFlying());
    EXPECT_EQ(targetQuestions, 0);  // asked only when the flight starts

    loop().advance(0.01);
    ASSERT_TRUE(sheet->isFlying());
    EXPECT_EQ(targetQuestions, 1);
    EXPECT_FALSE(sheet->introTimer());
    // The card's end state is set when the flight starts: centred on the target, scaled to 44 /
    // cardWidth on both axes, and at alpha 0.3.
    EXPECT_EQ(card->center(), target.center());
    EXPECT_NEAR(card->transform().scaleX(), 44 / cardWidth, 1e-9);
    EXPECT_NEAR(card->transform().scaleY(), 44 / cardWidth, 1e-9);
    EXPECT_DOUBLE_EQ(card->alpha(), 0.3);
    // A clear background and disabled interaction keep taps from reaching the sheet while the card
    // is in flight.
    EXPECT_TRUE(sheet->view()->backgroundColor().isClear());
    EXPECT_FALSE(sheet->view()->isUserInteractionEnabled());
    auto flight = ui::AnimationLog::last();
    ASSERT_TRUE(flight);
    EXPECT_DOUBLE_EQ(flight->duration, 0.55);
    EXPECT_TRUE(flight->touched(*card));

    // Still on screen during the flight, gone without a fade once it lands.
    loop().advance(0.55 - 0.01);
    EXPECT_EQ(shownSheet(), sheet);
    loop().advance(0.01);
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
}

TEST_F(QZQRSheetTest, ANarrowTargetShrinksTheCardToOneTwentiethAtMost) {
    // 2 / cardWidth would shrink the card below 0.05, so the scale stops at 0.05; the centre is
    // still the target's centre, (201, 41). Pressing close in intro mode starts the flight at
    // once.
    auto sheet = presentIntro({200, 40, 2, 2});
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(press(sheet->closeButton()));
    EXPECT_DOUBLE_EQ(sheet->cardView()->transform().scaleX(), 0.05);
    EXPECT_EQ(sheet->cardView()->center(), (ui::Point{201, 41}));
}

TEST_F(QZQRSheetTest, AnEmptyTargetClosesTheSheetWithoutAFlight) {
    // An empty rect asked for at 3.5 s marks the sheet as flying but logs no animation; the card
    // keeps its place, identity transform and full alpha, and the sheet dismisses with the normal
    // fade.
    auto sheet = presentIntro({});
    ASSERT_TRUE(sheet);
    const ui::Point resting = sheet->cardView()->center();
    loop().advance(3.5 - ui::ViewController::kPresentationDuration);
    EXPECT_EQ(targetQuestions, 1);
    EXPECT_TRUE(sheet->isFlying());
    EXPECT_EQ(flights(), 0);
    EXPECT_EQ(sheet->cardView()->center(), resting);
    EXPECT_TRUE(sheet->cardView()->transform().isIdentity());
    EXPECT_DOUBLE_EQ(sheet->cardView()->alpha(), 1);
    EXPECT_TRUE(sheet->isBeingDismissed());
    loop().advance(ui::ViewController::kPresentationDuration);
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
}

TEST_F(QZQRSheetTest, ClosingTwiceStartsOneFlight) {
    auto sheet = presentIntro({330, 60, 44, 44});
    ASSERT_TRUE(sheet);
    const ui::Point close = centreInWindow(*sheet->closeButton());
    clickAt(window, close);
    ASSERT_TRUE(sheet->isFlying());
    // With interaction off during the flight, these clicks reach nothing, so there is still one
    // flight and one target question.
    clickAt(window, close);
    clickAt(window, {8, 8});
    EXPECT_EQ(flights(), 1);
    EXPECT_EQ(targetQuestions, 1);

    // A second close that does reach the sheet, the Escape key, ends it rather than flying again.
    ASSERT_TRUE(window->pressEscape());
    EXPECT_EQ(flights(), 1);
    loop().advance(1);
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
    EXPECT_EQ(targetQuestions, 1);
}

// Reads a rendered picture the way the monitor's scanner would.
std::optional<std::string> decodeQR(const ui::Image& image) {
    // One grey byte per pixel: the pixel buffer is read as four bytes per pixel, and the first
    // three are averaged.
    std::vector<uint8_t> luminance(static_cast<size_t>(image.pixelWidth()) * image.pixelHeight());
    const auto& pixels = image.pixels();
    for (size_t i = 0; i < luminance.size(); ++i) {
        luminance[i] = static_cast<uint8_t>((pixels[i * 4] + pixels[i * 4 + 1] + pixels[i * 4 + 2]) / 3);
    }
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    auto result = ZXing::ReadBarcode(
        ZXing::ImageView(luminance.data(), image.pixelWidth(), image.pixelHeight(), ZXing::ImageFormat::Lum), hints);
    // No QR found gives nullopt, which the test asserts on.
    if (!result.isValid()) return std::nullopt;
    return result.text();
}

TEST_F(QZQRSheetTest, TheRenderedCardScansToTheConnectLink) {
    auto sheet = presentPlain();
    ASSERT_TRUE(sheet);
    const std::string png = base::Paths::temporary() + "/qr-card.png";
    // Scale 3 makes the 390-point-wide window 1170 pixels wide, which the next check expects.
    ASSERT_TRUE(ui::Renderer::renderToPNG(*window, png, 3));
    auto picture = ui::Image::fromFile(png);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 390 * 3);

    auto text = decodeQR(*picture);
    // On failure the PNG's path is printed, so the picture can be inspected.
    ASSERT_TRUE(text) << png;
    EXPECT_EQ(*text, QZQRKit::connectURLForCode(kCode));
    // The decoded link parses back to the same code.
    EXPECT_EQ(QZQRKit::codeFromScannedString(*text), kCode);
}

}  // namespace
