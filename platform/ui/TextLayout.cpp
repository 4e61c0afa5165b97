/*
 * Lays out styled text greedily. make() resolves each run's font and color, tokenize() splits the
 * runs into words, spaces and newlines, and LineBreaker fills lines by measuring each candidate
 * line whole. When text is left over after the last allowed line and the mode truncates, the last
 * line's tail is cut and an ellipsis added. makeLine() then builds each TextLine with per-style
 * fragments, and make() stacks the lines with the paragraph's spacing; each piece's run index
 * selects its style.
 */
#include "TextLayout.h"

#include <algorithm>
#include <cmath>

#include "PangoText.h"

namespace ui {
namespace {

constexpr const char* kEllipsis = "\u2026";
// Slack for floating-point noise: fit checks allow it, and the final size subtracts it before
// rounding up.
constexpr double kFitTolerance = 1e-6;

enum class TokenKind { word, space, newline };

struct Token {
    std::string text;
    size_t run;
    TokenKind kind;
};

struct Piece {
    std::string text;
    size_t run;
    bool space;
};

struct StyledRun {
    Font font;
    Color color;
};

// A row of pieces as one line of text, adjacent pieces of one style in one span.
struct JoinedLine {
    std::string text;
    std::vector<detail::StyledSpan> spans;
};

JoinedLine joinPieces(const std::vector<Piece>& pieces, const std::vector<StyledRun>& styles) {
    JoinedLine line;
    for (const auto& piece : pieces) {
        const auto& style = styles[piece.run];
        size_t begin = line.text.size();
        line.text += piece.text;
        auto& spans = line.spans;
        // Adjacent pieces with the same font and color extend one span, even across runs.
        if (!spans.empty() && spans.back().font == style.font && spans.back().color == style.color) {
            spans.back().end = line.text.size();
        } else {
            spans.push_back({begin, line.text.size(), style.font, style.color});
        }
    }
    return line;
}

// Pieces are measured together, as they are drawn: shaping, kerning and the order of a
// right-to-left run depend on the neighbours.
double measurePieces(const std::vector<Piece>& pieces, const std::vector<StyledRun>& styles) {
    auto line = joinPieces(pieces, styles);
    return detail::lineWidth(line.text, line.spans);
}

std::vector<Token> tokenize(const std::vector<TextRun>& runs) {
    std::vector<Token> tokens;
    for (size_t run = 0; run < runs.size(); ++run) {
        const auto& text = runs[run].text;
        size_t i = 0;
        while (i < text.size()) {
            char c = text[i];
            if (c == '\n') {
                tokens.push_back({"\n", run, TokenKind::newline});
                ++i;
                continue;
            }
            // Only spaces and tabs count as space; other whitespace stays inside words.
            bool space = c == ' ' || c == '\t';
            size_t end = i;
            while (end < text.size() && text[end] != '\n' && (text[end] == ' ' || text[end] == '\t') == space) ++end;
            if (space) {
                tokens.push_back({text.substr(i, end - i), run, TokenKind::space});
            } else {
                // Chinese or Thai words follow each other without spaces: each is a word of its own.
                auto word = text.substr(i, end - i);
                size_t start = 0;
                // Each offset ends one word; what follows the last offset, or the whole stretch
                // when there is none, is the final word.
                for (size_t at : detail::wordBreaks(word)) {
                    tokens.push_back({word.substr(start, at - start), run, TokenKind::word});
                    start = at;
                }
                tokens.push_back({word.substr(start), run, TokenKind::word});
            }
            i = end;
        }
    }
    return tokens;
}

class LineBreaker {
public:
    LineBreaker(const std::vector<StyledRun>& styles, double maxWidth, int maxLines, LineBreakMode mode)
        : styles_(styles), maxWidth_(maxWidth), maxLines_(maxLines), mode_(mode) {}

    std::vector<std::vector<Piece>> breakLines(const std::vector<Token>& tokens) {
        for (const auto& token : tokens) {
            // Once the line limit is reached, spaces and newlines are skipped, but any further
            // word marks the text as overflowing.
            if (full_) {
                if (token.kind == TokenKind::word) overflow_ = true;
                if (overflow_) break;
                continue;
            }
            switch (token.kind) {
            case TokenKind::newline: finishLine(token.run); break;
            case TokenKind::space: addSpace(token); break;
            case TokenKind::word: addWord(token); break;
            }
        }
        // An unfinished line is kept when it has pieces, when no line exists yet, or when the text
        // ended with a newline, so "a\n" gives two lines and no tokens give one empty line.
        bool lineOpen = !current_.empty() || lines_.empty() || endedWithNewline_;
        if (!full_ && lineOpen) pushCurrent(tokens.empty() ? 0 : tokens.back().run);
        return std::move(lines_);
    }

    // Runs of empty lines keep the font of the newline that made them.
    const std::vector<size_t>& emptyLineRuns() const { return emptyLineRuns_; }
    // Text was left over after the last allowed line.
    bool overflowed() const { return overflow_; }

private:
    // The current line with one more piece fits the width.
    bool fitsWith(const Piece& piece) const {
        if (std::isinf(maxWidth_)) return true;
        auto pieces = current_;
        pieces.push_back(piece);
        return measurePieces(pieces, styles_) <= maxWidth_ + kFitTolerance;
    }

    void addSpace(const Token& token) {
        endedWithNewline_ = false;
        // Only the space at a wrap is dropped; spaces starting the text or following a newline are
        // kept as indentation.
        if (current_.empty() && wrapped_) return;  // the space a line broke at is not drawn
        current_.push_back({token.text, token.run, true});
    }

    void addWord(const Token& token) {
        endedWithNewline_ = false;
        Piece word{token.text, token.run, false};
        if (fitsWith(word)) {
            current_.push_back(std::move(word));
            return;
        }
        bool lineHasWord = std::any_of(current_.begin(), current_.end(), [](const Piece& p) { return !p.space; });
        // Only a line that already holds a word moves on to a new line; a line of spaces alone, or
        // the char-wrap mode, splits the word into the space left.
        if (lineHasWord && mode_ != LineBreakMode::charWrap) {
            wrap(token.run);
            if (full_) {
                overflow_ = true;
                return;
            }
            // The word takes the fresh line whole if it fits there; otherwise it is split from the
            // start of that line.
            if (fitsWith(word)) {
                current_.push_back(std::move(word));
                return;
            }
        }
        splitWord(token);
    }

    // A word wider than what is left of the line is broken between characters, never between a
    // letter and its marks.
    void splitWord(const Token& token) {
        auto ends = detail::clusterBoundaries(token.text);
        ends.push_back(token.text.size());
        size_t start = 0;  // of the part not yet placed
        size_t fitted = 0;  // end of what of it fits the current line
        for (size_t end : ends) {
            // The first cluster on an empty line is placed without measuring, so each line takes
            // at least one cluster even when it is narrower than that cluster.
            bool first = fitted == start && current_.empty();
            // Measures everything from start up to this cluster's end: with a width fitting "abc"
            // of "abcdef", "abc" is placed and the next line starts at "d".
            if (!first && !fitsWith({token.text.substr(start, end - start), token.run, false})) {
                if (fitted > start) current_.push_back({token.text.substr(start, fitted - start), token.run, false});
                start = fitted;
                wrap(token.run);
                if (full_) {
                    overflow_ = true;
                    return;
                }
            }
            fitted = end;
        }
        if (fitted > start) current_.push_back({token.text.substr(start, fitted - start), token.run, false});
    }

    void wrap(size_t run) {
        pushCurrent(run);
        wrapped_ = true;
    }

    void finishLine(size_t run) {
        if (full_) return;
        pushCurrent(run);
        wrapped_ = false;
        endedWithNewline_ = true;
    }

    void pushCurrent(size_t run = 0) {
        while (!current_.empty() && current_.back().space) current_.pop_back();
        // An empty line's run is recorded in order; make() consumes these records one per empty
        // row.
        if (current_.empty()) emptyLineRuns_.push_back(run);
        lines_.push_back(std::move(current_));
        current_.clear();
        // A maxLines of zero or less means no limit.
        if (maxLines_ > 0 && static_cast<int>(lines_.size()) >= maxLines_) full_ = true;
    }

    const std::vector<StyledRun>& styles_;
    double maxWidth_;
    int maxLines_;
    LineBreakMode mode_;
    std::vector<std::vector<Piece>> lines_;
    std::vector<Piece> current_;
    std::vector<size_t> emptyLineRuns_;
    bool wrapped_ = false;
    bool endedWithNewline_ = false;
    bool full_ = false;
    bool overflow_ = false;
};

bool truncates(LineBreakMode mode) { return mode == LineBreakMode::truncatingTail; }

// Drops characters from the end until the line and an ellipsis fit, then adds the ellipsis.
void truncateTail(std::vector<Piece>& line, const std::vector<StyledRun>& styles, double maxWidth) {
    // The ellipsis takes the style of the last piece, or of the first run when the line is empty.
    Piece ellipsis{kEllipsis, line.empty() ? 0 : line.back().run, false};
    auto fits = [&] {
        auto pieces = line;
        pieces.push_back(ellipsis);
        return measurePieces(pieces, styles) <= maxWidth + kFitTolerance;
    };
    while (!line.empty() && !fits()) {
        auto& last = line.back();
        // Cuts the last cluster off the final piece; a piece with no inner boundary is dropped
        // whole.
        auto boundaries = detail::clusterBoundaries(last.text);
        if (boundaries.empty()) {
            line.pop_back();
        } else {
            last.text.resize(boundaries.back());
        }
    }
    while (!line.empty() && line.back().space) line.pop_back();
    // The ellipsis is added even if nothing else of the line fits.
    line.push_back(ellipsis);
}

TextLine makeLine(const std::vector<Piece>& pieces, const std::vector<StyledRun>& styles, size_t emptyRun,
                  bool rightToLeft) {
    TextLine line;
    if (pieces.empty()) {
        // An empty line takes its height and ascent from the font of the run that made it.
        line.ascent = styles[emptyRun].font.ascender();
        line.height = styles[emptyRun].font.lineHeight();
        return line;
    }
    auto joined = joinPieces(pieces, styles);
    line.width = detail::lineWidth(joined.text, joined.spans);
    detail::LayoutPtr layout;
    // Positions within the line are looked up only when styles differ; a single span covers the
    // line from x 0 at full width.
    if (joined.spans.size() > 1) layout = detail::lineLayout(joined.text, joined.spans, rightToLeft);
    for (const auto& span : joined.spans) {
        line.ascent = std::max(line.ascent, span.font.ascender());
        line.height = std::max(line.height, span.font.lineHeight());
        TextFragment fragment{joined.text.substr(span.begin, span.end - span.begin), span.font, span.color, 0,
                              line.width};
        if (layout) {
            auto extent = detail::spanExtent(layout.get(), span.begin, span.end);
            fragment.x = extent.x;
            fragment.width = extent.width;
        }
        line.fragments.push_back(std::move(fragment));
    }
    return line;
}

}  // namespace

TextLayout TextLayout::make(const AttributedString& text, const Font& font, const Color& color, double maxWidth,
                            int maxLines, LineBreakMode mode) {
    TextLayout layout;
    layout.alignment = text.paragraph().alignment.value_or(TextAlignment::natural);
    // Empty text gives no lines; only the alignment is set.
    if (text.empty()) return layout;
    std::vector<StyledRun> styles;
    std::vector<TextRun> runs;
    std::string whole;
    for (const auto& run : text.runs()) {
        styles.push_back({run.font.value_or(font), run.color.value_or(color)});
        runs.push_back({detail::validUtf8(run.text), run.font, run.color});
        whole += runs.back().text;
    }
    // The direction is judged once from the whole text and applies to every line.
    layout.rightToLeft = detail::isRightToLeft(whole);

    LineBreaker breaker(styles, maxWidth, maxLines, mode);
    auto pieces = breaker.breakLines(tokenize(runs));
    // Only tail truncation acts on overflow; other modes simply drop the extra text.
    if (breaker.overflowed() && truncates(mode) && !pieces.empty()) truncateTail(pieces.back(), styles, maxWidth);

    const auto& emptyRuns = breaker.emptyLineRuns();
    size_t emptyIndex = 0;
    double y = 0;
    double width = 0;
    for (const auto& linePieces : pieces) {
        size_t emptyRun = 0;
        if (linePieces.empty() && emptyIndex < emptyRuns.size()) emptyRun = emptyRuns[emptyIndex++];
        auto line = makeLine(linePieces, styles, emptyRun, layout.rightToLeft);
        // Line spacing goes between lines, not above the first.
        if (!layout.lines.empty()) y += text.paragraph().lineSpacing;
        line.y = y;
        y += line.height;
        width = std::max(width, line.width);
        layout.lines.push_back(std::move(line));
    }
    // Rounds up after removing the slack: a width of 20.0000001 gives 20, and 20.3 gives 21.
    layout.size = {std::ceil(width - kFitTolerance), std::ceil(y - kFitTolerance)};
    return layout;
}

double TextLayout::lineX(const TextLine& line, double boxWidth) const {
    switch (alignment) {
    case TextAlignment::center: return (boxWidth - line.width) / 2;
    case TextAlignment::right: return boxWidth - line.width;
    // Natural alignment follows the text's direction; other alignments start at 0.
    case TextAlignment::natural: return rightToLeft ? boxWidth - line.width : 0;
    default: return 0;
    }
}

}  // namespace ui
