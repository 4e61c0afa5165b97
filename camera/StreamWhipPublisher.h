#pragma once
// The camera's WHIP publish beside (and, once ready, instead of) its RTMP publish. When the
// service asks for WebRTC the camera also publishes over WHIP; once that is up RTMP stops and the
// camera's frames go to the WHIP session. A failure brings RTMP back and keeps WHIP off until the
// service's transport changes; the service hears of it once. Also here: the WHIP session's audio
// (off while the user mutes or a monitor talks) and quality (three levels, capped when the phone
// runs hot), the query suffixes that tell the service about WebRTC, and the one-time audio probe
// of an installation.
//
// A base of the camera screen: the screen drives it by one call per event (a state record, an
// RTMP start, RTMP connected, a change of its settings, talk-back, leaving) and answers what it
// asks of the screen (the private virtual functions); it decides what each event means;
// readiness and failure come from the session. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/ui/ScreenPart.h"

class QZRtcSession;
class YMLiveSession;

class StreamWhipPublisher : public ui::ScreenPart<StreamWhipPublisher> {
protected:
    // "&app_webrtc=1" when this phone can publish over WebRTC; else empty.
    std::string qzCapabilityQuery() const;
    // The distress suffix once per failure run; empty when there is nothing to tell.
    std::string qzDistressQuery();

    // What the screen reads of it: the WHIP session, WHIP in use (its offer may still be out), and
    // RTMP stopped because WHIP carries the picture.
    const std::shared_ptr<QZRtcSession>& qzWhipVideo() const { return whipVideo_; }
    bool qzUseWhip() const { return inUse_; }
    bool qzWhipRtmpStopped() const { return rtmpStopped_; }

    // What the screen's state says about the WHIP session.
    struct Settings {
        // 0 "FHD", 1 "HD", 2 "SD".
        int32_t qualityLevel = 2;
        bool thermalHot = false;
        bool microphoneMuted = false;
    };

    // `screen` is the screen this is a part of; WHIP publishes under the play-and-record options.
    StreamWhipPublisher(const ui::ViewController& screen, uint32_t callAudioOptions);
    // Touches nothing of the screen, which is gone by then.
    ~StreamWhipPublisher();
    StreamWhipPublisher(const StreamWhipPublisher&) = delete;
    StreamWhipPublisher& operator=(const StreamWhipPublisher&) = delete;

    // ---- Events of the screen ----
    // The transport fields of a camera state record: a change of wish starts or stops WHIP.
    void qzApplyTransportFields(const nlohmann::json& record);
    // An RTMP start begins: WHIP goes, giving the audio back when RTMP had been stopped for it.
    void onRtmpStarting();
    // RTMP publishing connected: a start that waited for it runs, and the audio probe once.
    void onRtmpConnected();
    void onSettingsChanged(const Settings& settings);
    // A monitor talks (or stops): the WHIP microphone is silent meanwhile.
    void qzWhipSetTalkMuted(bool muted);
    // The screen is left: WHIP goes without touching the audio session.
    void onScreenLeft();

private:
    bool qzWhipWanted() const;

    // ---- The screen's side ----
    // The live session that publishes over RTMP; null once the screen was left.
    virtual YMLiveSession* whipLiveSession() = 0;
    // The phone's connect code; empty when it has none (nothing starts then).
    virtual std::string whipCode() const = 0;
    // Talk-back plays (its microphone stays off on WHIP).
    virtual bool whipTalkPlaying() const = 0;
    // RTMP publishes again.
    virtual void startLiveButtonAction() = 0;
    // WHIP carries the picture: the screen shows it online.
    virtual void whipShowOnline() = 0;
    // A failure: the service hears of it now, in the camera's info query.
    virtual void qzWhipNotifyServerNow() = 0;
    // The audio probe ended; what it held on other threads is freed.
    virtual void whipProbeFinished() = 0;

    static constexpr double kAdmProbeStartDelay = 2;
    static constexpr double kAdmProbeMeasureDelay = 1;
    static constexpr double kAdmProbeSeconds = 5;

    // Tears WHIP down; with `restoreAudio` the audio session and the live session's microphone
    // come back as RTMP had them.
    void qzWhipTeardownRestoringAudio(bool restoreAudio);
    void qzStartWhipPublish();
    // A failure of the session (or of its start).
    void qzWhipFail(const std::string& reason);
    void qzWhipOnReady();
    void qzStopWhipReturnToRtmp();
    void qzWhipApplyAudioEnabled();
    void qzWhipApplyQuality();
    void qzMaybeRunAdmProbe();
    void runAdmProbe();
    // The live session, when it is publishing over RTMP.
    YMLiveSession* runningLiveSession();

    uint32_t callAudioOptions_;
    Settings settings_;
    std::shared_ptr<QZRtcSession> whipVideo_;
    bool inUse_ = false;
    bool rtmpStopped_ = false;
    bool failLatched_ = false;
    std::string failReason_;
    int64_t failCount_ = 0;
    bool distressSent_ = false;
    std::optional<double> startedAt_;  // wall-clock seconds
    // A start waits for RTMP to run.
    bool deferred_ = false;
    bool talkMuted_ = false;
    bool admProbeInFlight_ = false;
};
