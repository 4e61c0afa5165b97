#pragma once
// Internal to the toolkit: text shaped and drawn by Pango (HarfBuzz shapes, FriBidi orders a
// line's runs, fontconfig finds a face for characters the asked-for font lacks). A line of styled
// text is one Pango layout, built the same way for measuring and for drawing, so both see the
// same advances: unhinted metrics and unrounded glyph positions, whatever the drawing scale.
#include <pango/pangocairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/Color.h"
#include "Font.h"

namespace ui::detail {

// A byte range of a line's text in one font and colour.
struct StyledSpan {
    size_t begin = 0;
    size_t end = 0;
    Font font;
    Color color;
};

struct GObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectUnref>;

// The direction of the paragraph, as its first letter with a strong direction gives it: Arabic
// or Hebrew reads right to left. Every line of the paragraph takes it, whatever its own letters.
bool isRightToLeft(const std::string& text);

// The text on one line (no wrapping) of a paragraph in the given direction, laid out on this
// thread's text context.
LayoutPtr lineLayout(const std::string& text, const std::vector<StyledSpan>& spans, bool rightToLeft = false);

// A line laid out once and kept for drawing, on the thread whose text context made it.
struct ShapedLine {
    LayoutPtr layout;
    std::thread::id thread;
};
std::shared_ptr<const ShapedLine> shapeLine(const std::string& text, const std::vector<StyledSpan>& spans,
                                            bool rightToLeft = false);
// The width of a shaped line, in points.
double shapedWidth(const ShapedLine& line);

// The text work this thread has done: Pango layouts made and the characters they held.
struct TextWork {
    uint64_t layoutsMade = 0;
    uint64_t charactersShaped = 0;
};
TextWork textWorkOnThisThread();

// The start of a text that a screen shows of it: at most `clusters` characters as a reader sees
// them (grapheme clusters, cut between two), each of at most kMostCodePointsPerCluster code points
// (a letter under thousands of marks is shown with the first of them, and the text ends there), as
// valid UTF-8. Only as much of the text is read as that takes, however long the text is.
inline constexpr size_t kMostCodePointsPerCluster = 32;
struct ShownStart {
    std::string text;
    size_t clusters = 0;
    bool cut = false;  // the text goes on beyond what is shown
};
ShownStart shownStart(const std::string& text, size_t clusters);
// The width of lineLayout(), in points; remembered per thread, as labels measure the same
// lines again and again.
double lineWidth(const std::string& text, const std::vector<StyledSpan>& spans);
// Where a byte range of a laid-out line is drawn: its left edge from the line's left edge, and
// its width (the span's runs may be reordered, right to left, but stay in one place).
struct SpanExtent {
    double x = 0;
    double width = 0;
};
SpanExtent spanExtent(PangoLayout* layout, size_t begin, size_t end);
// Draws lineLayout() with its left edge at x and its first baseline at `baseline`.
void drawLine(cairo_t* context, const std::string& text, const std::vector<StyledSpan>& spans, double x,
              double baseline, bool rightToLeft = false);
// Draws a shaped line made on this thread, without laying it out again.
void drawLine(cairo_t* context, const ShapedLine& line, double x, double baseline);

struct FontMetrics {
    double ascent = 0;
    double descent = 0;
};
// The metrics of the font's own face (not of the faces fallback may add).
FontMetrics fontMetrics(const Font& font);

// Byte offsets where a character as a reader sees it (a grapheme cluster) starts, after the
// first: the places a word may be cut without splitting a letter from its marks.
std::vector<size_t> clusterBoundaries(const std::string& text);

// Byte offsets inside a word where a line may break in a script written without spaces between
// words: between Chinese or Japanese characters, at the ends of Thai, Lao, Khmer or Burmese words.
std::vector<size_t> wordBreaks(const std::string& word);

// The text itself when it is valid UTF-8, else with each invalid byte replaced by U+FFFD: Pango
// lays out valid text only, and names and messages from outside may be anything.
std::string validUtf8(const std::string& text);

}  // namespace ui::detail
