#pragma once
// The application's two text faces. They ship with the application; where one is missing the
// system font of the same weight stands in. Colours are in core/Palette.h.
#include "platform/ui/text/Font.h"

// "MONT-SEMIBOLD" at the size, else the semibold system font.
ui::Font qz_semibold_font(double size);
// "MONT-BOLD" at the size, else the bold system font.
ui::Font qz_bold_font(double size);
