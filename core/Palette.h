#pragma once
// The application's colours and corner radii: every screen and helper draws with these names
// rather than its own literals.
#include "platform/ui/Color.h"

namespace Palette {
// The dark plate under toasts, status badges and the camera-in-background plate (own opacity each).
inline ui::Color plate(double alpha) { return ui::Color::rgb255(36, 38, 51, alpha); }
inline const ui::Color kAlarmRed = ui::Color::rgb255(214, 69, 69);
inline const ui::Color kRestoredGreen = ui::Color::rgb255(16, 185, 129);
inline const ui::Color kOnlineGreen = ui::Color::rgb255(58, 201, 97);
inline const ui::Color kOfflineRed = ui::Color::rgb255(255, 79, 79);
inline const ui::Color kBackgroundOrange = ui::Color::rgb255(242, 169, 59);
inline const ui::Color kGradientTop = ui::Color::rgb255(47, 48, 72);
inline const ui::Color kGradientBottom = ui::Color::rgb255(24, 24, 36);
// A camera card still waiting for its cover, a shade lighter than the list under it.
inline const ui::Color kPlaceholderSurface = ui::Color::rgb255(52, 56, 74);

// Screens built in code: their background, accent and secondary text.
inline ui::Color darkSurface() { return plate(1); }
inline ui::Color accentGreen() { return kOnlineGreen; }
inline ui::Color secondaryGrey() { return ui::Color::rgb255(139, 147, 167); }
// Plain text buttons on the dark surface: the system blue lightened until it reads there.
inline ui::Color linkBlue() { return ui::Color::rgb255(100, 170, 255); }
// A title on the accent green: white reads poorly on it.
inline ui::Color onAccentInk() { return ui::Color::rgb(0.06, 0.11, 0.09); }
inline constexpr double kPrimaryButtonCornerRadius = 12;
inline constexpr double kCardCornerRadius = 20;
}  // namespace Palette
