#include "TextLayout.h"

#include <algorithm>
#include <cmath>

#include "PangoText.h"

namespace ui {
namespace {

constexpr const char* kEllipsis = "\u2026";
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
            bool space = c == ' ' || c == '\t';
            size_t end = i;
            while (end < text.size() && text[end] != '\n' && (text[end] == ' ' || text[end] == '\t') == space) ++end;
            if (space) {
                tokens.push_back({text.substr(i, end - i), run, TokenKind::space});
            } else {
                // Chinese or Thai words follow each other without spaces: each is a word of its own.
                auto word = text.substr(i, end - i);
                size_t start = 0;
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
        if (lineHasWord && mode_ != LineBreakMode::charWrap) {
            wrap(token.run);
            if (full_) {
                overflow_ = true;
                return;
            }
            if (fitsWith(word)) {
                current_.push_back(std::move(word));
                return;
            }
        }
        splitWord(token);
    }

    // A word wider than what is left of the line is broken between characters, never between a
    // letter and its marks. Each part is the most characters that fit, found by halving: a word of
    // n characters takes a few measures a line, not n.
    void splitWord(const Token& token) {
        auto ends = detail::clusterBoundaries(token.text);
        ends.push_back(token.text.size());
        size_t start = 0;  // of the part not yet placed
        size_t next = 0;  // index of the first end after it
        while (next < ends.size()) {
            size_t fitting = mostFitting(token, start, ends, next);
            if (fitting == 0 && !current_.empty()) {
                wrap(token.run);
                if (full_) {
                    overflow_ = true;
                    return;
                }
                continue;
            }
            fitting = std::max<size_t>(fitting, 1);  // a character wider than the line still takes one
            const size_t end = ends[next + fitting - 1];
            current_.push_back({token.text.substr(start, end - start), token.run, false});
            start = end;
            next += fitting;
            if (next < ends.size()) {
                wrap(token.run);
                if (full_) {
                    overflow_ = true;
                    return;
                }
            }
        }
    }

    // How many of the characters from `start` (ending at ends[next], ends[next + 1], ...) fit
    // what is left of the current line: doubled until too many, then halved between, so the
    // measures are a few of about a line each, however long the word.
    size_t mostFitting(const Token& token, size_t start, const std::vector<size_t>& ends, size_t next) const {
        const size_t available = ends.size() - next;
        auto fits = [&](size_t count) {
            return fitsWith({token.text.substr(start, ends[next + count - 1] - start), token.run, false});
        };
        size_t low = 0;
        size_t probe = 1;
        while (probe <= available && fits(probe)) {
            low = probe;
            probe *= 2;
        }
        size_t high = std::min(probe - 1, available);
        while (low < high) {
            const size_t middle = (low + high + 1) / 2;
            if (fits(middle)) {
                low = middle;
            } else {
                high = middle - 1;
            }
        }
        return low;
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
        if (current_.empty()) emptyLineRuns_.push_back(run);
        lines_.push_back(std::move(current_));
        current_.clear();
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

// More lines than any screen shows: an unlimited text is laid out to that many at most.
constexpr int kMostLines = 128;

int linesShown(int maxLines) { return maxLines > 0 ? std::min(maxLines, kMostLines) : kMostLines; }

// The most characters the lines can show: each is at least a fifth of the smallest font's size
// wide, a line at most as wide as the widest screen.
size_t clustersShown(double maxWidth, int maxLines, double smallestFontSize) {
    constexpr double kNarrowestCharacter = 0.2;  // of the font's size
    constexpr double kWidestLine = 2048;  // points
    const double lineWidth = std::clamp(std::isnan(maxWidth) ? 0.0 : maxWidth, 0.0, kWidestLine);
    // Two more: a cut text still overflows the line, so it ends in an ellipsis.
    const double perLine = std::ceil(lineWidth / std::max(1.0, kNarrowestCharacter * smallestFontSize)) + 2;
    return static_cast<size_t>(perLine) * static_cast<size_t>(linesShown(maxLines));
}

bool truncates(LineBreakMode mode) { return mode == LineBreakMode::truncatingTail; }

// Drops characters from the end until the line and an ellipsis fit, then adds the ellipsis: whole
// pieces while even the line without the last one is too wide, then the most of the last piece that
// fits, found by halving.
void truncateTail(std::vector<Piece>& line, const std::vector<StyledRun>& styles, double maxWidth) {
    Piece ellipsis{kEllipsis, line.empty() ? 0 : line.back().run, false};
    auto fits = [&] {
        auto pieces = line;
        pieces.push_back(ellipsis);
        return measurePieces(pieces, styles) <= maxWidth + kFitTolerance;
    };
    if (!fits()) {
        while (!line.empty()) {
            Piece last = line.back();
            line.pop_back();
            if (!fits()) continue;
            auto ends = detail::clusterBoundaries(last.text);
            size_t low = 0;
            size_t high = ends.size();
            line.push_back(last);
            while (low < high) {
                const size_t middle = (low + high + 1) / 2;
                line.back().text = last.text.substr(0, ends[middle - 1]);
                if (fits()) {
                    low = middle;
                } else {
                    high = middle - 1;
                }
            }
            line.back().text = last.text.substr(0, low == 0 ? 0 : ends[low - 1]);
            if (line.back().text.empty()) line.pop_back();
            break;
        }
    }
    while (!line.empty() && line.back().space) line.pop_back();
    line.push_back(ellipsis);
}

TextLine makeLine(const std::vector<Piece>& pieces, const std::vector<StyledRun>& styles, size_t emptyRun,
                  bool rightToLeft) {
    TextLine line;
    if (pieces.empty()) {
        line.ascent = styles[emptyRun].font.ascender();
        line.height = styles[emptyRun].font.lineHeight();
        return line;
    }
    auto joined = joinPieces(pieces, styles);
    // Shaped once here and kept for every draw of the layout.
    line.shaped = detail::shapeLine(joined.text, joined.spans, rightToLeft);
    line.width = detail::shapedWidth(*line.shaped);
    const bool placesSpans = joined.spans.size() > 1;
    for (const auto& span : joined.spans) {
        line.ascent = std::max(line.ascent, span.font.ascender());
        line.height = std::max(line.height, span.font.lineHeight());
        TextFragment fragment{joined.text.substr(span.begin, span.end - span.begin), span.font, span.color, 0,
                              line.width};
        if (placesSpans) {
            auto extent = detail::spanExtent(line.shaped->layout.get(), span.begin, span.end);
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
    if (text.empty()) return layout;
    std::vector<StyledRun> styles;
    std::vector<TextRun> runs;
    std::string whole;
    double smallestSize = font.size;
    for (const auto& run : text.runs()) smallestSize = std::min(smallestSize, run.font.value_or(font).size);
    // Only what the lines can show is laid out: a name of megabytes costs what a line of it costs.
    size_t shownClusters = clustersShown(maxWidth, maxLines, smallestSize);
    bool cut = false;
    for (const auto& run : text.runs()) {
        auto shown = detail::shownStart(run.text, shownClusters);
        styles.push_back({run.font.value_or(font), run.color.value_or(color)});
        runs.push_back({std::move(shown.text), run.font, run.color});
        // The direction is read from what is shown, never over megabytes.
        whole += runs.back().text;
        shownClusters -= shown.clusters;
        cut = shown.cut;
        if (cut) break;
    }
    layout.rightToLeft = detail::isRightToLeft(whole);

    LineBreaker breaker(styles, maxWidth, linesShown(maxLines), mode);
    auto pieces = breaker.breakLines(tokenize(runs));
    if ((breaker.overflowed() || cut) && truncates(mode) && !pieces.empty()) truncateTail(pieces.back(), styles, maxWidth);

    const auto& emptyRuns = breaker.emptyLineRuns();
    size_t emptyIndex = 0;
    double y = 0;
    double width = 0;
    for (const auto& linePieces : pieces) {
        size_t emptyRun = 0;
        if (linePieces.empty() && emptyIndex < emptyRuns.size()) emptyRun = emptyRuns[emptyIndex++];
        auto line = makeLine(linePieces, styles, emptyRun, layout.rightToLeft);
        if (!layout.lines.empty()) y += text.paragraph().lineSpacing;
        line.y = y;
        y += line.height;
        width = std::max(width, line.width);
        layout.lines.push_back(std::move(line));
    }
    layout.size = {std::ceil(width - kFitTolerance), std::ceil(y - kFitTolerance)};
    return layout;
}

double TextLayout::lineX(const TextLine& line, double boxWidth) const {
    switch (alignment) {
    case TextAlignment::center: return (boxWidth - line.width) / 2;
    case TextAlignment::right: return boxWidth - line.width;
    case TextAlignment::natural: return rightToLeft ? boxWidth - line.width : 0;
    default: return 0;
    }
}

}  // namespace ui
