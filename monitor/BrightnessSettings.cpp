// The brightness screen: a debounced send of the slider's level.
#include "monitor/BrightnessSettings.h"

#include <nlohmann/json.hpp>

#include "core/QZHUD.h"
#include "core/QZLocalizationSystem.h"
#include "core/ServerManager.h"
#include "core/Palette.h"
#include "monitor/RemoteCommand.h"
#include "monitor/SettingsScreenTop.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Slider.h"

namespace {
}

// The view is built in code: the content width is the screen width minus both side margins. The
// slider sits at y 140, 34 high, and the subtitle label at y 190, 60 high. The header's back arrow
// is wired to backButton through weakly.
void BrightnessSettings::loadView() {
    const double width = ui::Screen::main().bounds().width() - 2 * SettingsScreenTop::kSideMargin;
    auto top = SettingsScreenTop::build(weakly(&BrightnessSettings::backButton));
    auto root = top.root;
    backArrow_ = top.backArrow;
    titleLabel_ = top.titleLabel;
    brightnessSlider_ = std::make_shared<ui::Slider>(ui::Rect{SettingsScreenTop::kSideMargin, 140, width, 34});
    brightnessSlider_->setMinimumValue(kMinimumLevel);
    brightnessSlider_->setMaximumValue(kMaximumLevel);
    defLabel_ = std::make_shared<ui::Label>(ui::Rect{SettingsScreenTop::kSideMargin, 190, width, 60});
    defLabel_->setFont(ui::Font::system(14));
    defLabel_->setTextColor(Palette::secondaryGrey());
    // Zero lines lets the subtitle wrap inside its 60-point height.
    defLabel_->setNumberOfLines(0);

    root->addSubview(brightnessSlider_);
    root->addSubview(defLabel_);
    setView(root);
}

void BrightnessSettings::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // This runs after loadView, so the slider exists here; every value change goes to
    // updateBrightness.
    onAction(*brightnessSlider_, ui::ControlEvent::valueChanged, &BrightnessSettings::updateBrightness);
}

void BrightnessSettings::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The slider is set from sliderValue_ each time the screen appears, so the value handed in
    // before showing is the one seen. The texts are set here too.
    brightnessSlider_->setValue(sliderValue_);
    titleLabel_->setText(localized("monitoring.brightness_title"));
    defLabel_->setText(localized("monitoring.brightness_subtitle"));
}

void BrightnessSettings::updateBrightness(ui::Control&) {
    // Cancelling the pending timer means only a rest of kSendDelay sends. For moves at 0.0, 0.2
    // and 0.5 s, a single send goes out at 0.9 s.
    if (qzSendTimer_) qzSendTimer_->invalidate();
    // The timer holds the screen: a send still pending when the person leaves goes out.
    qzSendTimer_ = base::Timer::scheduled(kSendDelay, false, [self = strongSelf(this)](base::Timer&) {
        self->qzSendBrightness();
    });
}

void BrightnessSettings::qzSendBrightness() {
    // Dropping the fired timer lets the next move start a fresh one.
    qzSendTimer_.reset();
    // The slider is read when the send happens, not when it moved, so the level sent is the last
    // one shown. Only on success does the callback show the alert and push info for the stream
    // code.
    RemoteCommand::send("add_bright.php", translationCode_, "bright", double(brightnessSlider_->value()), "%f",
                        [self = strongSelf(this)] {
                            self->showHUDWithText(localized("monitoring.brightness_alert"));
                            ServerManager::sharedManager().sendPushInfoToServerWithStreamCode(self->translationCode_);
                        });
}

void BrightnessSettings::showHUDWithText(const std::string& text) { QZHUD::showText(text, view(), kHudDuration); }

void BrightnessSettings::backButton() {
    // The screen leaves only when it sits in a navigation controller; otherwise nothing happens.
    if (auto navigation = navigationController()) navigation->popViewController(true);
}

