// The screen's side of the HLS fallback (WatchHlsValve holds its rule, wait and decision): what
// the screen is doing as the valve reads it, what a running HLS picture means, and the waiting
// text's two states.
#include "core/QZLocalizationSystem.h"
#include "monitor/WatchVC.h"
#include "platform/base/Clock.h"
#include "platform/ui/Label.h"

void WatchVC::qzResetWaitingText() {
    translationNotAvailable_->setText(localized("monitoring.please_wait", "Please wait"));
}

WatchHlsValve::Host::Watch WatchVC::hlsWatch() const {
    return {qzUseWebRtc_, didStartPlaying_, qzPipRuns() || playerStoppedByBackground_ || !isViewInWindow(),
            audioDisabled_, codeValue_};
}

ui::View& WatchVC::hlsPictureView() { return *playerView_; }

void WatchVC::hlsUnavailable() {
    translationNotAvailable_->setText(localized("monitoring.switching", "Switching connection…"));
}

// The HLS picture keeps itself alive for stall recovery while its time runs.
void WatchVC::hlsTimeAdvanced(double currentTime) {
    if (currentTime <= 0) return;
    didStartPlaying_ = true;
    didGetVideoSize_ = true;
    markPictureAlive(base::Clock::wallTime());
    qzCancelStallRecovery();
    qzShowLiveUI();
}
