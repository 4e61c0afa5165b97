#pragma once
// The real live player: each start makes a live playback run (see PlaybackRun) of the input
// address and turns what the run reports into the numbered events of RtmpPlayer. The input is
// reopened after the reconnect wait whenever it fails or ends, until `stop`. Pictures that come
// out more than the buffer time late are skipped, and when decoded media gets more than the
// maximum buffer time ahead of what is shown (a burst), the player catches up, showing pictures a
// little faster until it is back within that bound. Sound (48 kHz stereo) goes to the player's
// own AudioOutput as it comes due; what a catch-up hands over beyond what the output may hold is
// left out (see PlaybackClock).
//
// Events come on the run's threads, except 1108, which `stop` delivers on the caller's thread
// as the run's last event. Settings take effect at the next start, except the volume and the
// audio switch, which apply at once. Any thread may call it.
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/WeakCalls.h"
#include "platform/media/RtmpPlayer.h"

namespace media {

class AudioOutput;
class PlaybackRun;
enum class PlaybackEvent;

class FfmpegRtmpPlayer : public RtmpPlayer,
                         public std::enable_shared_from_this<FfmpegRtmpPlayer>,
                         public base::WeakCalls<FfmpegRtmpPlayer> {
public:
    FfmpegRtmpPlayer();
    ~FfmpegRtmpPlayer() override;

    std::shared_ptr<VideoSurface> surface() const override { return surface_; }
    void setDelegate(std::weak_ptr<RtmpPlayerDelegate> delegate) override;
    void setContentMode(int mode) override;
    void setBufferTimeMs(int ms) override;
    void setMaxBufferTimeMs(int ms) override;
    void setAutoReconnectWaitMs(int ms) override;
    void setConnectWaitMs(int ms) override;
    void setInputAddress(const std::string& address) override;
    std::string inputAddress() const override;
    void setAudioEnabled(bool enabled) override;
    void setVolume(float volume) override;

    void start() override;
    void stop(bool clearPicture = true) override;
    bool isRunning() const override;

    int contentMode() const;
    const std::shared_ptr<AudioOutput>& audioOutput() const { return output_; }
    // Longest an open or a read may wait for the server before the input counts as lost.
    void setNetworkTimeoutMs(int ms);

private:
    void deliver(PlaybackEvent event, const std::string& message);

    const std::shared_ptr<VideoSurface> surface_;
    const std::shared_ptr<AudioOutput> output_;

    mutable std::mutex mutex_;  // the settings, the delegate and the run
    std::weak_ptr<RtmpPlayerDelegate> delegate_;
    int contentMode_ = 1;
    int bufferTimeMs_ = 500;
    int maxBufferTimeMs_ = 500;
    int reconnectWaitMs_ = 4000;
    int connectWaitMs_ = 0;
    int networkTimeoutMs_ = 5000;
    std::string address_;
    bool audioEnabled_ = true;
    std::shared_ptr<PlaybackRun> run_;
};

}  // namespace media
