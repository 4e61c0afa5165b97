#pragma once
// The ad pop-up's counter, shared by the home screen and the camera list: every appearance of
// either raises "toShowAd" by one, and when it reaches the server's click interval while the
// server allows the pop-up, it starts over at 0 and the ad screen is presented.
#include <memory>

namespace ui {
class ViewController;
}

namespace AdPopupCounter {

inline constexpr const char* kKey = "toShowAd";
inline constexpr const char* kAdScreenIdentifier = "AdController";

void countAppearance(const std::shared_ptr<ui::ViewController>& screen);

}  // namespace AdPopupCounter
