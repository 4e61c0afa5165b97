// A camera name of 2 MB of combining marks held the camera list's main thread for seconds, again
// on every draw: each draw laid out the whole text. What a view shows of a text from outside is
// laid out once per text and width, from no more than its lines can show; the view keeps the
// whole text. The work is counted: Pango layouts made and the characters they shaped.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/text/PangoText.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

namespace ui {
namespace {

struct Work {
    uint64_t layouts;
    uint64_t characters;
    bool operator==(const Work&) const = default;
};

// Repeats the pattern to at least `bytes` bytes.
std::string repeated(const std::string& pattern, size_t bytes) {
    std::string text;
    text.reserve(bytes + pattern.size());
    while (text.size() < bytes) text += pattern;
    return text;
}

std::string marks(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += "\u0301";
    return text;
}

struct Hostile {
    const char* name;
    std::string pattern;
    std::string start;  // before the pattern
};

const Hostile kHostile[] = {
    {"a letter under a million marks", "\u0301", "a"},
    {"letters under forty marks each", "e" + marks(40), ""},
    {"one word without spaces", "x", ""},
    {"short words", "ab ", ""},
    {"zero-width spaces", "\u200B", ""},
    {"newlines", "a\n", ""},
    {"families of four", "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", ""},
    {"right to left", "\u05E9\u05DC\u05D5\u05DD ", ""},
};

// One of each kind of view that shows a text from outside, on a screen of its own.
struct Screen {
    std::shared_ptr<View> root = std::make_shared<View>(Rect{0, 0, 320, 700});
    std::shared_ptr<Label> line = std::make_shared<Label>(Rect{10, 10, 300, 30});
    std::shared_ptr<Label> lines = std::make_shared<Label>(Rect{10, 50, 300, 400});
    std::shared_ptr<TextField> field = std::make_shared<TextField>(Rect{10, 460, 300, 34});

    explicit Screen(const std::string& text) {
        lines->setNumberOfLines(0);
        line->setText(text);
        lines->setText(text);
        field->setText(text);
        for (const auto& view : {std::static_pointer_cast<View>(line), std::static_pointer_cast<View>(lines),
                                 std::static_pointer_cast<View>(field)}) {
            root->addSubview(view);
        }
    }

    Work draw() const {
        const auto before = detail::textWorkOnThisThread();
        Renderer::render(*root);
        const auto after = detail::textWorkOnThisThread();
        return {after.layoutsMade - before.layoutsMade, after.charactersShaped - before.charactersShaped};
    }
};

// Before, one draw of these views shaped millions of characters of a 2 MB text; what three views
// of a line, a screen of lines and a field can show is tens of thousands at most.
TEST(TextWorkTest, AHostileTextCostsWhatItsLinesShowOnceAndNothingOnLaterDraws) {
    for (const auto& hostile : kHostile) {
        SCOPED_TRACE(hostile.name);
        const std::string huge = hostile.start + repeated(hostile.pattern, 2'000'000);
        const Screen screen(huge);

        const Work first = screen.draw();
        EXPECT_GT(first.layouts, 0u);
        EXPECT_LE(first.layouts, 400u);
        EXPECT_LE(first.characters, 50'000u);
        EXPECT_EQ(screen.draw(), (Work{0, 0})) << "a drawn text is not laid out again";
        EXPECT_EQ(screen.draw(), (Work{0, 0}));
        EXPECT_EQ(screen.line->text(), huge) << "the view keeps the whole text";
        EXPECT_EQ(screen.field->text(), huge);
    }
}

// Another width is laid out once more; a new text is laid out afresh.
TEST(TextWorkTest, ANewWidthOrTextIsLaidOutOnceThenDrawnAsItIs) {
    const Screen screen("Garage camera on the north side");
    screen.draw();
    screen.line->setFrame({10, 10, 120, 30});
    EXPECT_GT(screen.draw().layouts, 0u);
    EXPECT_EQ(screen.draw(), (Work{0, 0}));
    screen.field->setText("Garden");
    const Work changed = screen.draw();
    EXPECT_GT(changed.layouts, 0u);
    EXPECT_EQ(changed.characters, 6u) << "only the field's new text";
    EXPECT_EQ(screen.draw(), (Work{0, 0}));
}

// What shows of a text is cut between two characters as a reader sees them, never between a letter
// and its marks, and ends in an ellipsis; a letter under more marks than any script uses shows
// with the first 32 of them.
TEST(TextWorkTest, WhatShowsIsCutBetweenCharactersAndEndsInAnEllipsis) {
    const std::string letter = "e" + marks(5);  // 11 bytes
    struct Case {
        const char* name;
        std::string text;
        size_t shownBytesMultiple;
    };
    const Case cases[] = {
        {"letters with marks", repeated(letter, 2'000'000), letter.size()},
        {"a letter under a million marks", "a" + marks(1'000'000), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Label label({0, 0, 300, 30});
        label.setText(c.text);
        const auto layout = label.drawnLayout();
        ASSERT_EQ(layout.lines.size(), 1u);
        std::string shown;
        for (const auto& fragment : layout.lines[0].fragments) shown += fragment.text;
        ASSERT_TRUE(shown.ends_with("\u2026"));
        shown.resize(shown.size() - std::string("\u2026").size());
        EXPECT_EQ(c.text.compare(0, shown.size(), shown), 0) << "the start of the text";
        if (c.shownBytesMultiple > 0) {
            EXPECT_GT(shown.size(), 0u);
            EXPECT_EQ(shown.size() % c.shownBytesMultiple, 0u) << "whole letters with all their marks";
        } else {
            EXPECT_LE(shown.size(), 1u + 31u * 2u) << "the letter and at most 31 of its marks";
        }
    }
}

}  // namespace
}  // namespace ui
