#include "monitor/WatchCameraState.h"

#include "monitor/MonitorCameraRecord.h"
#include "platform/base/RunLoop.h"

namespace {

constexpr double kQualityTouchGuard = 3;
constexpr double kRestartKickInterval = 8;
constexpr int64_t kHealthyPollEvery = 6;

int64_t& processPollTicks() {
    static int64_t ticks = 0;
    return ticks;
}

}  // namespace

WatchCameraState::~WatchCameraState() { stopPoll(); }

void WatchCameraState::applyRecord(const MonitorCameraRecord& record) {
    brightLevel = record.brightLevel;
    audioMotion = record.audioMotion;
    videoMotion = record.videoMotion;
    autoVideoSrv = record.autoRecordVideo;
    autoAudioSrv = record.autoRecordAudio;
    isLocked = record.locked;
    torchEnabled = record.torch;
    hdEnabled = record.hd;
    cameraEnabled = record.frontCamera;
    nightModeEnabled = record.nightMode;
}

void WatchCameraState::applyIdle() {
    isLocked = false;
    torchEnabled = false;
    hdEnabled = false;
    cameraEnabled = false;
    nightModeEnabled = false;
}

bool WatchCameraState::acceptRecordQualityLevel(std::optional<int32_t> level, double wallTime) {
    if (!level || *level == qualityLevel) return false;
    if (wallTime - qualityTouchedAt <= kQualityTouchGuard) return false;
    qualityLevel = *level;
    return true;
}

void WatchCameraState::touchQualityLevel(int32_t level, double wallTime) {
    qualityLevel = level;
    qualityTouchedAt = wallTime;
}

bool WatchCameraState::takeRestartKick(double wallTime) {
    if (wallTime - lastRestartKick_ < kRestartKickInterval) return false;
    lastRestartKick_ = wallTime;
    return true;
}

void WatchCameraState::startPoll(double seconds, std::function<void()> tick) {
    stopPoll();
    pollTimer_ = base::Timer::scheduled(seconds, true, weak_from_this(),
                                        std::function<void(WatchCameraState&, base::Timer&)>(
                                            [tick = std::move(tick)](WatchCameraState&, base::Timer&) { tick(); }));
}

void WatchCameraState::stopPoll() {
    if (!pollTimer_) return;
    pollTimer_->invalidate();
    pollTimer_.reset();
}

bool WatchCameraState::countPollTick(bool mqttHealthy) {
    const int64_t tick = ++processPollTicks();
    if (mqttHealthy && tick % kHealthyPollEvery != 1) return false;
    return queriesInFlight_ <= 0;
}

int64_t WatchCameraState::pollTicks() { return processPollTicks(); }
