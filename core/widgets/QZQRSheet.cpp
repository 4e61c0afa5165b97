/*
 * Builds and runs the QR card. The present functions check their inputs and show the sheet over
 * the full screen. viewDidLoad dims the background, stacks the card's column from top to bottom
 * and starts the timer of the mode. Taps, the timer and Escape end either in a plain dismissal or,
 * in intro mode, in qzFlyAway, which animates the card into the target and then dismisses without
 * animation. flying_ and introTimer_ are the shared state that keep the flight from starting twice
 * and stop the timer once the person acts.
 */
#include "QZQRSheet.h"

#include <algorithm>

#include "core/Fonts.h"
#include "core/QZLocalizationSystem.h"
#include "core/Palette.h"
#include "core/widgets/QZQRKit.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/PopoverPresentationController.h"
#include "platform/ui/ShareSheet.h"

namespace {

constexpr double kScreenMargin = 24;
constexpr double kWidestCard = 340;
constexpr double kColumnInset = 24;
constexpr double kQRPanelCornerRadius = 16;
constexpr double kQRInset = 14;
constexpr double kCardBottomPadding = 12;

}  // namespace

void QZQRSheet::presentFrom(const std::shared_ptr<ui::ViewController>& presenter, const std::string& code) {
    if (code.empty()) return;
    auto sheet = std::make_shared<QZQRSheet>();
    sheet->setCode(code);
    presentSheet(presenter, sheet);
}

void QZQRSheet::presentIntroFrom(const std::shared_ptr<ui::ViewController>& presenter, const std::string& code,
                                 FlyTarget flyTarget) {
    if (code.empty()) return;
    auto sheet = std::make_shared<QZQRSheet>();
    sheet->setCode(code);
    sheet->setFlyTarget(std::move(flyTarget));
    presentSheet(presenter, sheet);
}

void QZQRSheet::presentSheet(const std::shared_ptr<ui::ViewController>& presenter, const std::shared_ptr<QZQRSheet>& sheet) {
    if (!presenter) return;
    // Over full screen keeps the presenter visible under the dimmed background; the cross-dissolve
    // fades the whole sheet in.
    sheet->setModalPresentationStyle(ui::PresentationStyle::overFullScreen);
    sheet->setModalTransitionStyle(ui::TransitionStyle::crossDissolve);
    presenter->present(sheet, true);
}

void QZQRSheet::viewDidLoad() {
    view()->setBackgroundColor(ui::Color::black(0.6));
    listenForBackgroundTaps();
    // The card is built before the timer is scheduled, so the flight the timer may start finds
    // cardView_ in place.
    buildCard();
    scheduleModeTimer();
}

void QZQRSheet::listenForBackgroundTaps() {
    auto tap = std::make_shared<ui::TapGestureRecognizer>(weakly(&QZQRSheet::closeTapped));
    view()->addGestureRecognizer(tap);
}

void QZQRSheet::buildCard() {
    const ui::Rect bounds = view()->bounds();
    // On a 390-point-wide view: min(390 - 48, 340) = 340, leaving a 292-point column. The card is
    // sized from the bounds the view has while it loads.
    const double cardWidth = std::min(bounds.width() - 2 * kScreenMargin, kWidestCard);
    columnWidth_ = cardWidth - 2 * kColumnInset;

    cardView_ = std::make_shared<ui::View>();
    cardView_->setBackgroundColor(Palette::darkSurface());
    cardView_->layer().setCornerRadius(Palette::kCardCornerRadius);
    // Taps on the card stay on the card instead of closing the sheet.
    cardView_->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>());

    // Each element starts a fixed gap below the previous one's bottom. With a 292 column the
    // bottoms run 316, 364, 412, 478 and 524, giving a 536-point card.
    double bottom = addQRPanel(kColumnInset);
    bottom = addCodeLabel(bottom + 16);
    bottom = addHintLabel(bottom + 8);
    bottom = addShareButton(bottom + 16);
    bottom = addCloseButton(bottom + 6);

    const double cardHeight = bottom + kCardBottomPadding;
    cardView_->setFrame({(bounds.width() - cardWidth) / 2, (bounds.height() - cardHeight) / 2, cardWidth, cardHeight});
    // The sheet takes the window's size after it has loaded; the card stays centred.
    cardView_->setAutoresizingMask(ui::Autoresizing::flexibleLeftMargin | ui::Autoresizing::flexibleRightMargin |
                                   ui::Autoresizing::flexibleTopMargin | ui::Autoresizing::flexibleBottomMargin);
    view()->addSubview(cardView_);
}

double QZQRSheet::placeInColumn(const std::shared_ptr<ui::View>& element, double top, double height) {
    element->setFrame({kColumnInset, top, columnWidth_, height});
    cardView_->addSubview(element);
    return top + height;
}

double QZQRSheet::addQRPanel(double top) {
    auto panel = std::make_shared<ui::View>();
    panel->setBackgroundColor(ui::Color::white());
    panel->layer().setCornerRadius(kQRPanelCornerRadius);
    // The QR is drawn at the exact point size of its view, 264 points in a 292 column, so no
    // further scaling blurs its modules; it encodes the connect link, not the bare code.
    const double qrSide = columnWidth_ - 2 * kQRInset;
    qrImageView_ = std::make_shared<ui::ImageView>(ui::Rect{kQRInset, kQRInset, qrSide, qrSide},
                                                   QZQRKit::qrImageFor(QZQRKit::connectURLForCode(code_), qrSide));
    panel->addSubview(qrImageView_);
    return placeInColumn(panel, top, columnWidth_);
}

double QZQRSheet::addCodeLabel(double top) {
    codeLabel_ = std::make_shared<ui::Label>();
    codeLabel_->setFont(qz_bold_font(26));
    codeLabel_->setTextColor(ui::Color::white());
    codeLabel_->setTextAlignment(ui::TextAlignment::center);
    codeLabel_->setText(code_);
    // The bold 26-point code's line is 31 points high: a lower label cuts it.
    return placeInColumn(codeLabel_, top, 32);
}

double QZQRSheet::addHintLabel(double top) {
    hintLabel_ = std::make_shared<ui::Label>();
    hintLabel_->setFont(qz_semibold_font(13));
    hintLabel_->setTextColor(Palette::secondaryGrey());
    hintLabel_->setTextAlignment(ui::TextAlignment::center);
    hintLabel_->setNumberOfLines(2);
    hintLabel_->setText(localized("qr.sheet_hint"));
    return placeInColumn(hintLabel_, top, 40);
}

double QZQRSheet::addShareButton(double top) {
    shareButton_ = std::make_shared<ui::Button>();
    shareButton_->setTitle(localized("qr.share"));
    shareButton_->setTitleColor(ui::Color::white());
    shareButton_->titleLabel()->setFont(qz_bold_font(17));
    shareButton_->setBackgroundColor(Palette::accentGreen());
    shareButton_->layer().setCornerRadius(Palette::kPrimaryButtonCornerRadius);
    onAction(*shareButton_, ui::ControlEvent::touchUpInside, &QZQRSheet::shareTapped);
    return placeInColumn(shareButton_, top, 50);
}

double QZQRSheet::addCloseButton(double top) {
    closeButton_ = std::make_shared<ui::Button>();
    closeButton_->setTitle(localized("qr.close"));
    closeButton_->setTitleColor(Palette::secondaryGrey());
    closeButton_->titleLabel()->setFont(qz_semibold_font(15));
    onAction(*closeButton_, ui::ControlEvent::touchUpInside, &QZQRSheet::closeTapped);
    return placeInColumn(closeButton_, top, 40);
}

void QZQRSheet::scheduleModeTimer() {
    // Both modes keep their timer in introTimer_, so stopModeTimer cancels whichever one is
    // running.
    if (isIntro()) {
        introTimer_ = scheduleTimer(kIntroFlightDelay, false, [](QZQRSheet& sheet) { sheet.qzFlyAway(); });
    } else {
        introTimer_ = scheduleTimer(kAutoDismissDelay, false, [](QZQRSheet& sheet) { sheet.qzAutoDismiss(); });
    }
}

void QZQRSheet::stopModeTimer() {
    base::Timer::cancel(introTimer_);
}

// Stopping here keeps the timer from acting on a sheet that is no longer shown.
void QZQRSheet::viewDidDisappear(bool animated) { stopModeTimer(); }

void QZQRSheet::shareTapped() {
    // Once the person shares, neither the flight nor the self-close may take the card away from
    // under the share sheet.
    stopModeTimer();
    // Only the code's text is shared, not the link or the image.
    auto share = std::make_shared<ui::ShareSheet>(std::vector<ui::ShareItem>{ui::ShareItem::text(code_)});
    // On a pad the share sheet is a popover and needs an anchor; a 1x1 rectangle at the sheet's
    // centre serves.
    if (ui::Device::current().userInterfaceIdiom() == ui::UserInterfaceIdiom::pad) {
        const ui::Rect bounds = view()->bounds();
        share->setModalPresentationStyle(ui::PresentationStyle::popover);
        share->popoverPresentationController().setSourceView(view());
        share->popoverPresentationController().setSourceRect({bounds.midX(), bounds.midY(), 1, 1});
    }
    present(share, true);
}

void QZQRSheet::closeTapped() {
    // In intro mode the first close starts the flight instead of a dismissal; a close that arrives
    // while the card is already flying dismisses at once.
    if (isIntro() && !flying_) {
        qzFlyAway();
        return;
    }
    dismiss(true);
}

bool QZQRSheet::dismissAsCancelled() {
    closeTapped();
    return true;
}

void QZQRSheet::qzAutoDismiss() { dismiss(true); }

void QZQRSheet::qzFlyAway() {
    // The guard makes a second call do nothing, whether it comes from the timer or from Close.
    if (flying_) return;
    flying_ = true;
    stopModeTimer();
    // The target is asked for only now. No block, or an empty rectangle, means a plain animated
    // dismissal.
    const ui::Rect target = flyTarget_ ? flyTarget_() : ui::Rect{};
    if (target.isEmpty() || !cardView_) {
        dismiss(true);
        return;
    }
    // nullptr converts from window coordinates into the sheet's view.
    flyCardInto(view()->convertRectFrom(target, nullptr));
}

void QZQRSheet::flyCardInto(const ui::Rect& targetInView) {
    // The card shrinks to the target's width, but never below 5 %: a 44-point target on a
    // 340-point card gives 0.129, and a 10-point one gives 0.05.
    const double scale = std::max(targetInView.width() / cardView_->bounds().width(), kSmallestFlightScale);
    auto sheetView = view();
    // Without this, taps during the flight would reach closeTapped again.
    sheetView->setUserInteractionEnabled(false);
    auto card = cardView_;
    ui::animate(
        kFlightDuration,
        [sheetView, card, targetInView, scale] {
            sheetView->setBackgroundColor(ui::Color::clear());
            card->setCenter(targetInView.center());
            card->setTransform(ui::AffineTransform::scale(scale, scale));
            card->setAlpha(kFlightEndAlpha);
        },
        weakly([](QZQRSheet& self, bool) { self.dismiss(false); }));
}
