// The brightness screen: a debounced send of the slider's level.
#include "monitor/BrightnessSettings.h"

#include <nlohmann/json.hpp>

#include "core/QZHUD.h"
#include "core/QZLocalizationSystem.h"
#include "core/ServerManager.h"
#include "core/QZPalette.h"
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

void BrightnessSettings::loadView() {
    const double width = ui::Screen::main().bounds().width() - 2 * SettingsScreenTop::kSideMargin;
    auto top = SettingsScreenTop::build([weak = std::weak_ptr(strongSelf(this))] {
        if (auto self = weak.lock()) self->backButton();
    });
    auto root = top.root;
    backArrow = top.backArrow;
    titleLabel = top.titleLabel;
    brightnessSlider = std::make_shared<ui::Slider>(ui::Rect{SettingsScreenTop::kSideMargin, 140, width, 34});
    brightnessSlider->setMinimumValue(kMinimumLevel);
    brightnessSlider->setMaximumValue(kMaximumLevel);
    defLabel = std::make_shared<ui::Label>(ui::Rect{SettingsScreenTop::kSideMargin, 190, width, 60});
    defLabel->setFont(ui::Font::system(14));
    defLabel->setTextColor(QZPalette::secondaryGrey());
    defLabel->setNumberOfLines(0);

    root->addSubview(brightnessSlider);
    root->addSubview(defLabel);
    setView(root);
}

void BrightnessSettings::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    onAction(*brightnessSlider, ui::ControlEvent::valueChanged, &BrightnessSettings::updateBrightness);
}

void BrightnessSettings::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    brightnessSlider->setValue(sliderValue);
    titleLabel->setText(localized("monitoring.brightness_title"));
    defLabel->setText(localized("monitoring.brightness_subtitle"));
}

void BrightnessSettings::updateBrightness(ui::Control&) {
    if (qzSendTimer) qzSendTimer->invalidate();
    // The timer holds the screen: a send still pending when the person leaves goes out.
    qzSendTimer = base::Timer::scheduled(kSendDelay, false, [self = strongSelf(this)](base::Timer&) {
        self->qzSendBrightness();
    });
}

void BrightnessSettings::qzSendBrightness() {
    qzSendTimer.reset();
    RemoteCommand::send("add_bright.php", translationCode, "bright", double(brightnessSlider->value()), "%f",
                        [self = strongSelf(this)] {
                            self->showHUDWithText(localized("monitoring.brightness_alert"));
                            ServerManager::sharedManager().sendPushInfoToServerWithStreamCode(self->translationCode);
                        });
}

void BrightnessSettings::showHUDWithText(const std::string& text) { QZHUD::showText(text, view(), kHudDuration); }

void BrightnessSettings::backButton() {
    if (auto navigation = navigationController()) navigation->popViewController(true);
}

