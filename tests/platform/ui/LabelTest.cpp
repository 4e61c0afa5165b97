/*
 * Checks how a Label measures and lays out text against the metrics of the Font it draws in. The
 * cases cover a single line measured whole, wrapped text that grows by whole line heights, a line
 * limit that ends in an ellipsis, and mixed fonts and newlines. They also cover bytes that are not
 * valid text and faces registered by name. sizeThatFits, sizeToFit and drawnLayout are compared
 * with each other and with TextLayout::make built from the same text, so all of them have to keep
 * agreeing. Widths come from real faces, so the tests compare against measured values, not fixed
 * numbers.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/Label.h"

namespace ui {
namespace {

TEST(LabelTest, SingleLineSizeIsTheWholeLineInTheFontsMetrics) {
    Label label;
    label.setFont(Font::boldSystem(14));
    label.setText("Not connected");
    Size size = label.sizeThatFits({50, 20});
    // The size is the font's measured width and line height, each rounded up with ceil to whole
    // points.
    EXPECT_EQ(size.width, std::ceil(Font::boldSystem(14).width("Not connected")));
    EXPECT_EQ(size.height, std::ceil(Font::boldSystem(14).lineHeight()));
    // The label keeps its default line count, and with that it ignores the 50-point width it is
    // offered.
    EXPECT_GT(size.width, 50);  // one line is measured whole, whatever width is offered
    Label again;
    again.setFont(Font::boldSystem(14));
    again.setText("Not connected");
    // Offering an empty Size gives the same result, so the offer does not change a single-line
    // measure.
    EXPECT_EQ(again.sizeThatFits({}), size);
    label.sizeToFit();
    EXPECT_EQ(label.frame().size, size);
}

TEST(LabelTest, MetricsComeFromTheRealFaceAndWeight) {
    Font regular = Font::system(14);
    EXPECT_GT(regular.width("Online"), 30);
    EXPECT_LT(regular.width("Online"), 60);
    EXPECT_GT(Font::boldSystem(14).width("Online"), regular.width("Online"));
    // Doubling the point size doubles the width to within half a point, so widths scale linearly
    // with size.
    EXPECT_NEAR(Font::system(28).width("Online"), 2 * regular.width("Online"), 0.5);
}

TEST(LabelTest, MultiLineTextWrapsAtSpacesWithinTheWidth) {
    Label label;
    label.setFont(Font::system(14));
    // Zero lifts the line limit, so the text wraps onto as many lines as it needs.
    label.setNumberOfLines(0);
    label.setText("The app is minimized on the camera phone");
    Size size = label.sizeThatFits({150, 1000});
    EXPECT_LE(size.width, 150);
    // The line count is the height divided by one line's height, then rounded: a height of 51 over
    // a 17-point line would give 3.
    int lines = static_cast<int>(std::lround(size.height / Font::system(14).lineHeight()));
    EXPECT_GE(lines, 2);
    // Subtracting 1e-6 stops a product that lands a hair above a whole number from being rounded
    // up by an extra point.
    EXPECT_EQ(size.height, std::ceil(lines * Font::system(14).lineHeight() - 1e-6));

    // A frame of exactly the measured height must let drawnLayout draw every line that was
    // measured, at the same size.
    label.setFrame({0, 0, 150, size.height});
    auto drawn = label.drawnLayout();
    EXPECT_EQ(static_cast<int>(drawn.lines.size()), lines);
    EXPECT_EQ(drawn.size, size);
}

TEST(LabelTest, LimitedLinesEndWithAnEllipsis) {
    Label label;
    label.setNumberOfLines(2);
    label.setText("one two three four five six seven eight nine ten eleven twelve");
    label.setFrame({0, 0, 100, 200});
    auto drawn = label.drawnLayout();
    // The ellipsis U+2026 takes three bytes in UTF-8, which is why the last three bytes of the
    // final fragment are compared.
    ASSERT_EQ(drawn.lines.size(), 2u);
    const auto& last = drawn.lines.back().fragments.back().text;
    EXPECT_EQ(last.substr(last.size() - 3), "\u2026");
    // The ellipsis is fitted inside the 100-point width; the 1e-6 allows for floating-point
    // rounding.
    EXPECT_LE(drawn.lines.back().width, 100 + 1e-6);
}

TEST(LabelTest, AsManyLinesAreDrawnAsFitInTheFontsTheTextIsDrawnIn) {
    // Lines of the text's own 16-point font, in a label whose own font is larger: the height it
    // measured holds all of them, and a line less hides only the last.
    AttributedString text("Snapshots and recordings are saved to your photo library when you allow it.", Font::system(16));
    text.paragraph().lineSpacing = 4;
    Label label;
    label.setFont(Font::system(24));
    label.setNumberOfLines(0);
    label.setAttributedText(text);
    // Offering a height of 0 still yields the full wrapped height, which then becomes the frame.
    Size fits = label.sizeThatFits({150, 0});
    label.setFrame({0, 0, 150, fits.height});
    auto drawn = label.drawnLayout();
    // This is the unclipped layout at the same width; the label's 24-point font is passed but the
    // text carries its own 16-point font.
    auto whole = TextLayout::make(text, label.font(), label.textColor(), 150);
    ASSERT_GE(whole.lines.size(), 4u);
    EXPECT_EQ(drawn.lines.size(), whole.lines.size());
    EXPECT_EQ(drawn.lines.back().fragments.back().text, whole.lines.back().fragments.back().text);

    // Taking just 2 points off the measured height drops exactly one line, so the measure has no
    // slack below the last line.
    label.setFrame({0, 0, 150, fits.height - 2});
    EXPECT_EQ(label.drawnLayout().lines.size(), whole.lines.size() - 1);
}

TEST(LabelTest, NewlinesBreakAndTheTallestRunSetsTheLineHeight) {
    AttributedString text("Last seen 5 minutes ago\n", Font::system(11));
    text.append("Camera is offline", Font::boldSystem(19));
    text.paragraph().lineSpacing = 4;
    Label label;
    label.setNumberOfLines(0);
    label.setAttributedText(text);
    auto layout = TextLayout::make(text, label.font(), label.textColor());
    ASSERT_EQ(layout.lines.size(), 2u);
    // The first line holds only the 11-point run, because the 19-point run starts after the
    // newline; its height is therefore that font's line height.
    EXPECT_NEAR(layout.lines[0].height, Font::system(11).lineHeight(), 1e-9);
    // The second line starts after the first line's height plus the 4 points of lineSpacing.
    EXPECT_NEAR(layout.lines[1].y, Font::system(11).lineHeight() + 4, 1e-9);
    // Measuring with nothing offered gives the same size as the unlimited layout.
    EXPECT_EQ(label.sizeThatFits({}), layout.size);
}

TEST(LabelTest, BytesThatAreNoTextAreDrawnAsReplacementCharacters) {
    // A camera name from outside may hold anything: a stray byte and a cut-off sequence.
    Label label({0, 0, 200, 30});
    // The literal is split so that "era" is not read as more hex digits of the \xFF escape.
    label.setText("Cam\xFF" "era \xE6\x94");
    auto drawn = label.drawnLayout();
    ASSERT_EQ(drawn.lines.size(), 1u);
    // The cut-off two-byte sequence yields two replacements, not one.
    EXPECT_EQ(drawn.lines.front().fragments.front().text, "Cam\uFFFD" "era \uFFFD\uFFFD");  // one a byte
    EXPECT_GT(drawn.size.width, Font::standard().width("Camera"));
    // A raw invalid byte is still measured with a nonzero width.
    EXPECT_GT(Font::standard().width("\xFF"), 0);
}

TEST(LabelTest, EmptyTextHasNoSize) {
    Label label;
    // With no text, the size is zero whatever space is offered.
    EXPECT_EQ(label.sizeThatFits({100, 100}), (Size{0, 0}));
}

TEST(LabelTest, NamedFacesFallBackToNothingWhenUnknown) {
    // An unregistered name gives an empty optional rather than a fallback face.
    EXPECT_FALSE(Font::named("MONT-SEMIBOLD-MISSING", 16).has_value());
    Font::registerFace("TEST-SEMIBOLD", "DejaVu Sans", FontWeight::semibold);
    auto face = Font::named("TEST-SEMIBOLD", 16);
    ASSERT_TRUE(face.has_value());
    EXPECT_EQ(face->name, "TEST-SEMIBOLD");
    // The face registered as semibold measures the same as the bold system face at the same size.
    EXPECT_EQ(face->width("Code"), Font::boldSystem(16).width("Code"));
}

}  // namespace
}  // namespace ui
