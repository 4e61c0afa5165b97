#pragma once
// The microphone source of the publishing session. It takes 16-bit PCM from the microphone's
// audio unit and hands every rendered slice to its delegate on the unit's render thread (zeroed
// while muted); its own serial queue only starts, stops and rebuilds the unit, and the unit is
// stopped and resumed around audio interruptions.
//
// With level detection on (the camera's session) it also follows the stream's mute key
// ("isStreamMuted") on a 0.2 s tick and, once the microphone permission is granted, meters the
// microphone with a second, metering-only recorder on the same tick: the first loud tick of a
// loud spell sends the sound alert to the service ("send_push.php", message 2) and, when the
// camera records on sound, first asks for a recording with "StartAutoRecording". The monitor's
// talk-back session uses it with level detection off: no recorder, no tick, no mute key.
//
// The level tick, its recorder and the alert live on the main thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "camera/publish/CaptureSources.h"
#include "platform/base/Handover.h"
#include "platform/base/WeakCalls.h"
#include "platform/media/PcmFormat.h"

namespace base {
class SerialQueue;
class Timer;
struct Notification;
}  // namespace base
namespace media {
class AudioRecorder;
class AudioUnit;
}  // namespace media
class YMLiveAudioConfiguration;

class YMAudioCapture : public AudioCapturing,
                       public std::enable_shared_from_this<YMAudioCapture>,
                       public base::WeakCalls<YMAudioCapture> {
public:
    // Posted on the main queue, without an object, when the audio unit cannot be made or set up.
    static constexpr const char* kComponentFailedNotification = "YMAudioComponentFailedToCreateNotification";
    static constexpr double kLevelInterval = 0.2;
    // A peak at or below this (dBFS) is quiet.
    static constexpr float kLoudThreshold = -20.5f;
    // Play and record, interrupting spoken audio and mixing with others, default to speaker.
    static constexpr uint32_t kCategoryOptions = 25;

    // The configuration gives the PCM's sample rate and channel count.
    static std::shared_ptr<YMAudioCapture> create(std::shared_ptr<YMLiveAudioConfiguration> configuration,
                                                  bool levelDetection = true);
    ~YMAudioCapture() override;

    void setDelegate(std::weak_ptr<YMAudioCaptureDelegate> delegate) override;
    // The requested state: starting is asynchronous, stopping waits for the unit to stop.
    bool running() const override { return running_; }
    void setRunning(bool running) override;
    void invalidateTimers() override;
    bool muted() const override { return muted_; }
    void setMuted(bool muted) override { muted_ = muted; }
    void startLevelRecorder() override;
    void stopLevelRecorder() override;
    // Rebuilds the running unit (after another user of the audio session is done with it).
    void qzRestartUnit() override;

    // The unit was last started (interruptions leave this as it was).
    bool isRunning() const { return isRunning_; }
    bool levelDetectionEnabled() const { return levelDetectionEnabled_; }
    // 1 while a loud spell has been alerted.
    int32_t soundCount() const { return soundCount_; }
    std::shared_ptr<media::AudioRecorder> recorder() const;
    std::shared_ptr<base::Timer> levelTimer() const;

    // Successful renders of every capture in the process.
    static uint64_t qzPcmCallbackCount();
    // "u%d/i%d/s%d": the uninitialise, initialise and start statuses of the last restart.
    static std::string qzLastRestartStatus();

    YMAudioCapture(const YMAudioCapture&) = delete;
    YMAudioCapture& operator=(const YMAudioCapture&) = delete;

private:
    YMAudioCapture(std::shared_ptr<YMLiveAudioConfiguration> configuration, bool levelDetection);

    // Creation, in order.
    void observeAudioSession();
    void setUpUnit();
    void configureAudioSession();
    void requestRecordPermission();
    void scheduleLevelTimer();

    int32_t renderInput(media::AudioUnit& unit, uint32_t frames);
    media::PcmFormat pcmFormat() const;
    static void postComponentFailed();

    void startUnit();
    void stopUnit();
    void restartUnit();
    void tearDownUnit();
    // Runs a stopping step on the task queue and waits for it, except on the unit's render
    // thread, which the step itself waits for.
    void stopOnTaskQueue(std::function<void(YMAudioCapture&)> step);

    void handleInterruption(const base::Notification& notification);
    void handleRouteChange(const base::Notification& notification);

    // Level detection, on the main thread.
    void setup();
    void levelTimerCallback();
    void applyStreamMute();
    std::optional<float> meteredPeak();

    const std::shared_ptr<YMLiveAudioConfiguration> configuration_;
    const bool levelDetectionEnabled_;
    int32_t soundCount_ = 0;
    std::atomic<bool> muted_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> isRunning_{false};

    base::Handover<std::weak_ptr<YMAudioCaptureDelegate>> delegate_;

    mutable std::mutex levelMutex_;  // the recorder and the timer
    std::shared_ptr<media::AudioRecorder> recorder_;
    std::shared_ptr<base::Timer> levelTimer_;
    bool timersInvalidated_ = false;

    std::shared_ptr<media::AudioUnit> unit_;
    std::shared_ptr<base::SerialQueue> taskQueue_;
};
