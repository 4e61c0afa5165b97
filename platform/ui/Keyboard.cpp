/*
 * Builds keyboard notification userInfo as a frame_end object with x, y, width and height plus a
 * duration, and reads it back. show() and hide() each post their will and did pair on the default
 * center with no sender.
 */
#include "Keyboard.h"

#include <nlohmann/json.hpp>

#include "platform/base/NotificationCenter.h"
#include "platform/base/Values.h"

namespace ui {

nlohmann::json Keyboard::userInfo(const Rect& frameEnd, double duration) {
    return {{"frame_end", {{"x", frameEnd.x()}, {"y", frameEnd.y()}, {"width", frameEnd.width()},
                           {"height", frameEnd.height()}}},
            {"duration", duration}};
}

void Keyboard::show(const Rect& frameEnd, double duration) {
    auto& center = base::NotificationCenter::defaultCenter();
    // Both notifications carry the same frame and duration.
    center.post(kWillShow, nullptr, userInfo(frameEnd, duration));
    center.post(kDidShow, nullptr, userInfo(frameEnd, duration));
}

void Keyboard::hide(const Rect& frameEnd, double duration) {
    auto& center = base::NotificationCenter::defaultCenter();
    center.post(kWillHide, nullptr, userInfo(frameEnd, duration));
    center.post(kDidHide, nullptr, userInfo(frameEnd, duration));
}

Rect Keyboard::frameEnd(const nlohmann::json& userInfo) {
    const auto* frame = base::values::find(userInfo, "frame_end");
    // A missing frame gives an empty rect, and each missing key inside it reads as 0.
    if (!frame) return {};
    auto number = [frame](const char* key) {
        const auto* value = base::values::find(*frame, key);
        return value ? base::values::doubleValue(*value) : 0.0;
    };
    return {number("x"), number("y"), number("width"), number("height")};
}

double Keyboard::duration(const nlohmann::json& userInfo) {
    const auto* value = base::values::find(userInfo, "duration");
    // A missing duration reads as 0, not kDefaultDuration.
    return value ? base::values::doubleValue(*value) : 0.0;
}

}  // namespace ui
