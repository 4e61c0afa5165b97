#pragma once
// The monitor's screen for the camera phone's screen brightness. Moving the slider sends the new
// level to the service once the slider has rested for 0.4 s; the camera applies a tenth of the
// level as its brightness, so the slider runs from 0 to 10. A pending send outlives the screen:
// leaving right after a move still sends the last value.
#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

namespace base {
class Timer;
}
namespace ui {
class Button;
class Control;
class Label;
class Slider;
}  // namespace ui

class BrightnessSettings : public ui::ViewController {
public:
    static constexpr double kSendDelay = 0.4;
    static constexpr double kMinimumLevel = 0;
    static constexpr double kMaximumLevel = 10;
    static constexpr double kHudDuration = 2.0;

    // Inputs, set while WatchVC prepares the segue.
    std::string translationCode;
    float sliderValue = 0;

    std::shared_ptr<ui::Button> backArrow;
    std::shared_ptr<ui::Slider> brightnessSlider;
    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::Label> defLabel;
    // The pending send, one at a time; it holds the screen until it has fired.
    std::shared_ptr<base::Timer> qzSendTimer;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Each value change restarts the wait before the send.
    void updateBrightness(ui::Control& sender);
    void qzSendBrightness();
    void showHUDWithText(const std::string& text);
    void backButton();

private:
};
