/*
 * Stands in for the system's picture in picture. One process-wide record decides for every
 * controller whether it is supported and possible and how a start request is answered. Start and
 * stop are not answered at once: the answer is handed to onNextTurn and then reported to the
 * weakly held delegate. personRequestsReturn and personCloses act as the window's buttons.
 * finishStop is the one place active_ is cleared and didStop is sent.
 */
#include "platform/ui/PictureInPictureController.h"

namespace ui {

namespace {

// These defaults are what resetForTesting restores: supported, possible, and starts answered with
// error code 0.
struct SystemSide {
    bool supported = true;
    bool possible = true;
    PictureInPictureController::StartAnswer answer = PictureInPictureController::StartAnswer::starts;
    long errorCode = 0;
};

// A function-local static, created on first use, so every controller and every static setter share
// this one record.
SystemSide& systemSide() {
    static SystemSide side;
    return side;
}

}  // namespace

bool PictureInPictureController::isPictureInPictureSupported() { return systemSide().supported; }

std::shared_ptr<PictureInPictureController> PictureInPictureController::withPlayerLayer(std::shared_ptr<Layer> layer) {
    return std::shared_ptr<PictureInPictureController>(new PictureInPictureController(std::move(layer), {}));
}

std::shared_ptr<PictureInPictureController> PictureInPictureController::withSampleBufferLayer(
    std::shared_ptr<Layer> layer, std::weak_ptr<PictureInPictureSampleBufferPlaybackDelegate> playbackDelegate) {
    return std::shared_ptr<PictureInPictureController>(
        new PictureInPictureController(std::move(layer), std::move(playbackDelegate)));
}

PictureInPictureController::PictureInPictureController(
    std::shared_ptr<Layer> layer, std::weak_ptr<PictureInPictureSampleBufferPlaybackDelegate> playbackDelegate)
    : layer_(std::move(layer)), playbackDelegate_(std::move(playbackDelegate)) {}

bool PictureInPictureController::isPictureInPicturePossible() const {
    return systemSide().supported && systemSide().possible && layer_ != nullptr;
}

void PictureInPictureController::startPictureInPicture() {
    // Counted before any check, so refused and repeated requests are counted too.
    ++startRequests_;
    if (active_ || !isPictureInPicturePossible()) return;
    // The answer is copied now, so a setStartAnswer made before the answer runs does not change
    // it.
    const auto answer = systemSide().answer;
    const long errorCode = systemSide().errorCode;
    // A silent answer reports nothing and leaves the controller inactive.
    if (answer == StartAnswer::silent) return;
    onNextTurn([answer, errorCode](PictureInPictureController& self) {
        // The delegate is looked up when the answer runs, so one set after the request still hears
        // it.
        auto delegate = self.delegate_.lock();
        if (answer == StartAnswer::fails) {
            if (delegate) delegate->failedToStart(self, errorCode);
            return;
        }
        self.active_ = true;
        if (delegate) delegate->willStart(self);
    });
}

void PictureInPictureController::stopPictureInPicture() {
    if (!active_) return;
    onNextTurn(&PictureInPictureController::finishStop);
}

void PictureInPictureController::personRequestsReturn() {
    if (!active_) return;
    auto delegate = delegate_.lock();
    if (!delegate) {
        finishStop();
        return;
    }
    // active_ stays true until the delegate calls the completion; with no delegate the window
    // stops at once.
    delegate->restoreUserInterface(*this, weaklyOnMain(&PictureInPictureController::finishStop));
}

void PictureInPictureController::personCloses() {
    if (active_) finishStop();
}

void PictureInPictureController::finishStop() {
    // The guard means a deferred stop that arrives after the person closed the window sends
    // didStop only once.
    if (!active_) return;
    active_ = false;
    if (auto delegate = delegate_.lock()) delegate->didStop(*this);
}

void PictureInPictureController::setSupported(bool supported) { systemSide().supported = supported; }

void PictureInPictureController::setPossible(bool possible) { systemSide().possible = possible; }

void PictureInPictureController::setStartAnswer(StartAnswer answer, long errorCode) {
    systemSide().answer = answer;
    systemSide().errorCode = errorCode;
}

// Assigning a fresh record restores the defaults for all controllers at once.
void PictureInPictureController::resetForTesting() { systemSide() = SystemSide(); }

}  // namespace ui
