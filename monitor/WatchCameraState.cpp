/*
 * Holds the camera's last known switches and levels and paces the info poll. `applyRecord` and
 * `applyIdle` overwrite the values. The quality level goes through `quality_` and the 3 s guard,
 * so a recent change by the person wins over the record. One repeating timer is owned here, and
 * `countPollTick` combines a counter shared by the whole process with this screen's queries in
 * flight.
 */
#include "monitor/WatchCameraState.h"

#include <algorithm>

#include "monitor/MonitorCameraRecord.h"
#include "platform/base/RunLoop.h"

namespace {

constexpr double kQualityTouchGuard = 3;
constexpr double kRestartKickInterval = 8;
constexpr int64_t kHealthyPollEvery = 6;

// A function-local static, so every instance shares one counter starting at 0.
int64_t& processPollTicks() {
    static int64_t ticks = 0;
    return ticks;
}

}  // namespace

WatchCameraState::~WatchCameraState() { stopPoll(); }

void WatchCameraState::applyRecord(const MonitorCameraRecord& record) {
    brightnessLevel_ = record.brightLevel;
    soundDetection_ = record.audioMotion;
    motionDetection_ = record.videoMotion;
    autoVideoRecordingOnServer_ = record.autoRecordVideo;
    autoAudioRecordingOnServer_ = record.autoRecordAudio;
    screenLocked_ = record.locked;
    torchOn_ = record.torch;
    hdOn_ = record.hd;
    frontCameraInUse_ = record.frontCamera;
    nightModeOn_ = record.nightMode;
}

void WatchCameraState::applyIdle() {
    screenLocked_ = false;
    torchOn_ = false;
    hdOn_ = false;
    frontCameraInUse_ = false;
    nightModeOn_ = false;
}

bool WatchCameraState::acceptRecordQualityLevel(std::optional<int32_t> level, double wallTime) {
    if (!level || *level == quality_.level()) return false;
    // Touched at 100.0, a record read at 103.0 is refused (3 ≤ 3), while one read at 103.5 is
    // taken.
    if (wallTime - quality_.touchedAt() <= kQualityTouchGuard) return false;
    quality_.confirm(*level);
    return true;
}

void WatchCameraState::restoreQualityLevel(std::optional<int64_t> stored) {
    // A stored 5 becomes 2 and -1 becomes 0; nothing stored gives 2.
    quality_.confirm(stored ? static_cast<int32_t>(std::clamp<int64_t>(*stored, 0, 2)) : 2);
}

bool WatchCameraState::takeRestartKick(double wallTime) {
    // `lastRestartKick_` starts at 0, so the first kick passes. After a kick at 100, one at 107.9
    // is refused and one at 108 passes.
    if (wallTime - lastRestartKick_ < kRestartKickInterval) return false;
    lastRestartKick_ = wallTime;
    return true;
}

void WatchCameraState::startPoll(double seconds, std::function<void()> tick) {
    // Stopping first keeps a single repeating timer, whatever interval was used before.
    stopPoll();
    pollTimer_ = scheduleTimer(seconds, true, [tick = std::move(tick)](WatchCameraState&) { tick(); });
}

void WatchCameraState::stopPoll() {
    if (!pollTimer_) return;
    pollTimer_->invalidate();
    pollTimer_.reset();
}

bool WatchCameraState::countPollTick(bool mqttHealthy) {
    const int64_t tick = ++processPollTicks();
    // The counter grows on every call. With MQTT healthy only ticks 1, 7, 13, … may query;
    // otherwise every tick may.
    if (mqttHealthy && tick % kHealthyPollEvery != 1) return false;
    // Any positive count of queries in flight blocks the tick.
    return queriesInFlight_ <= 0;
}

int64_t WatchCameraState::pollTicks() { return processPollTicks(); }
