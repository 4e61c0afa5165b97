#pragma once
// Plays the monitor's talk-back on the camera while the camera goes on publishing: over WHEP
// when the monitor publishes over WHIP and this phone can play it, else through the RTMP player.
// A change of the monitor's protocol switches, a WHEP failure falls back to RTMP, and the stop
// command, the 180 s safety stop or leaving the screen end it with one "talk_play" report. After
// WHEP the camera's own microphone capture is restored, and every stop checks 3 s later that the
// microphone still delivers.
//
// A base of the camera screen, which starts and stops it on the monitor's commands and answers
// what it asks of the screen (the private virtual functions). It owns the player, the WHEP
// session, the safety timer, the loudspeaker route and the counts of one talk-back. Main thread
// only (the player's events hop there).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "camera/StreamTalkSpeakerRoute.h"
#include "platform/media/RtmpPlayer.h"
#include "platform/ui/ScreenPart.h"

namespace base {
class Timer;
}
class QZRtcSession;
class YMLiveSession;

class StreamTalkPlayer : public media::RtmpPlayerDelegate, public ui::ScreenPart<StreamTalkPlayer> {
public:
    // The player's events (its thread); applied on the main queue.
    void onEventCallback(media::RtmpPlayer& player, int event, const std::string& message) override;

protected:
    using PlayerFactory = std::function<std::shared_ptr<media::RtmpPlayer>()>;

    // `screen` is the screen this is a part of; `callAudioOptions` the play-and-record options
    // talk-back plays under.
    StreamTalkPlayer(const ui::ViewController& screen, PlayerFactory makePlayer, uint32_t callAudioOptions);
    // Stops the timers; touches nothing of the screen, which is gone by then.
    ~StreamTalkPlayer() override;
    StreamTalkPlayer(const StreamTalkPlayer&) = delete;
    StreamTalkPlayer& operator=(const StreamTalkPlayer&) = delete;

    // `proto` is the command's "proto", whatever its type.
    void qzTalkStartWithProto(const nlohmann::json& proto);
    void qzTalkStop(const std::string& reason);
    bool isPlaying() const { return player_ || whep_; }

private:
    // ---- The screen's side ----
    // The phone's connect code; empty when it has none (nothing starts then).
    virtual std::string talkCode() const = 0;
    // Acknowledge in the camera's MQTT state; `proto` only while playing.
    virtual void talkPlayingChanged(bool playing, const std::string& proto) = 0;
    // The live session whose microphone talk-back shares; null when there is none.
    virtual YMLiveSession* talkLiveSession() = 0;

    void qzTalkSwitchFrom(const std::string& from, const std::string& to);
    void qzTalkStartRtmp();
    void qzTalkStartWhep();
    void qzTalkFallbackToRtmp(const std::string& reason);
    void qzTalkArmSafety();
    void qzTalkRestoreOwnAudio();
    void qzTalkProbeAudioAfterStopWithProto(const std::string& proto);
    void resetCounts();
    void notePlaying();
    // Each stops and drops what it names; true when there was one.
    bool dropWhep();
    void dropPlayer();
    bool liveSessionRunning();

    PlayerFactory makePlayer_;
    uint32_t callAudioOptions_;
    const std::shared_ptr<StreamTalkSpeakerRoute> route_;
    std::shared_ptr<media::RtmpPlayer> player_;
    std::shared_ptr<QZRtcSession> whep_;
    std::shared_ptr<base::Timer> safetyTimer_;
    std::optional<double> startedAt_;
    bool playStarted_ = false;
    uint64_t playRetries_ = 0;
    int64_t ttfMs_ = 0;
    std::string proto_;
    std::string fallbackReason_;
    uint64_t pcmAtStart_ = 0;
};
