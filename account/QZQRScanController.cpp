/*
 * Presents and runs the QR scanner. presentFrom branches on camera permission: undetermined shows
 * a primer card whose Continue asks for access, authorized opens the scanner at once, and denied
 * or restricted shows an alert leading to the application's settings. The scanner feeds the first
 * wide-angle camera into a capture session with a QR output whose detections arrive on the main
 * queue, and starts and stops the session on its own serial queue as the screen appears and
 * disappears. The first scanned string QZQRKit accepts plays a success animation, then the scanner
 * dismisses and passes the code to onCode_.
 */
#include "account/QZQRScanController.h"

#include <algorithm>

#include "core/Fonts.h"
#include "core/QZLocalizationSystem.h"
#include "core/QZUXBlockTarget.h"
#include "core/Palette.h"
#include "core/widgets/QZQRKit.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureDeviceInput.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/CaptureVideoPreview.h"
#include "platform/system/CameraPermission.h"
#include "platform/system/FeedbackGenerator.h"
#include "platform/system/SettingsOpener.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Path.h"
#include "platform/ui/ShapeLayer.h"

namespace {

std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame, const std::string& text, const ui::Font& font,
                                     const ui::Color& color, int lines) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setText(text);
    label->setFont(font);
    label->setTextColor(color);
    label->setTextAlignment(ui::TextAlignment::center);
    label->setNumberOfLines(lines);
    return label;
}

// The square frames above the centre: the viewfinder_ and the success disc.
ui::Rect aboveCentre(const ui::Rect& bounds, double side) {
    // x centres the square and its centre sits kAboveCentre above the view's middle: in a 390 ×
    // 844 view with a side of 100, x = 145 and y = 422 − kAboveCentre − 50.
    return {(bounds.size.width - side) / 2, bounds.size.height / 2 - QZQRScanController::kAboveCentre - side / 2, side,
            side};
}

}  // namespace

QZQRScanController::~QZQRScanController() {
    // session_ and sessionQueue_ exist only once viewDidLoad has built the capture, so a scanner
    // destroyed before that stops nothing.
    if (session_ && session_->isRunning() && sessionQueue_) {
        // The block holds its own share of the session, which lives on past the controller until
        // the queue stops it.
        sessionQueue_->async([session = session_] { session->stopRunning(); });
    }
}

// ---- the entry point ----

void QZQRScanController::presentFrom(const std::shared_ptr<ui::ViewController>& presenter, CodeBlock onCode) {
    auto& permission = sys::CameraPermission::shared();
    switch (permission.authorizationStatus()) {
    case sys::CameraAuthorizationStatus::notDetermined:
        // Held by hand: the presenting screen is not this call's owner (nothing here is yet).
        presentPrimerFrom(presenter, [weak = std::weak_ptr<ui::ViewController>(presenter), onCode] {
            sys::CameraPermission::shared().requestAccess([weak, onCode](bool granted) {
                // The answer is moved to the main run loop before any screen is presented.
                base::RunLoop::main().post([weak, onCode, granted] {
                    auto presenter = weak.lock();
                    // A refusal opens nothing.
                    if (granted && presenter) openScanner(presenter, onCode);
                });
            });
        });
        return;
    case sys::CameraAuthorizationStatus::authorized:
        openScanner(presenter, std::move(onCode));
        return;
    case sys::CameraAuthorizationStatus::denied:
    case sys::CameraAuthorizationStatus::restricted:
        showCameraRefusedAlert(presenter);
        return;
    }
}

void QZQRScanController::openScanner(const std::shared_ptr<ui::ViewController>& presenter, CodeBlock onCode) {
    // Each call makes a fresh scanner, and onCode is set before it is presented so it is in place
    // before any detection.
    auto scanner = std::make_shared<QZQRScanController>();
    scanner->setOnCode(std::move(onCode));
    scanner->setModalPresentationStyle(ui::PresentationStyle::overFullScreen);
    presenter->present(scanner, true);
}

void QZQRScanController::showCameraRefusedAlert(const std::shared_ptr<ui::ViewController>& presenter) {
    auto alert = ui::AlertController::make(localized("qr.scan_button"), localized("perm.cammic.text"));
    alert->addAction(ui::AlertAction::make(localized("perm.settings"), ui::AlertActionStyle::standard,
                                           [](ui::AlertAction&) { sys::SettingsOpener::shared().openApplicationSettings(); }));
    alert->addAction(ui::AlertAction::make(localized("qr.close"), ui::AlertActionStyle::cancel));
    presenter->present(alert, true);
}

void QZQRScanController::presentPrimerFrom(const std::shared_ptr<ui::ViewController>& presenter,
                                           std::function<void()> onContinue) {
    auto primer = std::make_shared<ui::ViewController>();
    primer->setModalPresentationStyle(ui::PresentationStyle::overFullScreen);
    primer->setModalTransitionStyle(ui::TransitionStyle::crossDissolve);
    auto root = primer->view();
    root->setFrame(presenter->view()->bounds());
    root->setBackgroundColor(ui::Color::black().withAlpha(0.55));
    const ui::Size size = root->bounds().size;

    // The card is the width less 24 points a side, at most 330, and its column 24 points narrower
    // a side: a 390-wide screen gives 330 and 282, a 320-wide one 272 and 224.
    const double cardWidth = std::min(size.width - 48, 330.0);
    const double column = cardWidth - 48;
    auto card = std::make_shared<ui::View>(ui::Rect{0, 0, cardWidth, 0});
    card->setBackgroundColor(Palette::darkSurface());
    card->layer().setCornerRadius(Palette::kCardCornerRadius);
    // top stacks the rows down the card: 24 for the title, then 60 for the text, 150 for Continue,
    // 202 for Later, ending at 240.
    double top = 24;
    card->addSubview(makeLabel({24, top, column, 26}, localized("qr.scan_button"), qz_bold_font(19), ui::Color::white(), 1));
    top += 26 + 10;
    card->addSubview(makeLabel({24, top, column, 76}, localized("qr.perm_text"), qz_semibold_font(14),
                               Palette::secondaryGrey(), 4));
    top += 76 + 14;
    auto continueButton = std::make_shared<ui::Button>(ui::Rect{24, top, column, 48});
    continueButton->setTitle(localized("perm.continue"));
    continueButton->titleLabel()->setFont(qz_bold_font(16));
    continueButton->setTitleColor(ui::Color::white());
    continueButton->setBackgroundColor(Palette::accentGreen());
    continueButton->layer().setCornerRadius(Palette::kPrimaryButtonCornerRadius);
    top += 48 + 4;
    auto laterButton = std::make_shared<ui::Button>(ui::Rect{24, top, column, 38});
    laterButton->setTitle(localized("perm.later"));
    laterButton->titleLabel()->setFont(qz_semibold_font(14));
    laterButton->setTitleColor(Palette::secondaryGrey());
    top += 38;
    card->addSubview(continueButton);
    card->addSubview(laterButton);
    // The card is 10 points taller than its rows, 250 in all, and centred: on a 390 × 844 screen
    // it sits at x 30, y 297.
    card->setFrame({(size.width - cardWidth) / 2, (size.height - (top + 10)) / 2, cardWidth, top + 10});
    root->addSubview(card);

    // Held by hand: the buttons are the primer's own, and a strong hold would keep it alive.
    std::weak_ptr<ui::ViewController> weakPrimer = primer;
    // Continue hands onContinue to the dismissal, so the camera request follows the primer's
    // leaving.
    QZUXBlockTarget::targetWithBlock([weakPrimer, onContinue] {
        if (auto shown = weakPrimer.lock()) shown->dismiss(true, onContinue);
    }, *primer)->addTo(*continueButton);
    QZUXBlockTarget::targetWithBlock([weakPrimer] {
        // Later only dismisses; no request is made, so the status stays undetermined and the next
        // presentFrom shows the primer again.
        if (auto shown = weakPrimer.lock()) shown->dismiss(true);
    }, *primer)->addTo(*laterButton);
    presenter->present(primer, true);
}

// ---- the scanner screen ----

void QZQRScanController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 390, 844});
    root->setBackgroundColor(ui::Color::black());
    setView(root);
}

void QZQRScanController::viewDidLoad() {
    // The capture comes first so the preview view lies beneath the viewfinder, hint and close
    // button added after it.
    buildCapture();
    buildChrome();
}

// Without a camera or its input the scanner shows a black picture and never detects.
void QZQRScanController::buildCapture() {
    session_ = media::CaptureSession::create();
    // Starts and stops all go through this one serial queue, so they run in the order asked.
    sessionQueue_ = base::SerialQueue::create("QZQRScanController.session");
    const auto cameras = media::CaptureDevice::builtInWideAngleCameras();
    if (!cameras.empty()) {
        // Only the first wide-angle camera is tried; an input that cannot be made or added is left
        // out.
        if (auto input = media::CaptureDeviceInput::create(cameras.front()); input && session_->canAddInput(input)) {
            session_->addInput(input);
        }
    }
    auto output = media::CaptureMetadataOutput::create();
    if (session_->canAddOutput(output)) {
        session_->addOutput(output);
        // Detections arrive on the main queue, so the handler can touch views and handled_
        // directly.
        output->setMetadataObjectsDelegate(weakSelf(this), base::Queue::main());
        const auto offered = output->availableMetadataObjectTypes();
        // The output is narrowed to QR codes only when it offers that type; otherwise its types
        // are left as they were.
        if (std::find(offered.begin(), offered.end(), media::kMetadataObjectTypeQRCode) != offered.end()) {
            output->setMetadataObjectTypes({media::kMetadataObjectTypeQRCode});
        }
    }
    previewLayer_ = media::CaptureVideoPreview::create(session_);
    session_->attachPreview(previewLayer_);
    previewView_ = std::make_shared<ui::View>(view()->bounds());
    previewView_->setContentMode(ui::ContentMode::scaleAspectFill);
    view()->addSubview(previewView_);
}

void QZQRScanController::buildChrome() {
    const ui::Rect bounds = view()->bounds();
    viewfinder_ = std::make_shared<ui::View>(aboveCentre(bounds, kViewfinderSide));
    viewfinder_->setBackgroundColor(ui::Color::clear());
    viewfinder_->layer().setBorderColor(Palette::accentGreen());
    viewfinder_->layer().setBorderWidth(3);
    viewfinder_->layer().setCornerRadius(18);
    view()->addSubview(viewfinder_);

    // The hint sits 34 points below the safe-area top, counted as at least 20: an inset of 47 puts
    // it at 81, none at 54.
    const double hintTop = std::max(view()->safeAreaInsets().top, 20.0) + 34;
    hintLabel_ = makeLabel({24, hintTop, bounds.size.width - 48, 60}, localized("qr.scan_hint"), qz_semibold_font(15),
                          ui::Color::white(), 3);
    view()->addSubview(hintLabel_);

    // The close button keeps 40 points each side and its top 110 above the bottom: in 390 × 844 it
    // is 310 wide at y 734.
    closeButton_ = std::make_shared<ui::Button>(ui::Rect{40, bounds.size.height - 110, bounds.size.width - 80, 50});
    closeButton_->setBackgroundColor(ui::Color::white().withAlpha(0.14));
    closeButton_->layer().setCornerRadius(12);
    closeButton_->setTitle(localized("qr.close"));
    closeButton_->titleLabel()->setFont(qz_semibold_font(16));
    closeButton_->setTitleColor(ui::Color::white());
    onAction(*closeButton_, ui::ControlEvent::touchUpInside, &QZQRScanController::cancelTapped);
    view()->addSubview(closeButton_);
}

void QZQRScanController::viewDidLayoutSubviews() {
    // Only the preview follows later size changes; the chrome keeps the frames it was built with.
    if (previewView_) previewView_->setFrame(view()->bounds());
}

void QZQRScanController::viewWillAppear(bool animated) {
    // The running check is made on the queue itself, so a repeated appearance does not start the
    // session twice.
    sessionQueue_->async([session = session_] {
        if (!session->isRunning()) session->startRunning();
    });
}

void QZQRScanController::viewDidDisappear(bool animated) {
    sessionQueue_->async([session = session_] {
        if (session->isRunning()) session->stopRunning();
    });
}

void QZQRScanController::cancelTapped() { dismiss(true); }

// ---- a detection ----

void QZQRScanController::didOutputMetadataObjects(media::CaptureMetadataOutput*,
                                                  const std::vector<media::MetadataMachineReadableCodeObject>& objects) {
    // handled_ is never reset, so one scanner delivers at most one code and later frames are
    // dropped.
    if (handled_) return;
    for (const auto& object : objects) {
        const auto code = QZQRKit::codeFromScannedString(object.stringValue);
        // Strings QZQRKit rejects are skipped and scanning goes on.
        if (!code) continue;
        handled_ = true;
        sys::NotificationFeedbackGenerator().notificationOccurred(sys::NotificationFeedbackType::success);
        showSuccessAndFinish(*code);
        return;
    }
}

// The success plays in steps: the overlay fades in over kOverlayFade, the disc springs from 40% to
// full size, the check is stroked after kCheckDelay, and after kFinishDelay the scanner dismisses.
void QZQRScanController::showSuccessAndFinish(const std::string& code) {
    const ui::Rect bounds = view()->bounds();
    successOverlay_ = std::make_shared<ui::View>(bounds);
    successOverlay_->setBackgroundColor(ui::Color::black().withAlpha(0.45));
    successOverlay_->setAlpha(0);
    view()->addSubview(successOverlay_);
    ui::animate(kOverlayFade, [overlay = successOverlay_] { overlay->setAlpha(1); });

    successDisc_ = std::make_shared<ui::View>(aboveCentre(bounds, kDiscSide));
    successDisc_->setBackgroundColor(Palette::accentGreen());
    successDisc_->layer().setCornerRadius(kDiscSide / 2);
    successDisc_->setTransform(ui::AffineTransform::scale(0.4, 0.4));
    successOverlay_->addSubview(successDisc_);
    ui::animateWithSpring(kDiscSpring, 0, {.damping = kDiscSpringDamping, .initialVelocity = kDiscSpringVelocity},
                          [disc = successDisc_] { disc->setTransform(ui::AffineTransform::identity()); });

    auto check = std::make_shared<ui::ShapeLayer>();
    check->setFrame({0, 0, kDiscSide, kDiscSide});
    check->setPath(ui::Path().moveTo({30.8, 58.3}).lineTo({49.5, 77}).lineTo({81.4, 37.4}));
    check->setStrokeColor(ui::Color::white());
    check->setFillColor(ui::Color::clear());
    check->setLineWidth(7);
    check->setLineCap(ui::LineCap::round);
    check->setLineJoin(ui::LineJoin::round);
    successDisc_->layer().addSublayer(check);
    base::RunLoop::main().postAfter(kCheckDelay, [check] {
        // The stroke grows from nothing to whole, and the animation is kept on the layer once
        // finished so the check stays drawn.
        check->addAnimation({.keyPath = "strokeEnd", .fromValue = 0, .toValue = 1, .duration = kCheckDuration,
                             .removedOnCompletion = false},
                            "draw");
    });

    afterDelay(kFinishDelay, [code](QZQRScanController& self) {
        self.dismiss(true, self.weakly([code](QZQRScanController& scanner) {
            // onCode_ runs from the dismissal's completion, so the receiver gets the code once the
            // scanner has left, and not at all if none was set.
            if (scanner.onCode_) scanner.onCode_(code);
        }));
    });
}
