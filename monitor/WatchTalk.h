#pragma once
// The monitor's push-to-talk: while the person holds the talk button the monitor publishes its
// microphone to the camera, over WHIP when the camera can play it over WHEP, else over an
// audio-only RTMP publisher kept warm for 60 s between presses. "send_talk.php" tells the service
// that talking starts or stops; the camera's state acknowledges the press and confirms the WHIP
// transport. The monitor's own sound is muted for the press and brought back afterwards.
//
// It owns the press's state, the WHIP session, the RTMP publisher (whose delegate it is), the
// confirmation, acknowledgement and keep-warm timers and the status label. The screen lends it
// the camera's code and MQTT facts, its player's sound, the talk button and the place of the
// label. Main thread only; the screen inherits it, and its timers, delayed steps and callbacks
// hold the screen weakly.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/link/TalkSession.h"
#include "platform/ui/ScreenPart.h"

namespace base {
class Timer;
struct Notification;
}  // namespace base
namespace ui {
class Button;
class Label;
class View;
}  // namespace ui
class QZRtcSession;

class WatchTalk : public TalkSessionDelegate, public ui::ScreenPart<WatchTalk> {
public:
    // What push-to-talk needs of the screen.
    class Host {
    public:
        // The watched camera's code.
        virtual const std::string& talkCode() const = 0;
        // The camera's state as last heard: it can play talk-back over WHEP; its output volume.
        virtual bool talkCameraPlaysWhep() const = 0;
        virtual std::optional<double> talkCameraVolume() const = 0;
        // Explains the microphone; talking starts only with a later press once it may be used.
        virtual void talkAskForMicrophone() = 0;

        // The monitor's own mute setting, and the mute of whatever plays the camera now.
        virtual bool talkMonitorMuted() const = 0;
        virtual void talkSetPlaybackMuted(bool muted) = 0;
        // The picture comes over WHEP, and that session's sound.
        virtual bool talkPictureOverWhep() const = 0;
        virtual void talkSetWhepSound(bool enabled) = 0;
        // The RTMP player's sound.
        virtual void talkEnablePlayerSound() = 0;
        // Neither picture in picture nor the background holds the RTMP player, and the screen is in
        // its window.
        virtual bool talkPlayerMayKick() const = 0;
        // Cancels stall recovery, enables the RTMP player's sound and stops it keeping its picture.
        virtual void talkStopPlayer() = 0;
        // Starts the RTMP player again at the camera's address, muted as the monitor is, unless it
        // may no longer play on its own.
        virtual void talkRestartPlayer() = 0;

        // The talk button, the view the status label and the hints show in, and the top of the
        // control panel the label keeps above.
        virtual ui::Button& talkButton() = 0;
        virtual std::shared_ptr<ui::View> talkRootView() = 0;
        virtual double talkPanelTop() = 0;

    protected:
        ~Host() = default;
    };

    // Makes the RTMP publisher; empty: the installed engine's. Tests hand in fakes.
    using SessionMaker = std::function<std::shared_ptr<TalkSession>()>;

    // The RTMP publisher's live state.
    void liveStateDidChange(TalkSession* session, uint64_t state) override;

protected:
    // `host` and `screen` are the screen that inherits this.
    WatchTalk(Host& host, const ui::ViewController& screen, SessionMaker sessionMaker);
    ~WatchTalk() override;

    // The button's touch-down and its touch-up (inside, outside, cancelled).
    void qzTalkDown();
    void qzTalkUp();
    // Ends a press in progress and lets the RTMP publisher go cold.
    void qzTalkTeardown();

    bool qzTalkHolding() const { return holding_; }
    const std::shared_ptr<QZRtcSession>& qzTalkWhip() const { return whip_; }
    // The screen keeps it in front when it puts its layers back in order.
    const std::shared_ptr<ui::Label>& qzTalkStatusLabel() const { return statusLabel_; }

    // The camera's answers in its MQTT state: the transport it plays ("talk_proto"), and whether
    // it gave a volume and plays the press ("talk_play").
    void confirmTalkTransport(const std::string& talkProto);
    void hearCameraOnTalk(bool volumeGiven, bool talkPlay);

private:
    // The transports.
    bool qzTalkWhipWanted() const;
    void qzTalkStartWhip();
    void qzTalkStartRtmp();
    // Stops WHIP, latches RTMP for the rest of the screen and, while held, publishes over RTMP.
    void qzTalkFallbackToRtmp(const std::string& reason);
    // The warm RTMP publisher, made on first use; none when no engine is installed.
    std::shared_ptr<TalkSession> qzTalkEnsureSession();
    void qzTalkSendStartSignal();
    void qzTalkScheduleCooldown();

    // The monitor's sound after a press.
    void qzTalkRestoreMonitorAudioWasWhip(bool wasWhip);
    void qzTalkKickPlayerAudio();
    static std::string qzCurrentOutputRoute();
    static bool qzOutputIsExternal();

    // The RTMP publisher's first sound.
    void qzTalkOnFirstAudioFrame(const base::Notification& notification);

    // The talk interface: an empty text removes the status label.
    void qzTalkSetStatus(const std::string& text, bool pulse);
    void qzTalkApplyButtonActive(bool active);
    void qzWarnIfCameraMuted();

    void sendStopSignal();
    void report(int64_t durationMs, int64_t packetCount);
    void layoutStatus();
    int64_t msSincePress() const;

    Host& host_;
    SessionMaker sessionMaker_;
    bool holding_ = false;
    bool acked_ = false;
    bool mutedToastShown_ = false;
    // Monotonic seconds of the press; none between presses.
    std::optional<double> startedAt_;
    int64_t pubMs_ = 0;
    int64_t audMs_ = 0;
    bool pressWarm_ = false;
    int64_t pcmAtPress_ = 0;
    std::string proto_;
    std::optional<std::string> fallbackReason_;
    std::shared_ptr<QZRtcSession> whip_;
    std::shared_ptr<TalkSession> session_;
    std::shared_ptr<base::Timer> confirmTimer_;
    std::shared_ptr<base::Timer> ackTimer_;
    std::shared_ptr<base::Timer> warmTimer_;
    std::shared_ptr<ui::Label> statusLabel_;
    bool audioNeedsHardRestart_ = false;
    bool whipLatched_ = false;
};
