#pragma once
// The on-screen keyboard's notifications. Nothing here draws a keyboard: tests (or a field that
// takes focus in a demo) post will-show and will-hide with the keyboard's final frame in window
// coordinates and the animation's duration, and screens read them back with frameEnd() and
// duration().
#include <nlohmann/json_fwd.hpp>

#include "Geometry.h"

namespace ui {

class Keyboard {
public:
    static constexpr const char* kWillShow = "ui.KeyboardWillShow";
    static constexpr const char* kDidShow = "ui.KeyboardDidShow";
    static constexpr const char* kWillHide = "ui.KeyboardWillHide";
    static constexpr const char* kDidHide = "ui.KeyboardDidHide";
    static constexpr double kDefaultDuration = 0.25;

    // Posts will-show, then did-show.
    static void show(const Rect& frameEnd, double duration = kDefaultDuration);
    // Posts will-hide, then did-hide.
    static void hide(const Rect& frameEnd, double duration = kDefaultDuration);

    static nlohmann::json userInfo(const Rect& frameEnd, double duration);
    static Rect frameEnd(const nlohmann::json& userInfo);
    static double duration(const nlohmann::json& userInfo);
};

}  // namespace ui
