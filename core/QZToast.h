#pragma once
// A short message over a screen: a rounded dark plate with up to four lines of white text, near
// the top of the view, that fades in, stays for a while, fades out and removes itself. Toasts
// take no touches and do not replace each other. Main thread only.
#include <memory>
#include <string>

namespace ui {
class View;
}

class QZToast {
public:
    static constexpr double kDefaultDuration = 1.8;
    static constexpr double kFadeInDuration = 0.2;
    static constexpr double kFadeOutDuration = 0.3;
    // Above the screen's own views.
    static constexpr double kZPosition = 9000;

    // Nothing when the view is missing or the text is empty.
    static void show(const std::string& text, const std::shared_ptr<ui::View>& view,
                     double duration = kDefaultDuration);
};
