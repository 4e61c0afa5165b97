#pragma once
// What a person sees of a drawn screen, judged from the renderer's pixels. A control is visible
// when the screen drawn with it differs, inside its frame, from the screen drawn without it (so
// a control that draws nothing, draws in the colour behind it, or lies under another view fails);
// its text is readable when every label in it draws its whole text, not cut, not ellipsised and
// with a glyph for every character (no box for an unknown one).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ui/Color.h"

namespace ui {
class Image;
class Label;
class View;
}  // namespace ui

namespace screen_look {

// The tree `root` belongs to (its window, or its topmost view) drawn at two pixels per point.
std::shared_ptr<ui::Image> draw(const ui::View& root);

// Visible, and every label inside it shows its whole text.
testing::AssertionResult isSeenAndReadable(const ui::View& control);
testing::AssertionResult isVisible(const ui::View& control);
testing::AssertionResult textIsWhole(const ui::Label& label);
// Every label under `root` that a person could see (it and its ancestors shown) draws its whole text.
testing::AssertionResult everyTextIsWhole(const ui::View& root);

// The two views' frames on the screen share no area (neither lies under the other).
testing::AssertionResult areApart(const ui::View& first, const ui::View& second);

// Every enabled control a finger reaches in the tree of `root` is big enough to tap: a finger
// anywhere in the 44 x 44 points around its centre (on the screen) lands on it, unless another
// control lies at least as near there (the midpoint between neighbours).
testing::AssertionResult everyControlIsBigEnoughToTap(ui::View& root);

// A person's tap at the centre of the control, through the window's hit-testing: false when the
// touch lands on another view (the control is hidden, covered or has no size).
bool tapOn(const ui::View& control);

// Writes the drawn screen to $ZORVIK_SCREEN_PICTURES/<name>.png when that folder is set, for a
// developer to look at.
void keepPicture(const ui::View& root, const std::string& name);

// The contrast ratio of the label's text colour against the mean colour drawn behind it (1 to 21).
double contrastRatio(const ui::Label& label);
double contrastRatio(const ui::Color& first, const ui::Color& second);

}  // namespace screen_look
