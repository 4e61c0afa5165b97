#pragma once
// The status line under the monitor's header title: the camera's network type and battery
// percent as text, the battery outline with its end cap and fill (red below 20 %), and the
// charging mark. It keeps the last known network type and battery level: a value that is not
// known (an empty network, a battery of 0 or less) never clears a known one.
//
// It owns its views and values; the screen places the title and the top panel around it. Main
// thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Geometry.h"

namespace ui {
class ImageView;
class Label;
class View;
}  // namespace ui

class WatchStatusLine {
public:
    // Builds the parts under the title and adds them to the top panel.
    void build(ui::View& topView, const ui::Rect& title);
    // Takes what is known of the two values; false when neither is known yet.
    bool take(const std::optional<std::string>& network, std::optional<double> battery);
    // Draws the text and the fill from the values.
    void draw();
    void setHidden(bool hidden);
    void setCharging(bool charging);
    // Places the parts under the title; returns the lowest edge they reach.
    double layout(const ui::Rect& title);
    // True only the first time: the line was shown.
    bool markShown();

    const std::shared_ptr<ui::Label>& text() const { return text_; }

private:
    std::shared_ptr<ui::Label> text_;
    std::shared_ptr<ui::View> outline_;
    std::shared_ptr<ui::View> endCap_;
    std::shared_ptr<ui::View> fill_;
    std::shared_ptr<ui::ImageView> charging_;
    std::string networkType_;
    std::optional<double> batteryLevel_;
    bool shown_ = false;
};
