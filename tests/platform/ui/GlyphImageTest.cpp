/*
 * Tests images found by name in a JSON catalogue of icon-font glyphs: each entry gives an icon and
 * a hexadecimal codepoint, with an optional size in points and an optional #rrggbb colour.
 * Image::named draws the glyph. SetUp points the resource root at a temporary folder for each
 * process, resets the main bundle and the image search folders, and starts capturing the log; each
 * test then writes Images.json into that folder. The tests check the size, scale and shape of the
 * glyph, its redrawing when shown large and tinted, that a file in a search folder wins over the
 * catalogue, that a missing name is logged only once, and the reasons ImageCatalogue::load gives
 * when it refuses a catalogue.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/Bundle.h"
#include "platform/base/Config.h"
#include "platform/base/Log.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCatalogue.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Renderer.h"
#include "tests/support/ManualClockTest.h"

namespace ui {
namespace {

// Glyphs of the icon font the application's catalogue names.
constexpr const char* kIconFont = "Material Icons";

// Counts matching pixels and their bounding box. left and top start high and right and bottom
// start at -1, so the first match sets all four; with no match, width and height come out
// negative.
struct Ink {
    int count = 0;
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

// The pixels drawn close to the colour, and the box around them.
Ink inkOf(const Image& picture, const Color& color) {
    Ink ink;
    for (int y = 0; y < picture.pixelHeight(); ++y) {
        for (int x = 0; x < picture.pixelWidth(); ++x) {
            Color pixel = picture.pixelAt(x, y);
            // A pixel counts only if its alpha is at least 0.5 and every channel is within 0.1 of
            // the colour.
            if (pixel.a < 0.5 || std::abs(pixel.r - color.r) > 0.1 || std::abs(pixel.g - color.g) > 0.1 ||
                std::abs(pixel.b - color.b) > 0.1) {
                continue;
            }
            ++ink.count;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
        }
    }
    return ink;
}

class GlyphImageTest : public RealClockTest {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes that run at the same time out of each
        // other's folders.
        bundle = std::filesystem::path(::testing::TempDir()) / ("ui-glyphs-" + std::to_string(getpid()));
        std::filesystem::create_directories(bundle);
        base::Config::shared().set(base::ConfigKey::kResourceRoot, bundle.string());
        // The main bundle is reset after the root is set, so that it is found again under the new
        // root.
        base::Bundle::resetMainForTesting();
        // Removes search folders added by earlier tests, such as the one
        // AFileInASearchFolderComesBeforeTheCatalogue adds.
        Image::clearSearchDirectories();
        // Captures the log so that logged() and Log::captured() can see what image lookups report.
        base::Log::startCapture();
    }
    void TearDown() override {
        RealClockTest::TearDown();
        // The base class is torn down before the folder is removed.
        std::filesystem::remove_all(bundle);
    }

    void writeCatalogue(const std::string& images, const std::string& font = kIconFont) {
        // Writes {"font": "<font>", "images": {<images>}}, with the entries text placed inside
        // unchanged.
        std::ofstream(bundle / "Images.json") << R"({"font": ")" << font << R"(", "images": {)" << images << "}}";
    }

    static bool logged(const std::string& text) {
        auto lines = base::Log::captured();
        // True if any captured line contains the text anywhere in it.
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }

    std::filesystem::path bundle;
};

TEST_F(GlyphImageTest, ACataloguedNameIsItsGlyphDrawnAtTheSizeTintAndScaleItIsShownAt) {
    writeCatalogue(R"("lock_icon": {"icon": "lock", "codepoint": "e897"},
                      "logo": {"icon": "videocam", "codepoint": "e04b", "points": [40, 20], "color": "#2ecc71"})");
    auto lock = Image::named("lock_icon");
    ASSERT_NE(lock, nullptr);
    ASSERT_TRUE(lock->glyph().has_value());
    EXPECT_EQ(lock->name(), "lock_icon");
    EXPECT_EQ(lock->size().width, 24);
    EXPECT_EQ(lock->size().height, 24);
    // At scale 3, the 24-point glyph is 72 by 72 pixels; the checks below use those numbers.
    EXPECT_EQ(lock->scale(), 3);
    // Its own pixels are the white glyph, a lock taller than wide, centred.
    Ink own = inkOf(*lock, Color::white());
    // More than a fifth of the 72 × 72 pixels, that is more than 1036, must be white ink.
    EXPECT_GT(own.count, 72 * 72 / 5);
    EXPECT_GT(own.height(), own.width());
    // The middle of the ink must lie within 3 pixels of 36, half of 72.
    EXPECT_NEAR((own.left + own.right) / 2.0, 36, 3);

    auto logo = Image::named("logo");
    ASSERT_NE(logo, nullptr);
    // The entry's "points" [40, 20] set the size in points instead of the 24 by 24 default.
    EXPECT_EQ(logo->size().width, 40);
    EXPECT_EQ(logo->size().height, 20);

    // Shown large and tinted, the glyph is drawn anew: in the tint, filling the view, with sharp
    // edges (few pixels between the tint and the clear background).
    for (double scale : {1.0, 3.0}) {
        SCOPED_TRACE(scale);
        // alwaysTemplate makes the view draw the glyph in its tint colour, red, instead of the
        // glyph's own colour.
        ImageView view({0, 0, 100, 100}, lock->withRenderingMode(ImageRenderingMode::alwaysTemplate));
        view.setContentMode(ContentMode::scaleToFill);
        view.setTintColor(Color::red());
        // At each scale the 100-point view renders to 100 × scale pixels, so the bounds below
        // scale with it.
        auto picture = Renderer::render(view, scale);
        Ink red = inkOf(*picture, Color::red());
        // The red ink must be taller than 70 percent of the view and centred within 3 × scale of
        // its middle.
        EXPECT_GT(red.height(), 70 * scale);
        EXPECT_NEAR((red.top + red.bottom) / 2.0, 50 * scale, 3 * scale);
        int soft = 0;
        for (int y = 0; y < picture->pixelHeight(); ++y) {
            for (int x = 0; x < picture->pixelWidth(); ++x) {
                double alpha = picture->pixelAt(x, y).a;
                // A pixel counts as soft when its alpha lies strictly between 0.1 and 0.9.
                if (alpha > 0.1 && alpha < 0.9) ++soft;
            }
        }
        EXPECT_LT(soft, red.count / 4) << "a stretched bitmap would blur the edges";
    }
    // Untinted, it keeps the catalogue's colour.
    ImageView original({0, 0, 40, 20}, logo);
    // Rendered at scale 2, the 40 by 20 view is 80 by 40 pixels; more than 100 of them must be in
    // the catalogue's colour.
    EXPECT_GT(inkOf(*Renderer::render(original, 2), Color::rgb255(0x2e, 0xcc, 0x71)).count, 100);
}

TEST_F(GlyphImageTest, AFileInASearchFolderComesBeforeTheCatalogue) {
    writeCatalogue(R"("back": {"icon": "arrow_back_ios_new", "codepoint": "e2ea"})");
    // Before any search folder is added, the name comes from the catalogue.
    ASSERT_NE(Image::named("back"), nullptr);
    // A 2 by 2 pixel PNG named with @2x, so it should load at scale 2.
    ASSERT_TRUE(Image::filled({2, 2}, Color::blue(), 2)->writePNG((bundle / "back@2x.png").string()));
    Image::addSearchDirectory(bundle.string());
    auto back = Image::named("back");
    ASSERT_NE(back, nullptr);
    // With the folder added, the name resolves to the file, which has no glyph and the scale of
    // its @2x suffix.
    EXPECT_FALSE(back->glyph().has_value());
    EXPECT_EQ(back->scale(), 2);
}

TEST_F(GlyphImageTest, ANameWithoutAPictureGivesNoImageAndSaysSoOnce) {
    // The icon font has no capital letters.
    writeCatalogue(R"("nowhere": {"icon": "none", "codepoint": "41"})");
    EXPECT_EQ(Image::named("unknown_icon"), nullptr);
    // The same unknown name is asked for twice; the count below requires exactly one log line for
    // it.
    EXPECT_EQ(Image::named("unknown_icon"), nullptr);
    EXPECT_EQ(Image::named("nowhere"), nullptr);
    auto lines = base::Log::captured();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "no picture for the image \"unknown_icon\""), 1);
    // The reason names the font, which here is the default kIconFont.
    EXPECT_TRUE(logged("no picture for the image \"nowhere\": the font \"Material Icons\" has no glyph for it"));

    // A font that is not installed has none of the icon font's glyphs either (fontconfig would
    // answer with a text font).
    EXPECT_FALSE(Image::fromGlyph({"No Such Icon Font", 0xe897, Color::white()}, {24, 24}));
    EXPECT_TRUE(Image::fromGlyph({kIconFont, 0xe897, Color::white()}, {24, 24}));
}

TEST_F(GlyphImageTest, ACatalogueThatCannotBeReadIsRefusedWithItsReason) {
    // Each malformed entry paired with the exact reason load must report: a missing icon, a
    // codepoint that is not hexadecimal or is empty, points with a zero width, and a colour given
    // by name.
    struct Case {
        const char* images;
        const char* reason;
    } cases[] = {
        {R"("a": {"codepoint": "e897"})", "\"a\" needs an icon and a codepoint"},
        {R"("a": {"icon": "lock", "codepoint": "e89z"})", "\"a\" has no hexadecimal codepoint"},
        {R"("a": {"icon": "lock", "codepoint": ""})", "\"a\" has no hexadecimal codepoint"},
        {R"("a": {"icon": "lock", "codepoint": "e897", "points": [0, 24]})",
         "\"a\" has points that are not a width and a height"},
        {R"("a": {"icon": "lock", "codepoint": "e897", "color": "red"})", "\"a\" has a colour that is not #rrggbb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.images);
        writeCatalogue(c.images);
        std::string error;
        // load returns false and fills the error string when it refuses a catalogue.
        EXPECT_FALSE(ImageCatalogue::load((bundle / "Images.json").string(), &error));
        EXPECT_EQ(error, c.reason);
    }
    // Valid JSON, but an array rather than an object, so it is refused as a whole.
    std::ofstream(bundle / "Images.json") << "[1, 2]";
    std::string error;
    EXPECT_FALSE(ImageCatalogue::load((bundle / "Images.json").string(), &error));
    EXPECT_NE(error.find("is not an image catalogue"), std::string::npos);
}

}  // namespace
}  // namespace ui
