#pragma once
// The monitor's QR scanner: a full-screen screen built in code that shows the camera's picture
// with a viewfinder frame, reads QR codes anywhere in the picture through the capture session's
// metadata output, accepts the first text that carries a connect code, plays a short success
// animation and hands the code to its caller once it has closed. The entry point checks the
// camera permission first: a primer of its own before the system's request, an alert that leads
// to Settings when it was refused. Main thread; the session starts and stops on a queue of its own.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/CaptureMetadataOutput.h"
#include "platform/ui/ViewController.h"

namespace base {
class SerialQueue;
}
namespace media {
class CaptureSession;
class CaptureVideoPreview;
}  // namespace media
namespace ui {
class Button;
class Label;
}  // namespace ui

class QZQRScanController : public ui::ViewController, public media::CaptureMetadataOutputObjectsDelegate {
public:
    using CodeBlock = std::function<void(const std::string& code)>;

    static constexpr double kViewfinderSide = 250;
    static constexpr double kAboveCentre = 40;
    static constexpr double kDiscSide = 110;
    static constexpr double kOverlayFade = 0.18;
    static constexpr double kDiscSpring = 0.35;
    static constexpr double kDiscSpringDamping = 0.6;
    static constexpr double kDiscSpringVelocity = 0.8;
    static constexpr double kCheckDelay = 0.15;
    static constexpr double kCheckDuration = 0.3;
    static constexpr double kFinishDelay = 0.85;

    // Opens the scanner from the presenter once the camera may be used. onCode runs on the main
    // thread, at most once, after the scanner has been dismissed, with an upper-case connect code;
    // never when the person closes the scanner, refuses the camera or postpones the primer.
    static void presentFrom(const std::shared_ptr<ui::ViewController>& presenter, CodeBlock onCode);
    // The camera primer: Continue dismisses it and then runs the block; Later only dismisses it.
    static void presentPrimerFrom(const std::shared_ptr<ui::ViewController>& presenter,
                                  std::function<void()> onContinue);

    ~QZQRScanController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void didOutputMetadataObjects(media::CaptureMetadataOutput* output,
                                  const std::vector<media::MetadataMachineReadableCodeObject>& objects) override;
    void showSuccessAndFinish(const std::string& code);
    void cancelTapped();

    // Runs with the accepted code once the scanner has been dismissed.
    const CodeBlock& onCode() const { return onCode_; }
    void setOnCode(CodeBlock block) { onCode_ = std::move(block); }
    const std::shared_ptr<media::CaptureSession>& session() const { return session_; }
    bool handled() const { return handled_; }
    const std::shared_ptr<ui::View>& viewfinder() const { return viewfinder_; }
    const std::shared_ptr<ui::Label>& hintLabel() const { return hintLabel_; }
    const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }
    // The success overlay, once a code was accepted.
    const std::shared_ptr<ui::View>& successOverlay() const { return successOverlay_; }
    const std::shared_ptr<ui::View>& successDisc() const { return successDisc_; }

private:
    CodeBlock onCode_;
    std::shared_ptr<media::CaptureSession> session_;
    std::shared_ptr<media::CaptureVideoPreview> previewLayer_;
    // Where the picture shows; its frame follows the screen's bounds.
    std::shared_ptr<ui::View> previewView_;
    bool handled_ = false;
    std::shared_ptr<ui::View> viewfinder_;
    std::shared_ptr<ui::Label> hintLabel_;
    std::shared_ptr<ui::Button> closeButton_;
    std::shared_ptr<ui::View> successOverlay_;
    std::shared_ptr<ui::View> successDisc_;

    static void openScanner(const std::shared_ptr<ui::ViewController>& presenter, CodeBlock onCode);
    static void showCameraRefusedAlert(const std::shared_ptr<ui::ViewController>& presenter);
    void buildCapture();
    void buildChrome();

    std::shared_ptr<base::SerialQueue> sessionQueue_;
};
