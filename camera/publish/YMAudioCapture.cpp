/*
 * Captures microphone PCM for publishing and, when level detection is on, watches the microphone's
 * level for loud sounds. create() builds the object behind a shared pointer, then wires session
 * notices, the audio unit, the session, the permission request and the level tick, in that order.
 * Rendered PCM reaches the delegate on the unit's render thread. Starting, stopping, restarting
 * and tearing down the unit all go through the serial task queue. The level recorder, the timer
 * and the alert run on the main thread, guarded by levelMutex_, and timersInvalidated_ keeps a
 * late tick from being scheduled.
 */
#include "camera/publish/YMAudioCapture.h"

#include <cstring>
#include <span>

#include "camera/detect/CaptureKeys.h"
#include "camera/detect/DetectionAlert.h"
#include "camera/detect/DetectionNotifications.h"
#include "camera/publish/YMLiveAudioConfiguration.h"
#include "core/DefaultsKeys.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Values.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/AudioSession.h"
#include "platform/media/AudioUnit.h"

namespace {

constexpr const char* kTaskQueueName = "YMAudioCapture.task";
// The recorder only meters, so whatever it records is discarded.
constexpr const char* kMeteringPath = "/dev/null";
// The recorder's channel index 1 is metered: the second of its two channels.
constexpr int kMeteredChannel = 1;

// Process-wide: every capture instance adds to the same count, and only renders that succeed are
// counted.
std::atomic<uint64_t> pcmCallbackCount{0};

// Holds the statuses of the most recent restartUnit of any capture. Each status is written whether
// or not it succeeded.
struct RestartStatus {
    std::mutex mutex;
    int32_t uninitialize = 0;
    int32_t initialize = 0;
    int32_t start = 0;
};

RestartStatus& lastRestartStatus() {
    static RestartStatus status;
    return status;
}

// Values not listed here fall to the default text. This includes 0, which integerOf returns when
// the reason key is missing.
std::string routeChangeReasonText(int64_t reason) {
    switch (reason) {
    case 1:
        return "A preferred new audio output path is now available.";
    case 2:
        return "The previous audio output path is no longer available.";
    case 3:
        return "The category of the session object changed.";
    case 4:
        return "The output route was overridden by the app.";
    case 6:
        return "The route changed when the device woke up from sleep.";
    case 7:
        return "The route changed because no suitable route is now available for the specified category.";
    default:
        return "The reason for the change is unknown.";
    }
}

// A missing or null key reads as 0.
int64_t integerOf(const nlohmann::json& userInfo, const char* key) {
    const auto* value = base::values::find(userInfo, key);
    return base::values::isNullOrMissing(value) ? 0 : base::values::integerValue(*value);
}

base::UserDefaults& defaults() { return base::UserDefaults::standard(); }

media::AudioSession& audioSession() { return media::AudioSession::shared(); }

// Reapplied on configure, on every start and on every restart, so the category is set again before
// the unit runs.
void useRecordingCategory() {
    audioSession().setCategory(media::AudioSessionCategory::playAndRecord, YMAudioCapture::kCategoryOptions);
}

}  // namespace

// ---- Creation ----------------------------------------------------------------------------

std::shared_ptr<YMAudioCapture> YMAudioCapture::create(std::shared_ptr<YMLiveAudioConfiguration> configuration,
                                                       bool levelDetection) {
    // The object must already be owned by a shared pointer before setUpUnit, because
    // weak_from_this is empty until then and the render callback would never reach the capture.
    std::shared_ptr<YMAudioCapture> capture(new YMAudioCapture(std::move(configuration), levelDetection));
    capture->observeAudioSession();
    capture->setUpUnit();
    capture->configureAudioSession();
    capture->requestRecordPermission();
    if (levelDetection) capture->scheduleLevelTimer();
    return capture;
}

YMAudioCapture::YMAudioCapture(std::shared_ptr<YMLiveAudioConfiguration> configuration, bool levelDetection)
    : configuration_(std::move(configuration)),
      levelDetectionEnabled_(levelDetection),
      taskQueue_(base::SerialQueue::create(kTaskQueueName)) {}

void YMAudioCapture::observeAudioSession() {
    observe(media::AudioSession::kRouteChangeNotification, &audioSession(), &YMAudioCapture::handleRouteChange);
    observe(media::AudioSession::kInterruptionNotification, &audioSession(), &YMAudioCapture::handleInterruption);
}

void YMAudioCapture::setUpUnit() {
    unit_ = media::AudioUnit::createMicrophoneUnit();
    // Without a unit, the capture still exists. Every later use of unit_ checks for null.
    if (!unit_) {
        postComponentFailed();
        return;
    }
    unit_->setInputEnabled(true);
    unit_->setInputFormat(pcmFormat());
    // Held by hand: the render thread's callback returns a status, which a weak call cannot.
    std::weak_ptr<YMAudioCapture> weak = weak_from_this();
    unit_->setInputCallback([weak](media::AudioUnit& unit, uint32_t frames) -> int32_t {
        auto capture = weak.lock();
        // Once the capture is gone, the render callback answers -1 and no data is delivered.
        if (!capture) return -1;
        return capture->renderInput(unit, frames);
    });
    // A failed initialise posts the failure notice but keeps the unit. A later restart may
    // initialise it again.
    if (unit_->initialize() != media::AudioUnitStatus::ok) postComponentFailed();
}

void YMAudioCapture::configureAudioSession() {
    audioSession().setPreferredSampleRate(double(configuration_->audioSampleRate()));
    useRecordingCategory();
    // The session is activated twice: first with the notify-others option, then plainly.
    audioSession().setActive(true, media::kAudioSessionNotifyOthersOnDeactivation);
    audioSession().setActive(true);
}

void YMAudioCapture::requestRecordPermission() {
    // The answer comes on the session's thread; the recorder and its tick live on the main one.
    auto grantedOnMain = weaklyOnMain([](YMAudioCapture& self) {
        if (self.levelDetectionEnabled_) self.setup();
    });
    audioSession().requestRecordPermission([grantedOnMain](bool granted) {
        base::DebugLog::log(granted ? "granted" : "denied");
        // On denial nothing more happens. recorder_ stays null, so meteredPeak yields nothing,
        // though the tick still applies the mute key.
        if (granted) grantedOnMain();
    });
}

void YMAudioCapture::scheduleLevelTimer() {
    // The check runs under the same lock that invalidateTimers uses. If timers are invalidated
    // before this turn comes, no timer is ever scheduled.
    onNextTurn([](YMAudioCapture& self) {
        std::lock_guard lock(self.levelMutex_);
        if (self.timersInvalidated_) return;
        self.levelTimer_ = self.scheduleTimer(kLevelInterval, true, &YMAudioCapture::levelTimerCallback);
    });
}

void YMAudioCapture::postComponentFailed() {
    base::Queue::main()->async([] { base::NotificationCenter::defaultCenter().post(kComponentFailedNotification); });
}

media::PcmFormat YMAudioCapture::pcmFormat() const {
    return {double(configuration_->audioSampleRate()), int(configuration_->numberOfChannels())};
}

YMAudioCapture::~YMAudioCapture() {
    base::DebugLog::log("YMAudioCapture deallocated");
    base::NotificationCenter::defaultCenter().removeObserver(this);
    if (!unit_) return;
    // Released from inside a render (its last owner let go there): the unit cannot be waited for.
    if (unit_->isCurrentRenderThread()) {
        tearDownUnit();
    } else {
        // Running on the task queue orders the teardown after any start, stop or restart still
        // queued there.
        taskQueue_->sync([this] { tearDownUnit(); });
    }
}

void YMAudioCapture::tearDownUnit() {
    isRunning_ = false;
    unit_->stop();
    unit_.reset();
}

// ---- Rendering (the unit's render thread) ------------------------------------------------

int32_t YMAudioCapture::renderInput(media::AudioUnit& unit, uint32_t frames) {
    // One buffer with the stream's channels, interleaved; the unit supplies the memory.
    media::AudioBuffer buffer{int(configuration_->numberOfChannels()), 0, nullptr};
    const int32_t status = unit.render(frames, buffer);
    // Zeroing happens before the status check and only when the unit supplied memory. Even a
    // failed render leaves silence while muted.
    if (muted_ && buffer.data) std::memset(buffer.data, 0, buffer.byteSize);
    if (status != media::AudioUnitStatus::ok) return status;
    ++pcmCallbackCount;
    auto delegate = delegate_.get().lock();
    if (delegate) {
        // The time is renderTime scaled by 1000 and truncated; for example, 12.3456 becomes 12345.
        delegate->audioData(this, std::span(static_cast<const uint8_t*>(buffer.data), buffer.byteSize),
                            static_cast<uint64_t>(unit.renderTime() * 1000.0));
    }
    return status;
}

void YMAudioCapture::setDelegate(std::weak_ptr<YMAudioCaptureDelegate> delegate) {
    delegate_.set(std::move(delegate));
}

// ---- Running, restarting -----------------------------------------------------------------

void YMAudioCapture::setRunning(bool running) {
    // exchange makes a repeated request a no-op. For example, calling setRunning(true) twice
    // queues only one start.
    if (running_.exchange(running) == running) return;
    if (running) {
        taskQueue_->async(weakly(&YMAudioCapture::startUnit));
    } else {
        stopOnTaskQueue([](YMAudioCapture& capture) { capture.stopUnit(); });
    }
}

void YMAudioCapture::startUnit() {
    isRunning_ = true;
    base::DebugLog::log("MicrophoneSource: startRunning");
    useRecordingCategory();
    if (unit_) unit_->start();
}

void YMAudioCapture::stopUnit() {
    isRunning_ = false;
    base::DebugLog::log("MicrophoneSource: stopRunning");
    if (unit_) unit_->stop();
}

// The step is held weakly, so it does nothing if the capture is gone by the time it runs.
void YMAudioCapture::stopOnTaskQueue(std::function<void(YMAudioCapture&)> step) {
    std::function<void()> task = weakly(std::move(step));
    if (unit_ && unit_->isCurrentRenderThread()) {
        taskQueue_->async(std::move(task));
    } else {
        taskQueue_->sync(task);
    }
}

void YMAudioCapture::qzRestartUnit() {
    // Only a capture whose requested state is running is rebuilt.
    if (!running_) return;
    taskQueue_->async(weakly(&YMAudioCapture::restartUnit));
}

void YMAudioCapture::restartUnit() {
    if (!unit_) return;
    audioSession().setPreferredSampleRate(double(configuration_->audioSampleRate()));
    useRecordingCategory();
    audioSession().setActive(true);
    // The unit must be stopped and uninitialised before its input format can be replaced. The
    // format is read from the configuration again, so rate or channel changes take effect here.
    unit_->stop();
    const int32_t uninitialized = unit_->uninitialize();
    unit_->setInputFormat(pcmFormat());
    const int32_t initialized = unit_->initialize();
    const int32_t started = unit_->start();
    {
        auto& status = lastRestartStatus();
        std::lock_guard lock(status.mutex);
        status.uninitialize = uninitialized;
        status.initialize = initialized;
        status.start = started;
    }
    // A failed uninitialise alone is recorded but not logged.
    if (initialized != media::AudioUnitStatus::ok || started != media::AudioUnitStatus::ok) {
        base::Log::log("qzRestartUnit: uninit=" + std::to_string(uninitialized) + " init=" +
                       std::to_string(initialized) + " start=" + std::to_string(started));
    }
}

uint64_t YMAudioCapture::qzPcmCallbackCount() { return pcmCallbackCount; }

std::string YMAudioCapture::qzLastRestartStatus() {
    auto& status = lastRestartStatus();
    std::lock_guard lock(status.mutex);
    return "u" + std::to_string(status.uninitialize) + "/i" + std::to_string(status.initialize) + "/s" +
           std::to_string(status.start);
}

// ---- Audio session notices ---------------------------------------------------------------

void YMAudioCapture::handleInterruption(const base::Notification& notification) {
    const auto type = integerOf(notification.userInfo, media::AudioSession::kInterruptionTypeKey);
    const bool ended = type == int64_t(media::AudioInterruptionType::ended);
    base::Log::log("handleInterruption: " + notification.name + " reason " +
                   (ended ? "AVAudioSessionInterruptionTypeEnded" : ""));
    // Only the unit is stopped; isRunning_ stays true, so the matching end of the interruption can
    // resume it.
    if (type == int64_t(media::AudioInterruptionType::began) && isRunning_) {
        stopOnTaskQueue([](YMAudioCapture& capture) {
            base::DebugLog::log("MicrophoneSource: stopRunning");
            if (capture.unit_) capture.unit_->stop();
        });
        return;
    }
    const auto options = integerOf(notification.userInfo, media::AudioSession::kInterruptionOptionKey);
    // The unit resumes only when the end carries the resume option and the capture was running.
    if (ended && (options & media::kAudioInterruptionShouldResume) && isRunning_) {
        taskQueue_->async(weakly([](YMAudioCapture& self) {
            base::DebugLog::log("MicrophoneSource: startRunning");
            if (self.unit_) self.unit_->start();
        }));
    }
}

// Route changes are only logged and change nothing.
void YMAudioCapture::handleRouteChange(const base::Notification& notification) {
    const auto reason = integerOf(notification.userInfo, media::AudioSession::kRouteChangeReasonKey);
    base::DebugLog::log("handleRouteChange reason is " + routeChangeReasonText(reason));
}

// ---- Level detection (main thread) -------------------------------------------------------

void YMAudioCapture::setup() {
    media::AudioRecorderSettings settings;
    settings.sampleRate = 44100.0;
    settings.format = media::AudioFormatID::appleLossless;
    settings.channels = 2;
    settings.encoderQuality = 127;
    auto recorder = media::AudioRecorder::create(kMeteringPath, settings);
    // If creation fails, recorder_ stays null and metering is skipped on every tick.
    if (!recorder) return;
    recorder->setMeteringEnabled(true);
    recorder->record();
    recorder->updateMeters();
    // Only the hand-over takes the lock. The recorder is set up before other threads can see it.
    std::lock_guard lock(levelMutex_);
    recorder_ = std::move(recorder);
}

void YMAudioCapture::levelTimerCallback() {
    applyStreamMute();
    const auto peak = meteredPeak();
    if (!peak) return;
    // At or below the threshold counts as quiet, so -20.5 is quiet and -20.4 is loud.
    if (*peak <= kLoudThreshold) {
        soundCount_ = 0;
        return;
    }
    base::DebugLog::log("SOUND!!!!");
    // soundCount_ makes only the first loud tick of a spell alert. For example, the peaks -30,
    // -10, -5, -25 and -8 alert at -10 and at -8, and -25 resets the count in between.
    if (soundCount_ != 0) return;
    if (!defaults().boolForKey(CaptureKey::kAudioMotionEnabled) ||
        defaults().boolForKey(DefaultsKey::kAlreadyVideoRecordStarted)) {
        // Returning here leaves soundCount_ at 0, so the next loud tick checks the keys again.
        return;
    }
    if (defaults().boolForKey(CaptureKey::kAutoAudioDetectorRecord) &&
        !defaults().boolForKey(DefaultsKey::kAlreadyVideoRecordStarted)) {
        // The recording request is posted before the alert is sent.
        base::NotificationCenter::defaultCenter().post(DetectionNotification::kStartAutoRecording, this);
    }
    DetectionAlert::send(PushMessageType::sound, DetectionAlert::Reply::logged);
    soundCount_ = 1;
}

// The stream's mute follows the key whether or not the level recorder could be made.
void YMAudioCapture::applyStreamMute() { muted_ = defaults().boolForKey(DefaultsKey::kIsStreamMuted); }

std::optional<float> YMAudioCapture::meteredPeak() {
    std::lock_guard lock(levelMutex_);
    if (!recorder_) return std::nullopt;
    recorder_->updateMeters();
    return recorder_->peakPowerForChannel(kMeteredChannel);
}

void YMAudioCapture::startLevelRecorder() {
    std::lock_guard lock(levelMutex_);
    if (recorder_) recorder_->record();
}

void YMAudioCapture::stopLevelRecorder() {
    std::lock_guard lock(levelMutex_);
    if (recorder_) recorder_->stop();
}

void YMAudioCapture::invalidateTimers() {
    std::shared_ptr<base::Timer> timer;
    {
        std::lock_guard lock(levelMutex_);
        timersInvalidated_ = true;
        // The timer is taken out under the lock but invalidated outside it.
        timer = std::move(levelTimer_);
    }
    if (!timer) return;
    // Invalidation always happens on the main thread, where the tick runs. Off the main thread it
    // is queued there instead of waited for.
    if (base::RunLoop::isMainThread()) {
        timer->invalidate();
    } else {
        base::Queue::main()->async([timer] { timer->invalidate(); });
    }
}

// Returns a shared copy taken under the lock, so the caller can use it after the lock is released.
std::shared_ptr<media::AudioRecorder> YMAudioCapture::recorder() const {
    std::lock_guard lock(levelMutex_);
    return recorder_;
}

std::shared_ptr<base::Timer> YMAudioCapture::levelTimer() const {
    std::lock_guard lock(levelMutex_);
    return levelTimer_;
}
