#include "TextLayout.h"

#include <algorithm>
#include <cmath>

#include "Utf8.h"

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
    double width;
};

struct StyledRun {
    Font font;
    Color color;
};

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
            tokens.push_back({text.substr(i, end - i), run, space ? TokenKind::space : TokenKind::word});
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
    double measure(const std::string& text, size_t run) const { return styles_[run].font.width(text); }

    double currentWidth() const {
        double width = 0;
        for (const auto& piece : current_) width += piece.width;
        return width;
    }

    void addSpace(const Token& token) {
        endedWithNewline_ = false;
        if (current_.empty() && wrapped_) return;  // the space a line broke at is not drawn
        current_.push_back({token.text, token.run, true, measure(token.text, token.run)});
    }

    void addWord(const Token& token) {
        endedWithNewline_ = false;
        double width = measure(token.text, token.run);
        if (currentWidth() + width <= maxWidth_ + kFitTolerance) {
            current_.push_back({token.text, token.run, false, width});
            return;
        }
        bool lineHasWord = std::any_of(current_.begin(), current_.end(), [](const Piece& p) { return !p.space; });
        if (lineHasWord && mode_ != LineBreakMode::charWrap) {
            wrap(token.run);
            if (full_) {
                overflow_ = true;
                return;
            }
            if (width <= maxWidth_ + kFitTolerance) {
                current_.push_back({token.text, token.run, false, width});
                return;
            }
        }
        splitWord(token);
    }

    // A word wider than what is left of the line is broken between characters.
    void splitWord(const Token& token) {
        std::string piece;
        for (const auto& point : detail::codePoints(token.text)) {
            double withPoint = currentWidth() + measure(piece + point, token.run);
            if (withPoint > maxWidth_ + kFitTolerance && !(piece.empty() && current_.empty())) {
                if (!piece.empty()) current_.push_back({piece, token.run, false, measure(piece, token.run)});
                piece.clear();
                wrap(token.run);
                if (full_) {
                    overflow_ = true;
                    return;
                }
            }
            piece += point;
        }
        if (!piece.empty()) current_.push_back({piece, token.run, false, measure(piece, token.run)});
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

bool truncates(LineBreakMode mode) { return mode == LineBreakMode::truncatingTail; }

// Drops characters from the end until the line and an ellipsis fit, then adds the ellipsis.
void truncateTail(std::vector<Piece>& line, const std::vector<StyledRun>& styles, double maxWidth) {
    size_t run = line.empty() ? 0 : line.back().run;
    double ellipsisWidth = styles[run].font.width(kEllipsis);
    auto width = [&line] {
        double total = 0;
        for (const auto& piece : line) total += piece.width;
        return total;
    };
    while (!line.empty() && width() + ellipsisWidth > maxWidth + kFitTolerance) {
        auto& last = line.back();
        auto points = detail::codePoints(last.text);
        if (points.size() <= 1) {
            line.pop_back();
            continue;
        }
        points.pop_back();
        last.text.clear();
        for (const auto& point : points) last.text += point;
        last.width = styles[last.run].font.width(last.text);
    }
    while (!line.empty() && line.back().space) line.pop_back();
    line.push_back({kEllipsis, run, false, ellipsisWidth});
}

TextLine makeLine(const std::vector<Piece>& pieces, const std::vector<StyledRun>& styles, size_t emptyRun) {
    TextLine line;
    if (pieces.empty()) {
        line.ascent = styles[emptyRun].font.ascender();
        line.height = styles[emptyRun].font.lineHeight();
        return line;
    }
    for (const auto& piece : pieces) {
        const auto& style = styles[piece.run];
        line.ascent = std::max(line.ascent, style.font.ascender());
        line.height = std::max(line.height, style.font.lineHeight());
        if (!line.fragments.empty() && line.fragments.back().font == style.font &&
            line.fragments.back().color == style.color) {
            line.fragments.back().text += piece.text;
            line.fragments.back().width += piece.width;
        } else {
            line.fragments.push_back({piece.text, style.font, style.color, line.width, piece.width});
        }
        line.width += piece.width;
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
    for (const auto& run : text.runs()) styles.push_back({run.font.value_or(font), run.color.value_or(color)});

    LineBreaker breaker(styles, maxWidth, maxLines, mode);
    auto pieces = breaker.breakLines(tokenize(text.runs()));
    if (breaker.overflowed() && truncates(mode) && !pieces.empty()) truncateTail(pieces.back(), styles, maxWidth);

    const auto& emptyRuns = breaker.emptyLineRuns();
    size_t emptyIndex = 0;
    double y = 0;
    double width = 0;
    for (const auto& linePieces : pieces) {
        size_t emptyRun = 0;
        if (linePieces.empty() && emptyIndex < emptyRuns.size()) emptyRun = emptyRuns[emptyIndex++];
        auto line = makeLine(linePieces, styles, emptyRun);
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
    default: return 0;
    }
}

}  // namespace ui
