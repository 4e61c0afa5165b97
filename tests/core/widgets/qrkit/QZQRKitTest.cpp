/*
 * Tests QZQRKit's three functions. codeFromScannedString pulls an eight-character code out of
 * scanned text or a connect link, connectURLForCode builds that link on the web domain configured
 * in SetUp, and qrImageFor renders text as a black-and-white QR image sized in points at the
 * screen's scale. The decode helper reads images back with ZXing, so that a link can be checked to
 * survive being drawn and scanned.
 */
#include <gtest/gtest.h>

#include <ZXing/ReadBarcode.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/widgets/QZQRKit.h"
#include "platform/base/Config.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "tests/support/ManualClockTest.h"

namespace {

class QZQRKitTest : public RealClockTest {
protected:
    void SetUp() override {
        // Links are built on this domain, so the expected URLs below depend on it.
        base::Config::shared().set(base::ConfigKey::kWebDomain, "zorvik.localhost");
    }
};

struct ParseCase {
    const char* text;
    std::optional<std::string> code;
};

TEST_F(QZQRKitTest, CodesAreFoundWhereALinkOrAScanCarriesThem) {
    // Accepted codes are eight letters or digits and come back upper-cased. They may sit after x=
    // in the query, as the path segment after /c/, after CODE= in any case, or as a leading token.
    // Longer or shorter tokens, hyphens, other query keys and X= give nothing. In
    // "/C/ABCD1234X?x=QRST5678" the nine-character path segment is passed over and the query's
    // code wins.
    const ParseCase cases[] = {
        {" abcd1234 \n", "ABCD1234"},
        {"\xC2\xA0qrst5678\xE2\x80\xA8", "QRST5678"},
        {"https://zorvik.localhost/c/?x=QRST5678", "QRST5678"},
        {"https://zorvik.localhost/c/WXYZ2345", "WXYZ2345"},
        {"https://zorvik.localhost/c/WXYZ2345/", "WXYZ2345"},
        {"https://zorvik.localhost/c/?x=ABCD1234&utm=qr", "ABCD1234"},
        {"https://zorvik.localhost/c/?ref=qr&x=abcd1234", "ABCD1234"},
        {"CODE=ABCD1234", "ABCD1234"},
        {"pair with code=abcd1234 now", "ABCD1234"},
        {"ABCD1234 garage camera", "ABCD1234"},
        {"ABCD1234\xC3\xA4", "ABCD1234"},
        {"IL0O1234", "IL0O1234"},
        {"/C/ABCD1234X?x=QRST5678", "QRST5678"},
        {"ABCDE1234", std::nullopt},
        {"ABCD123", std::nullopt},
        {"ABCD-1234", std::nullopt},
        {"https://zorvik.localhost/c/?x=ABCD1234Z", std::nullopt},
        {"https://zorvik.localhost/c/?y=ABCD1234", std::nullopt},
        {"X=ABCD1234", std::nullopt},
        {"", std::nullopt},
        {" \n\t", std::nullopt},
    };
    for (const auto& parseCase : cases) {
        SCOPED_TRACE(parseCase.text);
        EXPECT_EQ(QZQRKit::codeFromScannedString(parseCase.text), parseCase.code);
    }
}

TEST_F(QZQRKitTest, TheConnectLinkCarriesTheCodeAsGiven) {
    // The link keeps the code's case as given, while parsing it back upper-cases the code.
    EXPECT_EQ(QZQRKit::connectURLForCode("ABCD1234"), "https://zorvik.localhost/c/?x=ABCD1234");
    EXPECT_EQ(QZQRKit::connectURLForCode("abcd1234"), "https://zorvik.localhost/c/?x=abcd1234");
    EXPECT_EQ(QZQRKit::codeFromScannedString(QZQRKit::connectURLForCode("QRST5678")), "QRST5678");
}

// At the default scale 38 points give 114 pixels, which is a scale of 3; at scale 2 they give 76.
// Every pixel is pure black or white, more than 114 * 114 / 4 = 3249 are dark, and the corner is
// white.
TEST_F(QZQRKitTest, TheImageHasTheAskedSizeInPointsAndOnlySharpModules) {
    auto image = QZQRKit::qrImageFor(QZQRKit::connectURLForCode("ABCD1234"), 38);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 114);
    EXPECT_EQ(image->pixelHeight(), 114);
    EXPECT_DOUBLE_EQ(image->size().width, 38);
    EXPECT_DOUBLE_EQ(image->size().height, 38);

    int dark = 0;
    for (int y = 0; y < image->pixelHeight(); ++y) {
        for (int x = 0; x < image->pixelWidth(); ++x) {
            const ui::Color pixel = image->pixelAt(x, y);
            ASSERT_TRUE(pixel == ui::Color::black() || pixel == ui::Color::white()) << x << "," << y;
            dark += pixel == ui::Color::black();
        }
    }
    EXPECT_GT(dark, 114 * 114 / 4);
    EXPECT_EQ(image->pixelAt(0, 0), ui::Color::white());

    ui::Screen::main().setScaleForTesting(2);
    EXPECT_EQ(QZQRKit::qrImageFor("ABCD1234", 38)->pixelWidth(), 76);
}

// Empty text, a zero, negative, NaN or huge size, and 8000 characters of text all yield no image.
TEST_F(QZQRKitTest, NoImageForAnEmptyTextOrAnImpossibleSize) {
    EXPECT_FALSE(QZQRKit::qrImageFor("", 38));
    EXPECT_FALSE(QZQRKit::qrImageFor("ABCD1234", 0));
    EXPECT_FALSE(QZQRKit::qrImageFor("ABCD1234", -10));
    EXPECT_FALSE(QZQRKit::qrImageFor("ABCD1234", std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(QZQRKit::qrImageFor("ABCD1234", 1e9));
    EXPECT_FALSE(QZQRKit::qrImageFor(std::string(8000, 'A'), 38));
}

// Reads the image the way a scanner does once it sits on the card's white panel.
std::optional<std::string> decode(const ui::Image& image, int margin) {
    // A white margin of that many pixels is added on every side of the image.
    const int side = image.pixelWidth() + 2 * margin;
    std::vector<uint8_t> luminance(static_cast<size_t>(side) * side, 255);
    for (int y = 0; y < image.pixelHeight(); ++y) {
        for (int x = 0; x < image.pixelWidth(); ++x) {
            // Takes the first byte of each four-byte pixel as its luminance.
            luminance[static_cast<size_t>(y + margin) * side + x + margin] =
                image.pixels()[static_cast<size_t>(y * image.pixelWidth() + x) * 4];
        }
    }
    ZXing::DecodeHints hints;
    // Restricted to QR so that no other barcode reading can pass.
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    auto result = ZXing::ReadBarcode(ZXing::ImageView(luminance.data(), side, side, ZXing::ImageFormat::Lum), hints);
    if (!result.isValid()) return std::nullopt;
    return result.text();
}

TEST_F(QZQRKitTest, ALinkSurvivesTheRoundTripThroughItsImage) {
    struct Size {
        double points;
        double scale;
    };
    // The header button's 38 points, the card's panel, and sizes that do not divide into modules.
    for (const Size size : {Size{38, 3}, Size{38, 2}, Size{264, 3}, Size{97.3, 3}, Size{19, 3}}) {
        SCOPED_TRACE(std::to_string(size.points) + " pt at " + std::to_string(size.scale));
        ui::Screen::main().setScaleForTesting(size.scale);
        const std::string link = QZQRKit::connectURLForCode("WXYZ2345");
        auto image = QZQRKit::qrImageFor(link, size.points);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), std::lround(size.points * size.scale));

        // A margin of 3 points, converted to pixels at the test's scale.
        auto text = decode(*image, static_cast<int>(3 * size.scale));
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, link);
        EXPECT_EQ(QZQRKit::codeFromScannedString(*text), "WXYZ2345");
    }
}

}  // namespace
