#pragma once
// What the account screens (sign-in, sign-up, password change, menu, languages) share: text
// lookup, the views they are built of, and the short text overlay that carries every message.
#include <memory>
#include <string>

#include "platform/ui/Geometry.h"

namespace ui {
class Button;
class Label;
class TextField;
class View;
}  // namespace ui

namespace AccountScreenKit {

// The margin of the account screens' fields and buttons from the screen's sides.
constexpr double kMargin = 24;

std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame, double fontSize);
std::shared_ptr<ui::TextField> makeField(const ui::Rect& frame, bool secure);
std::shared_ptr<ui::Button> makeButton(const ui::Rect& frame);
// A back or close control: the named image alone, white on the dark screens.
std::shared_ptr<ui::Button> makeImageButton(const ui::Rect& frame, const std::string& imageName);

// Sets the label's text in the largest size from `largest` down to `smallest` points at which it
// shows whole within the label's bounds on one line, else on two (words wrap, never cut).
void fitWhole(ui::Label& label, const std::string& text, double largest, double smallest);

// The 2 s text overlay over the screen's view.
void showText(const std::string& text, const std::shared_ptr<ui::View>& view);

// The makers' web pages ("terms.html", "policy.html") and the support mail address.
std::string webPage(const std::string& page);
std::string supportMailLink();

}  // namespace AccountScreenKit
