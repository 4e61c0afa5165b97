#pragma once
// The QR card: a sheet over the whole screen that shows a phone's connect code as a QR code of
// its connect link and as text, with Share and Close. The camera screen shows it in two ways.
// Plain mode (presentFrom) stays until closed, or closes itself after 120 s. Intro mode
// (presentIntroFrom) flies the card into a target rectangle 3.5 s after it was built, or at once
// on Close, shrinking and fading on the way, and then goes away; the target comes from a block
// so that it is asked only at the moment of the flight. Sharing stops either timer: the card then
// stays until closed. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Geometry.h"
#include "platform/ui/ViewController.h"

namespace base {
class Timer;
}
namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

class QZQRSheet : public ui::ViewController {
public:
    // Returns where the card flies to, in window coordinates; empty when there is nowhere to go.
    using FlyTarget = std::function<ui::Rect()>;

    static constexpr double kAutoDismissDelay = 120;
    static constexpr double kIntroFlightDelay = 3.5;
    static constexpr double kFlightDuration = 0.55;
    static constexpr double kSmallestFlightScale = 0.05;
    static constexpr double kFlightEndAlpha = 0.3;

    // Present the card from `presenter`; nothing happens for an empty code.
    static void presentFrom(const std::shared_ptr<ui::ViewController>& presenter, const std::string& code);
    static void presentIntroFrom(const std::shared_ptr<ui::ViewController>& presenter, const std::string& code,
                                 FlyTarget flyTarget);

    const std::string& code() const { return code_; }
    void setCode(std::string code) { code_ = std::move(code); }
    // Set (intro mode) or not (plain mode) before the view loads.
    void setFlyTarget(FlyTarget flyTarget) { flyTarget_ = std::move(flyTarget); }
    bool isIntro() const { return static_cast<bool>(flyTarget_); }

    const std::shared_ptr<ui::View>& cardView() const { return cardView_; }
    // The timer of the mode (the flight or the self-close); null once stopped or fired.
    const std::shared_ptr<base::Timer>& introTimer() const { return introTimer_; }
    bool isFlying() const { return flying_; }

    const std::shared_ptr<ui::ImageView>& qrImageView() const { return qrImageView_; }
    const std::shared_ptr<ui::Label>& codeLabel() const { return codeLabel_; }
    const std::shared_ptr<ui::Label>& hintLabel() const { return hintLabel_; }
    const std::shared_ptr<ui::Button>& shareButton() const { return shareButton_; }
    const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;

    void shareTapped();
    // Close, or a tap on the dimmed background.
    void closeTapped();
    // Escape closes the card as Close does.
    bool dismissAsCancelled() override;
    void qzAutoDismiss();
    void qzFlyAway();

private:
    static void presentSheet(const std::shared_ptr<ui::ViewController>& presenter, const std::shared_ptr<QZQRSheet>& sheet);
    void listenForBackgroundTaps();
    void buildCard();
    // Each adds one element to the card's column with its top edge at `top`; returns its bottom.
    double placeInColumn(const std::shared_ptr<ui::View>& element, double top, double height);
    double addQRPanel(double top);
    double addCodeLabel(double top);
    double addHintLabel(double top);
    double addShareButton(double top);
    double addCloseButton(double top);
    void scheduleModeTimer();
    void stopModeTimer();
    void flyCardInto(const ui::Rect& targetInView);

    std::string code_;
    FlyTarget flyTarget_;
    std::shared_ptr<ui::View> cardView_;
    std::shared_ptr<base::Timer> introTimer_;
    bool flying_ = false;
    double columnWidth_ = 0;

    std::shared_ptr<ui::ImageView> qrImageView_;
    std::shared_ptr<ui::Label> codeLabel_;
    std::shared_ptr<ui::Label> hintLabel_;
    std::shared_ptr<ui::Button> shareButton_;
    std::shared_ptr<ui::Button> closeButton_;
};
