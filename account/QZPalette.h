#pragma once
// The colours and corner radii of the screens built in code (cards, primers, pre-prompts); the
// interface helpers' own colours are beside the fonts in core/QZFonts.h.
#include "platform/ui/Color.h"

namespace QZPalette {
inline ui::Color darkSurface() { return ui::Color::rgb255(36, 38, 51); }
inline ui::Color accentGreen() { return ui::Color::rgb255(58, 201, 97); }
inline ui::Color secondaryGrey() { return ui::Color::rgb255(139, 147, 167); }
inline constexpr double kPrimaryButtonCornerRadius = 12;
inline constexpr double kCardCornerRadius = 20;
}  // namespace QZPalette
