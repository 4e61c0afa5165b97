/*
 * Shows a camera's live picture in a system picture-in-picture window, from either an HLS stream
 * through a media player layer or a WHEP session feeding a sample-buffer layer. Both forms hang
 * their layer on a tiny, nearly transparent view in the key window, create the controller and
 * remember the code and completion. They then retry tryStartAttempt until the system reports PiP
 * possible, start it and arm a watchdog. Delegate callbacks finish or end the start, and every
 * failure path goes through qzPipGiveUpAtStage. startGeneration_ stops callbacks of an earlier
 * WHEP start from acting on a newer one.
 */
#include "core/link/QZPip.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/AppKeys.h"
#include "core/QZDiagnostics.h"
#include "core/link/MediaPlayerLayer.h"
#include "core/link/QZRtc.h"
#include "core/link/QZRtcSession.h"
#include "platform/base/Clock.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/media/MediaPlayer.h"
#include "platform/system/Device.h"
#include "platform/ui/Application.h"
#include "platform/ui/SampleBufferDisplayLayer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace {

// A 2×2 view at (8, 120) with alpha 0.02 that ignores touches: the layer sits in the window but is
// barely visible.
const ui::Rect kHostFrame{8, 120, 2, 2};
constexpr double kHostAlpha = 0.02;

// Filled lazily by shared() and emptied by resetForTesting.
std::shared_ptr<QZPip>& sharedInstance() {
    static std::shared_ptr<QZPip> instance;
    return instance;
}

bool systemAtLeast(int major) { return sys::Device::current().systemMajorVersion() >= major; }


}  // namespace

bool QZPip::isPlayableUrl(const std::string& address) {
    for (const std::string scheme : {"http://", "https://"}) {
        if (address.rfind(scheme, 0) == 0 && address.size() > scheme.size() && address[scheme.size()] != '/') return true;
    }
    return false;
}

std::shared_ptr<QZPip> QZPip::shared() {
    auto& instance = sharedInstance();
    if (!instance) instance = std::make_shared<QZPip>();
    return instance;
}

void QZPip::resetForTesting() {
    // Torn down before it is dropped, so no view, player or session outlives the instance.
    if (auto& instance = sharedInstance()) instance->teardown();
    sharedInstance().reset();
}

std::shared_ptr<ui::View> QZPip::makeHostView() {
    auto window = ui::Application::shared().keyWindow();
    if (!window) return nullptr;
    auto host = std::make_shared<ui::View>(kHostFrame);
    host->setAlpha(kHostAlpha);
    host->setUserInteractionEnabled(false);
    window->addSubview(host);
    return host;
}

void QZPip::remember(const std::string& code, Done done) {
    activeCode_ = code;
    startDone_ = std::move(done);
    // Each new start clears any earlier restore request.
    restoreRequested_ = false;
}

// ---- the two forms ----

void QZPip::startForCode(const std::string& code, const std::string& hlsBase, bool muted, Done done) {
    const std::string address = hlsBase + "/live/" + code + "/index.m3u8";
    // A non-null controller_ means a window is already starting or shown, so a second start is
    // refused. Every refusal calls done(false) immediately.
    if (!systemAtLeast(kHlsMinimumSystem) || !ui::PictureInPictureController::isPictureInPictureSupported() ||
        code.empty() || hlsBase.empty() || controller_ || !isPlayableUrl(address) ||
        !ui::Application::shared().keyWindow()) {
        if (done) done(false);
        return;
    }
    hostView_ = makeHostView();
    player_ = media::MediaPlayer::create(address);
    player_->setMuted(muted);
    layer_ = std::make_shared<MediaPlayerLayer>(player_);
    layer_->setFrame(hostView_->bounds());
    hostView_->layer().addSublayer(layer_);
    controller_ = ui::PictureInPictureController::withPlayerLayer(layer_);
    controller_->setDelegate(weak_from_this());
    remember(code, std::move(done));
    player_->play();
    // Attempt 0 runs at once; later attempts follow at kAttemptInterval.
    tryStartAttempt(0);
}

void QZPip::startWebRtcForCode(const std::string& code, const std::string& webrtcBase, bool muted, Done done) {
    if (!systemAtLeast(kWhepMinimumSystem) || !ui::PictureInPictureController::isPictureInPictureSupported() ||
        code.empty() || webrtcBase.empty() || controller_ || !ui::Application::shared().keyWindow()) {
        if (done) done(false);
        return;
    }
    auto host = makeHostView();
    auto layer = ui::SampleBufferDisplayLayer::create();
    layer->setFrame(host->bounds());
    layer->setVideoGravity(ui::VideoGravity::resizeAspect);
    host->layer().addSublayer(layer);

    // Incremented before the session exists, so callbacks of any earlier session see a mismatch.
    const uint64_t generation = ++startGeneration_;
    auto session = QZRtc::qzWhepPlayVideoFromURL(
        webrtcBase + "/" + code + "/whep", kWhepDeadline, nullptr,
        weakly([generation](QZPip& self) {
            // Only recorded for the whep_ready field of the result report.
            if (self.startGeneration_ == generation) self.whepReady_ = true;
        }),
        weakly([generation](QZPip& self) {
            // Only the first frame's time is kept.
            if (self.startGeneration_ == generation && !self.firstFrameAt_) self.firstFrameAt_ = base::Clock::now();
        }),
        [](ui::Size) {},
        weaklyOnMain([generation](QZPip& self) {
            // A failure of a start that never got going, or of an earlier one, is not this window's.
            if (self.startGeneration_ != generation || !self.whep_) return;
            self.qzPipGiveUpAtStage("whep_fail", 0);
        }));
    // Without a session, the layer and host view are undone and the caller hears false.
    if (!session) {
        layer->removeFromSuperlayer();
        host->removeFromSuperview();
        if (done) done(false);
        return;
    }
    // When the session calls back through the attached layer, the no-frame timer is cancelled and
    // attempts start from 0.
    session->qzAttachPipDisplayLayer(layer, weakly([](QZPip& self) {
        base::Timer::cancel(self.pipFrameTimer_);
        self.tryStartAttempt(0);
    }));
    // Audio stays off until willStart, which turns it on only if the caller did not ask for mute.
    session->setAudioEnabled(false);
    controller_ = ui::PictureInPictureController::withSampleBufferLayer(layer, weakSelf(this));
    controller_->setDelegate(weakSelf(this));
    hostView_ = host;
    sampleLayer_ = layer;
    whep_ = session;
    pipUserMuted_ = muted;
    remember(code, std::move(done));
    // The origin for first_frame_ms in the result report.
    pipStartAt_ = base::Clock::now();
    firstFrameAt_.reset();
    whepReady_ = false;
    // Gives up with "no_frame" if the display-layer callback has not cancelled this first.
    pipFrameTimer_ = scheduleTimer(kFirstFrameWait, false, [](QZPip& self) {
        self.pipFrameTimer_.reset();
        self.qzPipGiveUpAtStage("no_frame", 0);
    });
}

// ---- waiting for the system ----

void QZPip::tryStartAttempt(int attempt) {
    // Stops silently when the controller is gone, because a give-up or stop happened during the
    // wait.
    if (!systemAtLeast(kHlsMinimumSystem) || !controller_) return;
    if (controller_->isPictureInPicturePossible()) {
        qzReportPipResultPossible(true, attempt, "possible");
        qzArmPipStartWatchdog();
        controller_->startPictureInPicture();
        return;
    }
    if (attempt >= kLastAttempt) {
        qzPipGiveUpAtStage("possible_timeout", attempt);
        return;
    }
    // Retries until kLastAttempt, after which it gives up with "possible_timeout".
    afterDelay(kAttemptInterval, [next = attempt + 1](QZPip& self) { self.tryStartAttempt(next); });
}

// Both forms: a start the system never answers must not leave the caller waiting for ever.
void QZPip::qzArmPipStartWatchdog() {
    // Re-arming replaces any earlier watchdog.
    base::Timer::cancel(pipStartTimer_);
    pipStartTimer_ = scheduleTimer(kStartWatchdog, false, [](QZPip& self) {
        self.pipStartTimer_.reset();
        self.qzPipGiveUpAtStage("start_silent", 0);
    });
}

void QZPip::qzReportPipResultPossible(bool possible, long attempts, const std::string& stage) {
    // Only the WHEP form reports results.
    if (!whep_) return;
    // -1 when no frame has arrived. Example: start 10.0 s and first frame 10.8456 s give 845.
    const long firstFrameMs = pipStartAt_ && firstFrameAt_
                                  ? static_cast<long>(std::trunc((*firstFrameAt_ - *pipStartAt_) * 1000))
                                  : -1;
    QZDiagnostics::report("mon_pip_result",
                          "{\"possible\":" + std::to_string(possible ? 1 : 0) + ",\"attempts\":" + std::to_string(attempts) +
                              ",\"whep_ready\":" + std::to_string(whepReady_ ? 1 : 0) +
                              ",\"first_frame_ms\":" + std::to_string(firstFrameMs) +
                              ",\"stage\":" + nlohmann::json(stage.empty() ? "unknown" : stage).dump() + "}");
}

void QZPip::qzPipGiveUpAtStage(const std::string& stage, long attempts) {
    // std::move leaves a std::function in an unspecified state, so startDone_ is nulled
    // explicitly. A second give-up then calls nothing.
    auto done = std::move(startDone_);
    startDone_ = nullptr;
    qzReportPipResultPossible(false, attempts, stage);
    // An inactive window is torn down directly, and no stop notification is posted for it.
    if (controller_ && controller_->isPictureInPictureActive()) {
        // A window on screen is closed as the person would close it, so its stop notice follows.
        controller_->stopPictureInPicture();
    } else {
        teardown();
    }
    if (done) done(false);
}

// ---- the system's answers ----

void QZPip::willStart(ui::PictureInPictureController&) {
    QZDiagnostics::journal("mon_pip_start");
    base::Timer::cancel(pipStartTimer_);
    // Sound starts with the window, unless the caller asked for mute.
    if (whep_ && !pipUserMuted_) whep_->setAudioEnabled(true);
    auto done = std::move(startDone_);
    startDone_ = nullptr;
    if (done) done(true);
}

void QZPip::failedToStart(ui::PictureInPictureController&, long errorCode) {
    QZDiagnostics::journal("mon_pip_failed");
    base::Timer::cancel(pipStartTimer_);
    qzPipGiveUpAtStage("avkit_err_" + std::to_string(errorCode), 0);
}

void QZPip::restoreUserInterface(ui::PictureInPictureController&, std::function<void(bool)> completion) {
    // didStop passes this on as "restore", then clears it.
    restoreRequested_ = true;
    completion(true);
}

void QZPip::didStop(ui::PictureInPictureController&) {
    QZDiagnostics::journal("mon_pip_stop");
    // Copied because teardown clears activeCode_.
    const std::string code = activeCode_;
    const bool restore = restoreRequested_;
    restoreRequested_ = false;
    teardown();
    base::NotificationCenter::defaultCenter().post(AppNotification::kPipDidStop, nullptr,
                                                   {{"code", code}, {"restore", restore}});
}

ui::PictureInPictureSampleBufferPlaybackDelegate::TimeRange QZPip::timeRangeForPlayback(
    ui::PictureInPictureController&) {
    // An unbounded range presents the stream as live, with no end.
    return {0, std::numeric_limits<double>::infinity()};
}

// ---- ending ----

void QZPip::stop() {
    // An active window is closed through the controller, and its didStop does the teardown;
    // otherwise the teardown happens at once.
    if (systemAtLeast(kHlsMinimumSystem) && controller_ && controller_->isPictureInPictureActive()) {
        controller_->stopPictureInPicture();
        return;
    }
    teardown();
}

void QZPip::teardown() {
    // Timers are cancelled first, so none fires during or after teardown.
    base::Timer::cancel(pipFrameTimer_);
    base::Timer::cancel(pipStartTimer_);
    if (player_) player_->pause();
    if (layer_) layer_->removeFromSuperlayer();
    if (whep_) {
        // The display layer is detached before the session stops.
        whep_->qzAttachPipDisplayLayer(nullptr);
        whep_->stop();
    }
    if (sampleLayer_) {
        sampleLayer_->flushAndRemoveImage();
        sampleLayer_->removeFromSuperlayer();
    }
    if (hostView_) hostView_->removeFromSuperview();
    // Clearing the delegate stops the discarded controller from calling back into this object.
    if (controller_) controller_->setDelegate({});
    layer_.reset();
    player_.reset();
    sampleLayer_.reset();
    whep_.reset();
    hostView_.reset();
    controller_.reset();
    activeCode_.clear();
}
