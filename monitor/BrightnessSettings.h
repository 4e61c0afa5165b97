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
    const std::string& translationCode() const { return translationCode_; }
    void setTranslationCode(std::string value) { translationCode_ = std::move(value); }
    float sliderValue() const { return sliderValue_; }
    void setSliderValue(float value) { sliderValue_ = value; }

    // Controls.
    const std::shared_ptr<ui::Button>& backArrow() const { return backArrow_; }
    const std::shared_ptr<ui::Slider>& brightnessSlider() const { return brightnessSlider_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& defLabel() const { return defLabel_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Each value change restarts the wait before the send.
    void updateBrightness(ui::Control& sender);
    void qzSendBrightness();
    void showHUDWithText(const std::string& text);
    void backButton();

private:
    std::string translationCode_;
    float sliderValue_ = 0;
    std::shared_ptr<ui::Button> backArrow_;
    std::shared_ptr<ui::Slider> brightnessSlider_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Label> defLabel_;
    // The pending send, one at a time; it holds the screen until it has fired.
    std::shared_ptr<base::Timer> qzSendTimer_;
};
