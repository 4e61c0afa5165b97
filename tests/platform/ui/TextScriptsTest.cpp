// Text in every script the application lists: a face for every character, ink where the text
// stands, flags in colour, Arabic joined and right to left, and words cut only between characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/text/PangoText.h"
#include "platform/ui/Renderer.h"

namespace ui {
namespace {

// One row of the language table: its code, the name with its flag, and a sample sentence; the
// tests draw both strings.
struct Language {
    const char* code;
    const char* name;        // as the language chooser lists it
    const char* translated;  // "Camera is offline" in the language
};

// The flag stands before the name in every row except Arabic's, where it follows the name, so the
// flag test can't assume it starts at byte 0.
const Language kLanguages[] = {
    {"en", "🇺🇸 English", "Camera is offline"},
    {"fr", "🇫🇷 Français", "La caméra est hors ligne"},
    {"es", "🇪🇸 Español", "La cámara está desconectada"},
    {"it", "🇮🇹 Italiano", "La videocamera è offline"},
    {"de", "🇩🇪 Deutsch", "Kamera ist offline"},
    {"ar", "العربية 🇦🇪", "الكاميرا غير متصلة"},
    {"vi", "🇻🇳 Tiếng Việt", "Camera đang ngoại tuyến"},
    {"da", "🇩🇰 Dansk", "Kameraet er offline"},
    {"fi", "🇫🇮 Suomi", "Kamera ei ole yhteydessä"},
    {"hi", "🇮🇳 हिन्दी", "कैमरा ऑफ़लाइन है"},
    {"hu", "🇭🇺 Magyar", "A kamera offline állapotban van"},
    {"id", "🇮🇩 Indonesia", "Kamera sedang offline"},
    {"ja", "🇯🇵 日本語", "カメラはオフラインです"},
    {"ko", "🇰🇷 한국어", "카메라가 오프라인 상태입니다"},
    {"nb", "🇳🇴 Norsk", "Kameraet er frakoblet"},
    {"pl", "🇵🇱 Polski", "Kamera jest offline"},
    {"pt", "🇵🇹 Português", "A câmera está offline"},
    {"ru", "🇷🇺 Русский", "Камера не в сети"},
    {"ro", "🇷🇴 Română", "Camera este deconectată"},
    {"th", "🇹🇭 ไทย", "กล้องออฟไลน์อยู่"},
    {"tr", "🇹🇷 Türkçe", "Kamera çevrimdışı"},
    {"uk", "🇺🇦 Українська", "Камера не в мережі"},
    {"zh-Hant", "🇨🇳 中文", "攝影機已離線"},
};

// Every string in the table must fit on one line of a label this size, as the first test asserts.
constexpr double kLabelWidth = 320;
constexpr double kLabelHeight = 30;

// A label on a white screen, drawn as the screen shows it.
struct DrawnLabel {
    std::shared_ptr<View> screen;
    std::shared_ptr<Label> label;
    std::shared_ptr<Image> picture;
};

// Builds a fresh screen and label for each call, so no drawing state carries over between strings;
// lines and height are used only by callers that need more than one line.
DrawnLabel drawLabel(const AttributedString& text, int lines = 1, double height = kLabelHeight) {
    DrawnLabel drawn;
    drawn.screen = std::make_shared<View>(Rect{0, 0, kLabelWidth, height});
    drawn.screen->setBackgroundColor(Color::white());
    drawn.label = std::make_shared<Label>(Rect{0, 0, kLabelWidth, height});
    drawn.label->setFont(Font::system(17));
    drawn.label->setNumberOfLines(lines);
    drawn.label->setAttributedText(text);
    drawn.screen->addSubview(drawn.label);
    drawn.picture = Renderer::render(*drawn.screen);
    return drawn;
}

// The line exactly as the canvas shapes it.
detail::LayoutPtr shapedLine(const TextLayout& layout, const TextLine& line) {
    // Joins the fragments into one string and records each fragment's byte range in it with its
    // font and colour; fragments "ab" and "cd" give spans [0, 2) and [2, 4). The line is then laid
    // out in the layout's direction.
    std::string text;
    std::vector<detail::StyledSpan> spans;
    for (const auto& fragment : line.fragments) {
        spans.push_back({text.size(), text.size() + fragment.text.size(), fragment.font, fragment.color});
        text += fragment.text;
    }
    return detail::lineLayout(text, spans, layout.rightToLeft);
}

int unknownGlyphs(const TextLayout& layout) {
    int unknown = 0;
    // Sums Pango's count of characters that had no glyph in any font, over every line of the
    // layout.
    for (const auto& line : layout.lines) unknown += pango_layout_get_unknown_glyphs_count(shapedLine(layout, line).get());
    return unknown;
}

// Dark in all three channels, so black text passes but white background and saturated red do not.
bool isInk(const Color& pixel) { return pixel.r < 0.5 && pixel.g < 0.5 && pixel.b < 0.5; }

bool isColoured(const Color& pixel) {
    // Spread between the strongest and weakest channel: pure red (1, 0, 0) gives 1 and passes,
    // while any gray, black included, gives 0 and fails.
    double high = std::max({pixel.r, pixel.g, pixel.b});
    double low = std::min({pixel.r, pixel.g, pixel.b});
    return high - low > 0.25;
}

template <typename Test>
int countPixels(const Image& picture, double fromX, double toX, Test test) {
    int count = 0;
    for (int y = 0; y < picture.pixelHeight(); ++y) {
        // The column range is truncated to integers and clamped to the picture, so a negative
        // start or an end past the width still counts only real pixels; a range with from ≥ to
        // counts nothing.
        for (int x = std::max(0, static_cast<int>(fromX)); x < std::min<int>(picture.pixelWidth(), toX); ++x) {
            count += test(picture.pixelAt(x, y));
        }
    }
    return count;
}

TEST(TextScriptsTest, EveryListedLanguageDrawsItsNameAndATranslatedTextWithNoUnknownGlyph) {
    for (const auto& language : kLanguages) {
        SCOPED_TRACE(language.code);
        for (const char* text : {language.name, language.translated}) {
            SCOPED_TRACE(text);
            auto drawn = drawLabel(AttributedString(text));
            auto layout = drawn.label->drawnLayout();
            // One line, no missing glyph, the whole string in the first fragment, and more than 40
            // dark pixels: the text was shaped and inked rather than dropped or split.
            ASSERT_EQ(layout.lines.size(), 1u);
            EXPECT_EQ(unknownGlyphs(layout), 0);
            EXPECT_EQ(layout.lines.front().fragments.front().text, text) << "drawn whole";
            EXPECT_GT(countPixels(*drawn.picture, 0, kLabelWidth, isInk), 40);
        }
    }
}

TEST(TextScriptsTest, EveryFlagIsDrawnInColourWhereItStands) {
    for (const auto& language : kLanguages) {
        SCOPED_TRACE(language.code);
        std::string name = language.name;
        auto drawn = drawLabel(AttributedString(name));
        auto layout = drawn.label->drawnLayout();
        const auto& line = layout.lines.front();
        size_t flag = name.find("\xF0\x9F\x87");  // two regional indicator letters, four bytes each
        ASSERT_NE(flag, std::string::npos);
        // Measures the flag's eight bytes inside the shaped line, giving its x and width relative
        // to the line.
        auto extent = detail::spanExtent(shapedLine(layout, line).get(), flag, flag + 8);
        // lineX adds where the line starts within the 320-wide label, turning the flag's x into a
        // picture column.
        double left = layout.lineX(line, kLabelWidth) + extent.x;
        ASSERT_GT(extent.width, 10);
        EXPECT_GT(countPixels(*drawn.picture, left, left + extent.width, isColoured), 20);  // Korea's is mostly white
        // One column on each side of the flag is left out of both counts; everything else must
        // have no colour at all.
        EXPECT_EQ(countPixels(*drawn.picture, 0, left - 1, isColoured), 0) << "colour only on the flag";
        EXPECT_EQ(countPixels(*drawn.picture, left + extent.width + 1, kLabelWidth, isColoured), 0);
    }
}

TEST(TextScriptsTest, ArabicIsJoinedAndRunsRightToLeft) {
    // "No connection": its first two letters join into the ligature lam-alef.
    const std::string noConnection = "لا يوجد اتصال";
    auto joined = drawLabel(AttributedString(noConnection)).label->drawnLayout();
    ASSERT_EQ(joined.lines.size(), 1u);
    auto shaped = shapedLine(joined, joined.lines.front());
    int glyphs = 0;
    // Walks the runs of the shaped line's first line; each run's data is a glyph item that holds
    // its glyph count.
    for (auto* run = pango_layout_get_line_readonly(shaped.get(), 0)->runs; run; run = run->next) {
        glyphs += static_cast<PangoGlyphItem*>(run->data)->glyphs->num_glyphs;
    }
    // g_utf8_strlen counts code points, so fewer glyphs than characters shows that at least two
    // letters were drawn as one glyph.
    EXPECT_LT(glyphs, g_utf8_strlen(noConnection.data(), static_cast<gssize>(noConnection.size())));
    EXPECT_EQ(unknownGlyphs(joined), 0);

    // Its first letter in red stands at the right end of the line.
    AttributedString text("ل", std::nullopt, Color::red());
    text.append("ا يوجد اتصال", std::nullopt, Color::black());
    auto drawn = drawLabel(text);
    auto isRed = [](const Color& p) { return p.r > 0.6 && p.g < 0.4 && p.b < 0.4; };
    // Red pixels have r above 0.5 and so fail isInk; the ink extent therefore comes from the black
    // letters.
    double redLeft = kLabelWidth, inkLeft = kLabelWidth, inkRight = 0;
    for (int y = 0; y < drawn.picture->pixelHeight(); ++y) {
        for (int x = 0; x < drawn.picture->pixelWidth(); ++x) {
            auto pixel = drawn.picture->pixelAt(x, y);
            if (isRed(pixel)) redLeft = std::min<double>(redLeft, x);
            if (isInk(pixel)) {
                inkLeft = std::min<double>(inkLeft, x);
                inkRight = std::max<double>(inkRight, x);
            }
        }
    }
    ASSERT_LT(inkLeft, inkRight);
    ASSERT_LT(redLeft, kLabelWidth) << "the red letter is drawn";
    // The red letter lies in the rightmost quarter of the ink, which is where a right-to-left line
    // begins.
    EXPECT_GT(redLeft, inkLeft + 0.75 * (inkRight - inkLeft)) << "the first letter stands at the right";
}

// The leftmost and rightmost x of the pixels that pass the test, in rows [fromY, toY).
template <typename Test>
std::pair<int, int> horizontalExtent(const Image& picture, int fromY, int toY, Test test) {
    // If no pixel passes, the result is {width, -1}; callers check that second is not negative
    // before comparing.
    int left = picture.pixelWidth(), right = -1;
    for (int y = fromY; y < toY; ++y) {
        for (int x = 0; x < picture.pixelWidth(); ++x) {
            if (test(picture.pixelAt(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return {left, right};
}

TEST(TextScriptsTest, ArabicParagraphsStandAtTheRightAndEveryLineReadsFromTheRight) {
    // Natural alignment: English starts at the left edge, Arabic ends at the right edge.
    auto english = drawLabel(AttributedString("Camera is offline"));
    auto arabic = drawLabel(AttributedString("الكاميرا غير متصلة"));
    const int height = english.picture->pixelHeight();
    const int width = english.picture->pixelWidth();
    // English ink begins within the first tenth of the width, while Arabic ink starts past a third
    // and reaches the last twentieth, so each is aligned by its own direction.
    EXPECT_LT(horizontalExtent(*english.picture, 0, height, isInk).first, width / 10);
    auto [arabicLeft, arabicRight] = horizontalExtent(*arabic.picture, 0, height, isInk);
    EXPECT_GT(arabicLeft, width / 3);
    EXPECT_GT(arabicRight, width - width / 20);

    // A wrapped line that starts with a Latin word still reads from the right: the word it starts
    // with (red) stands right of the Arabic word after it.
    const std::string first = "الكاميرا غير متصلة", second = "متصلة";
    AttributedString text(first + " ", std::nullopt, Color::black());
    text.append("Zorvik", std::nullopt, Color::red());
    text.append(" " + second, std::nullopt, Color::black());
    // One point wider than the wider of the two intended lines, so the break falls after the first
    // Arabic phrase, and the second line opens with the Latin word.
    const double lineWidth = std::max(Font::system(17).width(first), Font::system(17).width("Zorvik " + second)) + 1;
    auto label = std::make_shared<Label>(Rect{0, 0, lineWidth, 80});
    label->setFont(Font::system(17));
    label->setNumberOfLines(0);
    label->setLineBreakMode(LineBreakMode::wordWrap);
    label->setAttributedText(text);
    ASSERT_EQ(label->drawnLayout().lines.size(), 2u);
    auto screen = std::make_shared<View>(Rect{0, 0, lineWidth, 80});
    screen->setBackgroundColor(Color::white());
    screen->addSubview(label);
    auto picture = Renderer::render(*screen);
    auto isRed = [](const Color& p) { return p.r > 0.6 && p.g < 0.4 && p.b < 0.4; };
    // Dark pixels whose red doesn't exceed their green by 0.1, so the dark edges of the red word
    // are not counted as black.
    auto isBlack = [](const Color& p) { return isInk(p) && p.r - p.g < 0.1; };
    // Rows from half the picture's height downward are taken as the second line.
    const int secondLine = picture->pixelHeight() / 2;
    auto red = horizontalExtent(*picture, secondLine, picture->pixelHeight(), isRed);
    auto black = horizontalExtent(*picture, secondLine, picture->pixelHeight(), isBlack);
    ASSERT_GE(red.second, 0) << "the Latin word is drawn";
    ASSERT_GE(black.second, 0) << "the Arabic word is drawn";
    // The red word's leftmost column lies right of the black word's rightmost column.
    EXPECT_GT(red.first, black.second) << "the line's first word stands at its right";
}

TEST(TextScriptsTest, WrappedWordsAreCutBetweenCharactersNeverBeforeAMark) {
    // Narrow labels make every script break inside its words.
    for (const char* text : {"कैमरा ऑफ़लाइन है", "กล้องออฟไลน์อยู่", "攝影機已離線", "Tiếng Việt"}) {
        SCOPED_TRACE(text);
        // Only 24 wide, so every script must break inside its words to fit.
        Label label({0, 0, 24, 400});
        label.setFont(Font::system(17));
        label.setNumberOfLines(0);
        label.setLineBreakMode(LineBreakMode::charWrap);
        label.setText(text);
        auto layout = label.drawnLayout();
        EXPECT_GT(layout.lines.size(), 2u);
        auto withoutSpaces = [](const std::string& from) {
            std::string kept;
            for (char c : from) {
                if (c != ' ') kept += c;
            }
            return kept;
        };
        std::string joined;
        for (const auto& line : layout.lines) {
            ASSERT_FALSE(line.fragments.empty());
            const auto& part = line.fragments.front().text;
            joined += part;
            // The first code point of each line must not be a combining mark, which would
            // otherwise be cut from the letter it belongs to.
            EXPECT_FALSE(g_unichar_ismark(g_utf8_get_char(part.c_str()))) << "a line starts with a mark: " << part;
            // The 1e-6 allows for rounding in the measured width.
            EXPECT_LE(line.width, 24 + 1e-6);
        }
        // Only each line's first fragment is joined, and spaces are removed on both sides, since a
        // break may drop a space; the remaining characters must match the text exactly.
        EXPECT_EQ(withoutSpaces(joined), withoutSpaces(text)) << "every character drawn once";
    }
}

// The words of each line of a label of that width, wrapping words.
std::vector<std::string> wrappedLines(const std::string& text, double width) {
    // Tall enough for many lines, and unlimited in line count, so only the width decides where
    // lines break; each line's fragments are joined into one string.
    Label label({0, 0, width, 400});
    label.setFont(Font::system(17));
    label.setNumberOfLines(0);
    label.setLineBreakMode(LineBreakMode::wordWrap);
    label.setText(text);
    std::vector<std::string> lines;
    for (const auto& line : label.drawnLayout().lines) {
        std::string drawn;
        for (const auto& fragment : line.fragments) drawn += fragment.text;
        lines.push_back(drawn);
    }
    return lines;
}

TEST(TextScriptsTest, ScriptsWithoutSpacesWrapBetweenTheirWords) {
    // Thai "the camera is offline": camera | offline | is; a line holds the longest word.
    double thaiWidth = Font::system(17).width("ออฟไลน์") + 1;
    EXPECT_EQ(wrappedLines("กล้องออฟไลน์อยู่", thaiWidth), (std::vector<std::string>{"กล้อง", "ออฟไลน์", "อยู่"}));

    // Chinese fills each line after a Latin word, one character at a time.
    double chineseWidth = Font::system(17).width("Camera 攝影機") + 1;
    EXPECT_EQ(wrappedLines("Camera 攝影機已離線", chineseWidth),
              (std::vector<std::string>{"Camera 攝影機", "已離線"}));
}

}  // namespace
}  // namespace ui
