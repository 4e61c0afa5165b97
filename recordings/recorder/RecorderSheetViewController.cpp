/*
 * Runs the recorder sheet's shared chrome: default tints chosen by bar style, a root view that is
 * blurred or plain, the bars model, and restoring the audio session category and idle timer saved
 * earlier. presentSheet wraps the sheet in a navigation controller, sets the bar flags and
 * presents it. appearFirstTime fades the blur in once per loaded view. closeHandingOver hides the
 * bars and fades out before it hands over or dismisses.
 */
#include "recordings/recorder/RecorderSheetViewController.h"

#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/VisualEffectView.h"

// ---- colours and bar style ----

ui::Color RecorderSheetViewController::effectiveNormalTint() const {
    // A tint that was set wins. Otherwise dark styles use white for normal items and blue for
    // highlighted ones, and the default style uses blue and red.
    if (normalTint_) return *normalTint_;
    return barStyle_ != PXBarStyle::defaultStyle ? ui::Color::white() : kDefaultBlue;
}

ui::Color RecorderSheetViewController::effectiveHighlightedTint() const {
    if (highlightedTint_) return *highlightedTint_;
    return barStyle_ != PXBarStyle::defaultStyle ? kDefaultBlue : kDefaultRed;
}

void RecorderSheetViewController::setNormalTintColor(std::optional<ui::Color> color) {
    normalTint_ = std::move(color);
    retintNormalItems();
}

void RecorderSheetViewController::setHighlightedTintColor(std::optional<ui::Color> color) {
    highlightedTint_ = std::move(color);
    retintHighlightedItems();
}

void RecorderSheetViewController::setBarStyle(PXBarStyle style) {
    barStyle_ = style;
    // Any style other than the default counts as dark; its bars get the black style and a white
    // tint.
    const bool dark = style != PXBarStyle::defaultStyle;
    // The bars are updated only once a navigation controller holds the sheet.
    if (navigationController()) {
        bars_->barStyle = dark ? PXBarStyle::black : PXBarStyle::defaultStyle;
        bars_->barTint = dark ? ui::Color::white() : effectiveNormalTint();
        bars_->changed();
    }
    restyle(dark);
    if (auto root = viewIfLoaded()) root->setTintColor(effectiveNormalTint());
    // Setting both tints again with their current values retints the items for the new style's
    // defaults.
    setHighlightedTintColor(highlightedTint_);
    setNormalTintColor(normalTint_);
}

// ---- root and bars ----

std::optional<ui::BlurStyle> RecorderSheetViewController::rootEffect() const {
    return visualEffectView_ ? visualEffectView_->effect() : std::nullopt;
}

void RecorderSheetViewController::loadView() {
    // Loading the view marks the first appearance as pending again, so a reloaded view fades in
    // anew.
    isFirstTime_ = true;
    // The effect view starts screen-sized with no effect; appearFirstTime adds the blur later.
    visualEffectView_ = std::make_shared<ui::VisualEffectView>(std::nullopt, ui::Screen::main().bounds());
    setView(visualEffectView_);
}

void RecorderSheetViewController::appearFirstTime() {
    if (!isFirstTime_) return;
    isFirstTime_ = false;
    const bool dark = barStyle_ != PXBarStyle::defaultStyle;
    // With blur, the effect animates in; otherwise a plain background for the style is set at
    // once.
    if (blurrEnabled_) {
        ui::animate(kBlurAnimation, [&] {
            visualEffectView_->setEffect(dark ? ui::BlurStyle::dark : ui::BlurStyle::extraLight);
        });
    } else {
        visualEffectView_->setBackgroundColor(dark ? ui::Color::darkGray() : ui::Color::white());
    }
}

void RecorderSheetViewController::addBarsView() {
    barsView_ = BarsView::create(visualEffectView_->bounds(), bars_);
    visualEffectView_->addSubview(barsView_);
}

void RecorderSheetViewController::setToolbarItems(PXBarItems items) {
    bars_->toolbarItems = std::move(items);
    bars_->changed();
}

// ---- audio session and idle timer ----

void RecorderSheetViewController::saveSessionCategory() {
    oldSessionCategory_ = media::AudioSession::shared().category();
}

void RecorderSheetViewController::noteIdleTimer() {
    wasIdleTimerDisabled_ = ui::Application::shared().isIdleTimerDisabled();
}

void RecorderSheetViewController::restoreIdleTimer() {
    ui::Application::shared().setIdleTimerDisabled(wasIdleTimerDisabled_);
}

void RecorderSheetViewController::restoreSessionAndIdleTimer() {
    // The category is restored only if one was saved, while the idle timer is always restored.
    if (oldSessionCategory_) media::AudioSession::shared().setCategory(*oldSessionCategory_, 0);
    restoreIdleTimer();
}

// ---- closing and presenting ----

void RecorderSheetViewController::closeHandingOver(const std::function<void()>& fade, std::function<bool()> handOver) {
    // end holds a shared pointer to the sheet through the animation; when handOver returns false,
    // the sheet dismisses itself with animation.
    auto end = [screen = shared_from_this(), handOver = std::move(handOver)] {
        if (!handOver()) screen->dismiss(true);
    };
    // Without blur nothing fades: end runs at once and fade is never called.
    if (!blurrEnabled_) {
        end();
        return;
    }
    // The bars are hidden first; fade then runs in a kBlurAnimation animation, and end follows
    // whether or not that animation finished.
    bars_->toolbarHidden = true;
    bars_->navigationBarHidden = true;
    bars_->changed();
    ui::animate(kBlurAnimation, fade, [end = std::move(end)](bool) { end(); });
}

void RecorderSheetViewController::presentSheet(ui::ViewController& presenter,
                                               const std::shared_ptr<RecorderSheetViewController>& sheet, bool blurred) {
    // The flag is only ever set here, never cleared.
    if (blurred) sheet->blurrEnabled_ = true;
    auto navigation = ui::NavigationController::withRoot(sheet);
    auto& bars = sheet->bars();
    bars.toolbarHidden = false;
    bars.translucent = true;
    if (blurred) {
        bars.transparentBackground = true;
        navigation->setModalPresentationStyle(ui::PresentationStyle::overCurrentContext);
        navigation->setModalTransitionStyle(ui::TransitionStyle::crossDissolve);
    }
    // Applying the current style again now that the navigation controller exists lets setBarStyle
    // update the bars.
    sheet->setBarStyle(sheet->barStyle());
    // Blurred sheets are presented without animation; the others animate.
    presenter.present(navigation, !blurred);
}
