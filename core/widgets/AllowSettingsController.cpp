// The screen of AllowSettings ("AllowSettingsController"): its three variants, their texts and
// looks, and its two buttons.
#include "AllowSettings.h"

#include <cmath>

#include "core/QZLocalizationSystem.h"
#include "core/Palette.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/system/PushService.h"
#include "platform/system/SettingsOpener.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"

namespace {

// Space kept on each side of the labels and buttons; their width is the screen width minus twice
// this, so a 390-point-wide screen gives 326 points.
constexpr double kPromptSideMargin = 32;
constexpr double kPictureSide = 96;
constexpr double kLabelLineSpacing = 4;
constexpr double kLabelGap = 16;

// Zero lines lets the label wrap to as many lines as its text needs, and the flexible width keeps
// both side margins when the root view changes width.
std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame, const ui::Font& font, const ui::Color& color) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setFont(font);
    label->setTextColor(color);
    label->setNumberOfLines(0);
    label->setAutoresizingMask(ui::Autoresizing::flexibleWidth);
    return label;
}

// The flexible top margin keeps each button at its distance from the bottom edge when the root
// view's height changes.
std::shared_ptr<ui::Button> makeButton(const ui::Rect& frame) {
    auto button = std::make_shared<ui::Button>(frame);
    button->setAutoresizingMask(ui::Autoresizing::flexibleWidth | ui::Autoresizing::flexibleTopMargin);
    return button;
}

}  // namespace

// Every frame is computed from the main screen's bounds; the label heights of 120 and 80 are only
// starting values, which fitLabelsToTexts replaces once viewDidLoad has set the texts.
void AllowSettings::loadView() {
    const ui::Rect bounds = ui::Screen::main().bounds();
    const double width = bounds.width() - 2 * kPromptSideMargin;
    auto root = std::make_shared<ui::View>(bounds);
    root->setBackgroundColor(Palette::darkSurface());

    // Centred across the screen, with its top at 18% of the screen height; on an 844-point-high
    // screen that is about 151.9 points down.
    auto picture = std::make_shared<ui::ImageView>(
        ui::Rect{(bounds.width() - kPictureSide) / 2, bounds.height() * 0.18, kPictureSide, kPictureSide});
    picture->setAutoresizingMask(ui::Autoresizing::flexibleLeftMargin | ui::Autoresizing::flexibleRightMargin);
    root->addSubview(picture);
    // Only a weak reference is kept here, so applyPushLookAndFeel and applyOwnLook check
    // imageView() before touching the picture.
    imageView_ = picture;

    topLabel_ = makeLabel({kPromptSideMargin, picture->frame().maxY() + 32, width, 120}, ui::Font::system(18, ui::FontWeight::semibold),
                          ui::Color::white());
    root->addSubview(topLabel_);
    bottomLabel_ = makeLabel({kPromptSideMargin, topLabel_->frame().maxY() + kLabelGap, width, 80}, ui::Font::system(15),
                             Palette::secondaryGrey());
    root->addSubview(bottomLabel_);

    // Both buttons hang from the bottom edge: this 50-point button ends 120 points above the
    // bottom, and the cancel button starts 110 above it, leaving a 10-point gap between them.
    skipButton_ = makeButton({kPromptSideMargin, bounds.height() - 170, width, 50});
    // The upper button carries the primary action (openSettings), whatever its name says.
    onAction(*skipButton_, ui::ControlEvent::touchUpInside, &AllowSettings::openSettings);
    root->addSubview(skipButton_);
    cancelButton_ = makeButton({kPromptSideMargin, bounds.height() - 110, width, 44});
    onAction(*cancelButton_, ui::ControlEvent::touchUpInside, &AllowSettings::close);
    root->addSubview(cancelButton_);
    setView(root);
}

// The flags must be set before the view loads. When both are set, the pre-prompt wins over the
// push Settings variant. fitLabelsToTexts runs last because the label heights depend on the texts
// chosen here.
void AllowSettings::viewDidLoad() {
    if (isPrePrompt_) {
        showPrePromptTexts();
        applyPushLookAndFeel();
    } else if (allowSettingsForPushNotifications_) {
        showPushSettingsTexts();
        applyPushLookAndFeel();
    } else {
        showCameraAndMicrophoneTexts();
        applyOwnLook();
    }
    fitLabelsToTexts();
}

// An explanation takes the lines it needs, however long its language makes it; the hint follows it.
void AllowSettings::fitLabelsToTexts() {
    ui::Rect top = topLabel_->frame();
    // A height of 0 asks for the height the text needs at the label's fixed width; rounding up to
    // a whole point keeps the last line from being clipped.
    top.size.height = std::ceil(topLabel_->sizeThatFits({top.width(), 0}).height);
    topLabel_->setFrame(top);
    ui::Rect bottom = bottomLabel_->frame();
    // The bottom label moves to follow the resized top label, so a long explanation pushes the
    // hint down rather than overlapping it.
    bottom.origin.y = top.maxY() + kLabelGap;
    bottom.size.height = std::ceil(bottomLabel_->sizeThatFits({bottom.width(), 0}).height);
    bottomLabel_->setFrame(bottom);
}

void AllowSettings::showPrePromptTexts() {
    skipButton_->setTitle(localized("allow.enableButton", "Turn on notifications"));
    cancelButton_->setTitle(localized("allow.notNowButton", "Not now"));
    // Only the pre-prompt's cancel button gets this identifier.
    cancelButton_->setAccessibilityIdentifier("qz_primer_not_now");
    // An empty description falls back to the default text here, whereas showPushSettingsTexts
    // shows whatever description is set, even an empty one.
    const bool hasDescription = descriptionString_ && !descriptionString_->empty();
    setLabelText(*topLabel_, hasDescription ? *descriptionString_
                                            : localized("allow.push_pre_descr",
                                                        "Turn on notifications to get instant motion and sound alerts "
                                                        "from your cameras, recording updates and voice messages."));
    // The pre-prompt has no hint; the bottom label keeps no text and is still resized by
    // fitLabelsToTexts, but it is not drawn.
    bottomLabel_->setHidden(true);
}

void AllowSettings::showPushSettingsTexts() {
    skipButton_->setTitle(localized("allow.settingsButton", "Settings"));
    cancelButton_->setTitle(localized("allow.cancelButton", "Cancel"));
    setLabelText(*topLabel_, descriptionString_ ? *descriptionString_
                                                : localized("allow.default_descr_push",
                                                            "To use this function please allow the app to send you "
                                                            "push notifications."));
    setLabelText(*bottomLabel_, localized("allow.default_attr25", "In the phone settings, find app Zorvik and enable "
                                                                  "access to the shown options."));
}

void AllowSettings::showCameraAndMicrophoneTexts() {
    skipButton_->setTitle(localized("allow.settingsButton", "Settings"));
    cancelButton_->setTitle(localized("allow.cancelButton", "Cancel"));
    setLabelText(*topLabel_, localized("allow.default_descr", "Please Allow the app to access the camera and "
                                                              "microphone to start transmission."));
    setLabelText(*bottomLabel_, localized("allow.default_attr25", "In the phone settings, find app Zorvik and enable "
                                                                  "access to the shown options."));
}

// Every label text goes through here, so all three variants share the same line spacing and
// centring.
void AllowSettings::setLabelText(ui::Label& label, const std::string& text) {
    ui::AttributedString attributed(text);
    attributed.paragraph().lineSpacing = kLabelLineSpacing;
    attributed.paragraph().alignment = ui::TextAlignment::center;
    label.setAttributedText(attributed);
}

// Template rendering lets the white tint colour the bell; when the image is missing, the view is
// left with no image.
void AllowSettings::applyPushLookAndFeel() {
    if (auto picture = imageView()) {
        auto bell = ui::Image::named("bell_icon");
        picture->setImage(bell ? bell->withRenderingMode(ui::ImageRenderingMode::alwaysTemplate) : nullptr);
        picture->setTintColor(ui::Color::white());
        picture->setContentMode(ui::ContentMode::scaleAspectFit);
    }
    skipButton_->setBackgroundColor(Palette::accentGreen());
    skipButton_->layer().setCornerRadius(Palette::kPrimaryButtonCornerRadius);
    skipButton_->setClipsToBounds(true);
    skipButton_->setTitleColor(ui::Color::white());
    skipButton_->titleLabel()->setFont(ui::Font::boldSystem(17));
    cancelButton_->setTitleColor(Palette::secondaryGrey());
}

void AllowSettings::applyOwnLook() {
    if (auto picture = imageView()) {
        picture->setImage(ui::Image::named("allow_camera_mic"));
        picture->setContentMode(ui::ContentMode::scaleAspectFit);
    }
    skipButton_->setBackgroundColor(ui::Color::white());
    skipButton_->layer().setCornerRadius(Palette::kPrimaryButtonCornerRadius);
    skipButton_->setTitleColor(Palette::darkSurface());
    skipButton_->titleLabel()->setFont(ui::Font::boldSystem(17));
    cancelButton_->setTitleColor(ui::Color::white());
}

// Outside the pre-prompt, the Settings page opens and the screen stays presented. In the
// pre-prompt, the outcome is copied into the dismissal block so it survives the screen closing,
// and the system request starts only after the sheet is gone.
void AllowSettings::openSettings() {
    if (!isPrePrompt_) {
        // The screen stays, so the person finds it on the way back from Settings.
        sys::SettingsOpener::shared().openApplicationSettings();
        return;
    }
    dismiss(true, [outcome = prePromptOutcome_] {
        sys::PushService::shared().promptForPushNotifications([outcome](bool accepted) {
            base::Log::log("User accepted notifications: " + std::to_string(accepted ? 1 : 0));
            // The answer is reposted to the main run loop, which is where the header promises that
            // outcome runs.
            if (outcome) base::RunLoop::main().post([outcome, accepted] { outcome(accepted); });
        });
    });
}

// Returning false when the screen is not presented leaves the gesture unhandled; otherwise it
// behaves exactly as the cancel button does.
bool AllowSettings::dismissAsCancelled() {
    if (!presentingViewController()) return false;
    close();
    return true;
}

void AllowSettings::close() {
    // Only the pre-prompt reports a "no"; the Settings variants close without any callback. The
    // "no" is delivered after the dismissal animation ends.
    auto outcome = isPrePrompt_ ? prePromptOutcome_ : nullptr;
    dismiss(true, [outcome] {
        if (outcome) outcome(false);
    });
}
