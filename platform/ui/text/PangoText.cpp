/*
 * Lays out, measures and draws single lines of styled text with Pango on per-thread contexts. It
 * also finds the character and line-break boundaries used for wrapping and truncation. Each thread
 * lazily gets a ThreadTextContext with one context per base direction, a width cache, a metrics
 * cache and work counters, so nothing here takes a lock. Every layout is built by lineLayout,
 * whether for measuring, shaping or drawing, so all three see the same fonts, colours and
 * advances. A layout belongs to the thread whose context made it.
 */
#include "PangoText.h"

#include <fribidi.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>

#include "CairoText.h"

namespace ui::detail {
namespace {

// Enough for every line of the screens that are up; emptied when full.
constexpr size_t kRememberedWidths = 8192;

using FaceKey = std::tuple<std::string, bool, bool, double>;

// Uses the same fields as the cairo scaled-font cache: boldness rather than the exact weight, and
// no name.
FaceKey faceKey(const Font& font) { return {font.family, font.isBold(), font.italic, font.size}; }

// Shares the cairo font options and turns off glyph-position rounding. Advances then stay
// fractional and identical at any drawing scale. The base direction is fixed here, which is why
// each direction needs its own context.
PangoContext* makeContext(PangoDirection direction) {
    auto* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    pango_cairo_context_set_font_options(context, textFontOptions());
    pango_context_set_round_glyph_positions(context, FALSE);
    pango_context_set_base_dir(context, direction);
    return context;
}

// Pango contexts are not shared between threads: each thread that measures or draws has its own,
// on its own thread's font map. A context's base direction is read whenever its layouts are laid
// out again, so each direction has a context of its own.
class ThreadTextContext {
public:
    ThreadTextContext() : leftToRight_(makeContext(PANGO_DIRECTION_LTR)), rightToLeft_(makeContext(PANGO_DIRECTION_RTL)) {}
    ~ThreadTextContext() {
        g_object_unref(leftToRight_);
        g_object_unref(rightToLeft_);
    }
    ThreadTextContext(const ThreadTextContext&) = delete;
    ThreadTextContext& operator=(const ThreadTextContext&) = delete;

    PangoContext* context(bool rightToLeft = false) const { return rightToLeft ? rightToLeft_ : leftToRight_; }
    TextWork& work() { return work_; }
    std::unordered_map<std::string, double>& widths() { return widths_; }
    std::map<FaceKey, FontMetrics>& metrics() { return metrics_; }

private:
    PangoContext* leftToRight_;
    PangoContext* rightToLeft_;
    TextWork work_;
    // Keyed by widthKey; lineWidth clears it whole once it reaches kRememberedWidths entries.
    std::unordered_map<std::string, double> widths_;
    // Never cleared; it grows by one entry per distinct family, boldness, slant and size measured
    // on this thread.
    std::map<FaceKey, FontMetrics> metrics_;
};

ThreadTextContext& threadTextContext() {
    // Made on each thread's first text call and destroyed when that thread ends, which releases
    // both of its contexts.
    thread_local ThreadTextContext context;
    return context;
}

struct FontDescriptionFree {
    void operator()(PangoFontDescription* description) const { pango_font_description_free(description); }
};
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, FontDescriptionFree>;

// Weight is only bold or normal, following isBold(). Absolute size is in Pango units, points times
// PANGO_SCALE: size 17 becomes 17 × 1024 = 17408.
FontDescriptionPtr describe(const Font& font) {
    FontDescriptionPtr description(pango_font_description_new());
    pango_font_description_set_family(description.get(), font.family.c_str());
    pango_font_description_set_weight(description.get(), font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(description.get(), font.italic ? PANGO_STYLE_OBLIQUE : PANGO_STYLE_NORMAL);
    pango_font_description_set_absolute_size(description.get(), font.size * PANGO_SCALE);
    return description;
}

// Clamps to 0…1, then scales to a 16-bit channel: 0.5 gives lround(32767.5) = 32768, and 1.2 is
// clamped to 65535.
guint16 channel(double value) { return static_cast<guint16>(std::lround(std::clamp(value, 0.0, 1.0) * 65535)); }

void insertAttribute(PangoAttrList* list, PangoAttribute* attribute, const StyledSpan& span) {
    // Offsets are bytes of the UTF-8 text, which is what Pango attribute indices are.
    attribute->start_index = static_cast<guint>(span.begin);
    attribute->end_index = static_cast<guint>(span.end);
    pango_attr_list_insert(list, attribute);
}

// Colour is left out because it doesn't change the width. A NUL precedes each span's fields. For
// example, "Hi" with one bold 17-point DejaVu Sans span over bytes 0 to 2 gives "Hi", NUL,
// "0,2,DejaVu Sans,b-17.000000".
std::string widthKey(const std::string& text, const std::vector<StyledSpan>& spans) {
    std::string key = text;
    for (const auto& span : spans) {
        key += '\0';
        key += std::to_string(span.begin) + ',' + std::to_string(span.end) + ',' + span.font.family + ',' +
               (span.font.isBold() ? 'b' : '-') + (span.font.italic ? 'i' : '-') + std::to_string(span.font.size);
    }
    return key;
}

// Calls `visit` for each place between two characters of the text, with Pango's attributes of the
// character after it, the two characters and the byte offset.
template <typename Visit>
void forEachCharacterBoundary(const std::string& text, Visit visit) {
    if (text.empty()) return;
    auto characters = static_cast<size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
    // Pango needs one attribute per character plus one for the end of the text.
    std::vector<PangoLogAttr> attributes(characters + 1);
    pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, pango_language_get_default(),
                        attributes.data(), static_cast<int>(attributes.size()));
    const char* at = text.data();
    gunichar before = g_utf8_get_char(at);
    // Only boundaries strictly inside the text are visited, never its start or end. For "abc",
    // byte offsets 1 and 2 are visited, with attributes[1] and attributes[2].
    for (size_t i = 1; i < characters; ++i) {
        at = g_utf8_next_char(at);
        gunichar after = g_utf8_get_char(at);
        visit(attributes[i], before, after, static_cast<size_t>(at - text.data()));
        before = after;
    }
}

// Scripts where a line may break between words without a space. wordBreaks keeps Pango's breaks
// only next to characters of these scripts.
bool writtenWithoutSpaces(gunichar character) {
    switch (g_unichar_get_script(character)) {
    case G_UNICODE_SCRIPT_HAN:
    case G_UNICODE_SCRIPT_HIRAGANA:
    case G_UNICODE_SCRIPT_KATAKANA:
    case G_UNICODE_SCRIPT_THAI:
    case G_UNICODE_SCRIPT_LAO:
    case G_UNICODE_SCRIPT_KHMER:
    case G_UNICODE_SCRIPT_MYANMAR: return true;
    default: return false;
    }
}

}  // namespace

// Digits, punctuation and other characters without a strong direction are skipped until a letter
// decides: "12 שלום" is right to left. A text with no letters is left to right.
bool isRightToLeft(const std::string& text) {
    // Read from the characters' bidi types, not from a layout: every label measures this again.
    const char* end = text.data() + text.size();
    for (const char* at = text.data(); at < end; at = g_utf8_next_char(at)) {
        const FriBidiCharType type = fribidi_get_bidi_type(g_utf8_get_char(at));
        if (FRIBIDI_IS_LETTER(type)) return FRIBIDI_IS_RTL(type);
    }
    return false;
}

LayoutPtr lineLayout(const std::string& text, const std::vector<StyledSpan>& spans, bool rightToLeft) {
    auto& thread = threadTextContext();
    ++thread.work().layoutsMade;
    // Counts code points, not grapheme clusters or bytes.
    thread.work().charactersShaped += static_cast<uint64_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
    LayoutPtr layout(pango_layout_new(thread.context(rightToLeft)));
    // With automatic direction off, the paragraph direction comes from the context chosen above,
    // not from the line's own letters.
    pango_layout_set_auto_dir(layout.get(), FALSE);
    // Single-paragraph mode keeps a newline in the text from starting a second line.
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    auto* attributes = pango_attr_list_new();
    for (const auto& span : spans) {
        auto description = describe(span.font);
        insertAttribute(attributes, pango_attr_font_desc_new(description.get()), span);
        insertAttribute(attributes,
                        pango_attr_foreground_new(channel(span.color.r), channel(span.color.g), channel(span.color.b)),
                        span);
        // Pango reads an opacity of 0 as "not set", that is opaque: a clear text gets the faintest one.
        insertAttribute(attributes, pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(span.color.a))), span);
    }
    pango_layout_set_attributes(layout.get(), attributes);
    // The layout keeps its own reference to the list, so this one is released here.
    pango_attr_list_unref(attributes);
    return layout;
}

double lineWidth(const std::string& text, const std::vector<StyledSpan>& spans) {
    // An empty text returns 0 without making a layout or adding an entry to the cache.
    if (text.empty()) return 0;
    auto& remembered = threadTextContext().widths();
    auto key = widthKey(text, spans);
    auto found = remembered.find(key);
    if (found != remembered.end()) return found->second;
    PangoRectangle logical;
    // Always measured on the left-to-right context. The logical width includes the advances of
    // spaces at either end of the line.
    pango_layout_get_extents(lineLayout(text, spans).get(), nullptr, &logical);
    double width = static_cast<double>(logical.width) / PANGO_SCALE;
    // A full cache is emptied whole and refilled, never evicted one entry at a time, so it never
    // holds more than kRememberedWidths entries.
    if (remembered.size() >= kRememberedWidths) remembered.clear();
    remembered.emplace(std::move(key), width);
    return width;
}

std::shared_ptr<const ShapedLine> shapeLine(const std::string& text, const std::vector<StyledSpan>& spans,
                                            bool rightToLeft) {
    // The layout is made once here and stored with the id of the thread whose context it uses.
    return std::make_shared<const ShapedLine>(ShapedLine{lineLayout(text, spans, rightToLeft), std::this_thread::get_id()});
}

// Asks the layout every time; unlike lineWidth, nothing here is cached.
double shapedWidth(const ShapedLine& line) {
    PangoRectangle logical;
    pango_layout_get_extents(line.layout.get(), nullptr, &logical);
    return static_cast<double>(logical.width) / PANGO_SCALE;
}

// Returns a copy of this thread's counters only; other threads' work is not included.
TextWork textWorkOnThisThread() { return threadTextContext().work(); }

SpanExtent spanExtent(PangoLayout* layout, size_t begin, size_t end) {
    auto* line = pango_layout_get_line_readonly(layout, 0);
    int* ranges = nullptr;
    int count = 0;
    // Mixed-direction text can place a byte range in several separate pieces on the line. Pango
    // gives each piece as a left and right pair in Pango units.
    if (line) pango_layout_line_get_x_ranges(line, static_cast<int>(begin), static_cast<int>(end), &ranges, &count);
    SpanExtent extent;
    if (count > 0) {
        int left = ranges[0];
        int right = ranges[1];
        // Takes the leftmost start and rightmost end of all pieces. Ranges of 0–10240 and
        // 20480–30720 give x 0 and width 30720 / 1024 = 30 points. A range with no pieces stays at
        // x 0 and width 0.
        for (int i = 1; i < count; ++i) {
            left = std::min(left, ranges[2 * i]);
            right = std::max(right, ranges[2 * i + 1]);
        }
        extent = {static_cast<double>(left) / PANGO_SCALE, static_cast<double>(right - left) / PANGO_SCALE};
    }
    g_free(ranges);
    return extent;
}

void drawLine(cairo_t* context, const std::string& text, const std::vector<StyledSpan>& spans, double x,
              double baseline, bool rightToLeft) {
    // Nothing is drawn for empty text. Otherwise a fresh layout is made on every call; drawing a
    // ShapedLine avoids that.
    if (text.empty()) return;
    drawLine(context, ShapedLine{lineLayout(text, spans, rightToLeft), std::this_thread::get_id()}, x, baseline);
}

void drawLine(cairo_t* context, const ShapedLine& line, double x, double baseline) {
    double layoutBaseline = static_cast<double>(pango_layout_get_baseline(line.layout.get())) / PANGO_SCALE;
    cairo_save(context);
    // Pango draws from the layout's top-left, so the pen is raised by the layout's own baseline. A
    // baseline of 20 with a layout baseline of 16 puts the top at 4.
    cairo_move_to(context, x, baseline - layoutBaseline);
    pango_cairo_show_layout(context, line.layout.get());
    cairo_restore(context);
}

FontMetrics fontMetrics(const Font& font) {
    auto& thread = threadTextContext();
    auto key = faceKey(font);
    auto found = thread.metrics().find(key);
    if (found != thread.metrics().end()) return found->second;
    FontMetrics result;
    auto description = describe(font);
    // Loaded on the left-to-right context. A font that fails to load yields zero ascent and
    // descent, and those zeros are cached as well.
    if (auto* loaded = pango_context_load_font(thread.context(), description.get())) {
        auto* metrics = pango_font_get_metrics(loaded, nullptr);
        result.ascent = static_cast<double>(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE;
        result.descent = static_cast<double>(pango_font_metrics_get_descent(metrics)) / PANGO_SCALE;
        pango_font_metrics_unref(metrics);
        g_object_unref(loaded);
    }
    thread.metrics().emplace(key, result);
    return result;
}

std::vector<size_t> clusterBoundaries(const std::string& text) {
    std::vector<size_t> boundaries;
    forEachCharacterBoundary(text, [&](const PangoLogAttr& attribute, gunichar, gunichar, size_t offset) {
        // Cursor positions fall between grapheme clusters, so a letter is never split from its
        // combining marks.
        if (attribute.is_cursor_position) boundaries.push_back(offset);
    });
    return boundaries;
}

std::vector<size_t> wordBreaks(const std::string& word) {
    std::vector<size_t> breaks;
    forEachCharacterBoundary(word, [&](const PangoLogAttr& attribute, gunichar before, gunichar after, size_t offset) {
        // Keeps a break only when a character on either side is in a script written without
        // spaces: between two Han characters yes, inside a Latin word no.
        if (attribute.is_line_break && (writtenWithoutSpaces(before) || writtenWithoutSpaces(after))) {
            breaks.push_back(offset);
        }
    });
    return breaks;
}

ShownStart shownStart(const std::string& text, size_t clusters) {
    ShownStart shown;
    // Zero clusters show nothing, and the result counts as cut whenever the text has any bytes.
    if (clusters == 0) {
        shown.cut = !text.empty();
        return shown;
    }
    // A window of the text's start, widened until it holds the clusters asked for: ordinary text
    // needs a few bytes a cluster, a letter under many marks up to a hundred.
    const size_t mostBytes = clusters * kMostCodePointsPerCluster * 4;
    // Starts at 8 bytes per cluster and grows fourfold, never past the whole text or 128 bytes per
    // cluster (32 code points of at most 4 bytes each).
    size_t window = std::min(text.size(), clusters * 8);
    while (true) {
        const bool windowCut = window < text.size();
        auto part = validUtf8(text.substr(0, window));
        auto ends = clusterBoundaries(part);
        ends.push_back(part.size());
        size_t start = 0;
        shown.clusters = 0;
        // A window holding the whole text is settled once all its clusters are walked. A cut
        // window must first reach the requested count or an over-long cluster.
        bool settled = !windowCut;
        for (size_t end : ends) {
            if (shown.clusters == clusters) {
                settled = true;
                break;
            }
            const char* begin = part.data() + start;
            // A cluster of more than 32 code points is cut after its 32nd, counted, and ends what
            // is shown, even when clusters are still owed.
            if (static_cast<size_t>(g_utf8_strlen(begin, static_cast<gssize>(end - start))) > kMostCodePointsPerCluster) {
                start = static_cast<size_t>(g_utf8_offset_to_pointer(begin, kMostCodePointsPerCluster) - part.data());
                ++shown.clusters;
                settled = true;
                break;
            }
            // The last cluster of a cut window is not counted and is dropped if the window is not
            // widened. So a code point split by the window edge, and repaired to U+FFFD, is not
            // shown.
            if (end == part.size() && windowCut) break;  // the cluster may go on beyond the window
            start = end;
            ++shown.clusters;
        }
        if (settled || window >= mostBytes) {
            // For example, "abcdef" with 3 clusters gives a window of all 6 bytes and ends at 1 to
            // 6. Counting stops at end 4 with 3 clusters, so the text is "abc" with 3 clusters and
            // cut is true, since 3 < 6.
            shown.cut = windowCut || start < part.size();
            part.resize(start);
            shown.text = std::move(part);
            return shown;
        }
        window = std::min({text.size(), window * 4, mostBytes});
    }
}

std::string validUtf8(const std::string& text) {
    // Valid text is returned as it is; otherwise GLib makes a copy with each invalid sequence
    // replaced.
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    gchar* made = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string valid(made);
    g_free(made);
    return valid;
}

}  // namespace ui::detail
