#pragma once
// The monitor's picture in picture: keeps one camera's live picture playing in the system's
// floating window after the monitor screen has gone. It plays either the camera's HLS stream
// through the media player and its layer, or its WHEP stream through a QZRtcSession whose frames
// the session's picture-in-picture sink enqueues on a sample-buffer display layer. It waits until
// the system says picture in picture is possible, asks it to start, guards the start with
// timers, reports how the start went, and when the window stops posts "QZPipDidStopNotification"
// with the camera code and whether the person asked to return to the application.
//
// One per process (shared()); it outlives the monitor screen that starts it. Main thread only:
// the start calls, timers, delayed attempts and every system callback run on the main queue.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/WeakCalls.h"
#include "platform/ui/PictureInPictureController.h"

class QZRtcSession;
namespace base {
class Timer;
}
namespace media {
class MediaPlayer;
}
namespace ui {
class Layer;
class SampleBufferDisplayLayer;
class View;
}  // namespace ui

class QZPip : public ui::PictureInPictureControllerDelegate,
              public ui::PictureInPictureSampleBufferPlaybackDelegate,
              public std::enable_shared_from_this<QZPip>,
              public base::WeakCalls<QZPip> {
public:
    using Done = std::function<void(bool ok)>;

    static constexpr double kWhepDeadline = 12;
    static constexpr double kFirstFrameWait = 10;
    static constexpr double kStartWatchdog = 5;
    static constexpr double kAttemptInterval = 0.6;
    static constexpr int kLastAttempt = 8;
    static constexpr int kHlsMinimumSystem = 14;
    static constexpr int kWhepMinimumSystem = 15;

    static std::shared_ptr<QZPip> shared();

    // The done block runs once: true when the window is about to start, false when the start failed.
    void startForCode(const std::string& code, const std::string& hlsBase, bool muted, Done done);
    void startWebRtcForCode(const std::string& code, const std::string& webrtcBase, bool muted, Done done);
    // Ends the window, or tears down a start that has not yet shown it (without a notice).
    void stop();
    // The camera of the window that runs or starts; empty when idle.
    const std::string& activeCode() const { return activeCode_; }

    // What is held, for those who look (tests, the demo).
    const std::shared_ptr<ui::PictureInPictureController>& controller() const { return controller_; }
    const std::shared_ptr<ui::View>& hostView() const { return hostView_; }
    const std::shared_ptr<media::MediaPlayer>& player() const { return player_; }
    const std::shared_ptr<ui::SampleBufferDisplayLayer>& sampleLayer() const { return sampleLayer_; }
    const std::shared_ptr<QZRtcSession>& whep() const { return whep_; }

    // Steps.
    void tryStartAttempt(int attempt);
    void qzArmPipStartWatchdog();
    void qzReportPipResultPossible(bool possible, long attempts, const std::string& stage);
    void qzPipGiveUpAtStage(const std::string& stage, long attempts);
    void teardown();

    // The system window's delegate.
    void willStart(ui::PictureInPictureController& controller) override;
    void failedToStart(ui::PictureInPictureController& controller, long errorCode) override;
    void restoreUserInterface(ui::PictureInPictureController& controller, std::function<void(bool)> completion) override;
    void didStop(ui::PictureInPictureController& controller) override;
    // Live sample-buffer content: from 0 on without end, never paused.
    TimeRange timeRangeForPlayback(ui::PictureInPictureController& controller) override;
    bool isPlaybackPaused(ui::PictureInPictureController& controller) override { return false; }

    // An address the media player can open for HLS: an http(s) URL with a host.
    static bool isPlayableUrl(const std::string& address);

    // Tears down and forgets the shared instance (tests).
    static void resetForTesting();

    QZPip() = default;
    QZPip(const QZPip&) = delete;
    QZPip& operator=(const QZPip&) = delete;

private:
    // The tiny, nearly transparent view in the key window that carries the layer; null without a key window.
    static std::shared_ptr<ui::View> makeHostView();
    void remember(const std::string& code, Done done);

    std::shared_ptr<media::MediaPlayer> player_;
    std::shared_ptr<ui::Layer> layer_;
    std::shared_ptr<ui::View> hostView_;
    std::shared_ptr<ui::PictureInPictureController> controller_;
    std::string activeCode_;
    Done startDone_;
    bool restoreRequested_ = false;
    std::shared_ptr<ui::SampleBufferDisplayLayer> sampleLayer_;
    std::shared_ptr<QZRtcSession> whep_;
    bool pipUserMuted_ = false;
    std::optional<double> pipStartAt_;
    std::optional<double> firstFrameAt_;
    bool whepReady_ = false;
    std::shared_ptr<base::Timer> pipFrameTimer_;
    std::shared_ptr<base::Timer> pipStartTimer_;
    // Tells a late failure of an earlier WHEP start from the current one.
    uint64_t startGeneration_ = 0;
};
