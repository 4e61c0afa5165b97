// A text field as the platform draws it: its rounded white box, the placeholder while it is empty,
// its text, dots in place of a secure text, and the caret while editing.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TextField.h"

namespace ui {
namespace {

const Rect kFieldFrame{10, 10, 200, 34};

class TextFieldDrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        screen->setBackgroundColor(Color::white(0.2));
        field->setBorderStyle(TextBorderStyle::roundedRect);
        field->setFont(Font::system(17));
        field->setPlaceholder("E-mail");
        screen->addSubview(field);
    }
    void TearDown() override { field->resignFirstResponder(); }

    // Pixels of the field's inside (its border left out) that pass the test, with their extent.
    struct Found {
        int count = 0;
        int left = 1000;
        int right = -1;
    };
    template <typename Test>
    Found find(Test test) {
        auto picture = Renderer::render(*screen);
        Found found;
        for (int y = static_cast<int>(kFieldFrame.minY()) + 2; y < kFieldFrame.maxY() - 2; ++y) {
            for (int x = static_cast<int>(kFieldFrame.minX()) + 2; x < kFieldFrame.maxX() - 2; ++x) {
                if (!test(picture->pixelAt(x, y))) continue;
                ++found.count;
                found.left = std::min(found.left, x);
                found.right = std::max(found.right, x);
            }
        }
        return found;
    }

    static bool dark(const Color& p) { return p.r < 0.35 && p.g < 0.35 && p.b < 0.35; }
    static bool placeholderGray(const Color& p) { return p.r < 0.9 && p.r > 0.6 && p.r == p.g && p.g == p.b; }
    static bool blue(const Color& p) { return p.b > p.r + 0.3; }
    static bool white(const Color& p) { return p.r > 0.98 && p.g > 0.98 && p.b > 0.98; }

    std::shared_ptr<View> screen = std::make_shared<View>(Rect{0, 0, 220, 54});
    std::shared_ptr<TextField> field = std::make_shared<TextField>(kFieldFrame);
};

TEST_F(TextFieldDrawingTest, AnEmptyFieldShowsItsBoxAndPlaceholderAndTypedTextReplacesIt) {
    auto box = find(white);
    EXPECT_GT(box.count, 150 * 25) << "the field's white box";
    auto placeholder = find(placeholderGray);
    EXPECT_GT(placeholder.count, 40);
    EXPECT_EQ(find(dark).count, 0);

    field->setText("me@example.com");
    auto text = find(dark);
    EXPECT_GT(text.count, 80);
    EXPECT_LT(text.left, kFieldFrame.minX() + 12) << "text starts at the field's inset";
    auto withPlaceholder = Renderer::render(*screen);
    field->setPlaceholder("");
    auto withoutPlaceholder = Renderer::render(*screen);
    EXPECT_EQ(withPlaceholder->pixels(), withoutPlaceholder->pixels()) << "no placeholder behind the text";
}

TEST_F(TextFieldDrawingTest, TheCaretShowsOnlyWhileEditingAfterTheText) {
    field->setText("abc");
    EXPECT_EQ(find(blue).count, 0);

    ASSERT_TRUE(field->becomeFirstResponder());
    auto caret = find(blue);
    auto text = find(dark);
    EXPECT_GT(caret.count, 15) << "a bar at least a line tall";
    EXPECT_GT(caret.left, text.right - 1);
    EXPECT_LT(caret.right - caret.left, 4);

    field->setText("");
    auto empty = find(blue);
    EXPECT_GT(empty.count, 15);
    EXPECT_LT(empty.left, kFieldFrame.minX() + 12) << "at the start, before the placeholder";

    // A text longer than the field keeps its end and the caret in view.
    field->setText("a.very.long.address.that.does.not.fit@example.com");
    auto end = find(blue);
    EXPECT_GT(end.count, 15);
    EXPECT_GT(end.right, kFieldFrame.maxX() - 12);
}

TEST_F(TextFieldDrawingTest, ASecureFieldDrawsADotForEachCharacter) {
    field->setSecureTextEntry(true);
    field->setText("WWWW");
    auto picture = Renderer::render(*screen);
    // Dark columns in runs: each run is one dot, small and round where a letter is tall.
    int dots = 0;
    bool inDot = false;
    for (int x = static_cast<int>(kFieldFrame.minX()) + 2; x < kFieldFrame.maxX() - 2; ++x) {
        int top = 1000, bottom = -1;
        for (int y = static_cast<int>(kFieldFrame.minY()) + 2; y < kFieldFrame.maxY() - 2; ++y) {
            if (!dark(picture->pixelAt(x, y))) continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        bool inked = bottom >= 0;
        if (inked) {
            EXPECT_LT(bottom - top, 8) << "column " << x << " is no dot";
        }
        if (inked && !inDot) ++dots;
        inDot = inked;
    }
    EXPECT_EQ(dots, 4);
}

}  // namespace
}  // namespace ui
