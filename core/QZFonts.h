#pragma once
// The application's two text faces and the colours that the shared interface helpers (overlay,
// toast, offline banner, camera status plates, background) draw with. The faces ship with the
// application; where one is missing the system font of the same weight stands in.
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

// "MONT-SEMIBOLD" at the size, else the semibold system font.
ui::Font qz_semibold_font(double size);
// "MONT-BOLD" at the size, else the bold system font.
ui::Font qz_bold_font(double size);

namespace QZPalette {
// The dark plate under toasts, status badges and the camera-in-background plate (own opacity each).
inline ui::Color plate(double alpha) { return ui::Color::rgb255(36, 38, 51, alpha); }
inline const ui::Color kAlarmRed = ui::Color::rgb255(214, 69, 69);
inline const ui::Color kRestoredGreen = ui::Color::rgb255(16, 185, 129);
inline const ui::Color kOnlineGreen = ui::Color::rgb255(58, 201, 97);
inline const ui::Color kOfflineRed = ui::Color::rgb255(255, 79, 79);
inline const ui::Color kBackgroundOrange = ui::Color::rgb255(242, 169, 59);
inline const ui::Color kGradientTop = ui::Color::rgb255(47, 48, 72);
inline const ui::Color kGradientBottom = ui::Color::rgb255(24, 24, 36);
}  // namespace QZPalette
