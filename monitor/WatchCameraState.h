#pragma once
// The camera's state as the monitor last knew it, from the camera's record or from the person's
// own commands (night mode, HD and quality level, front camera, torch, screen lock, brightness,
// detection and auto-recording), and what keeps it fresh: the repeating info poll with the
// process-wide tick count and the queries under way, and the at-most-every-8-s restart kick.
//
// It owns the values and the poll timer; the screen draws its buttons from the values and sends
// the queries. Main thread only; the poll timer holds it weakly.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace base {
class Timer;
}
struct MonitorCameraRecord;

class WatchCameraState : public std::enable_shared_from_this<WatchCameraState> {
public:
    WatchCameraState() = default;
    ~WatchCameraState();
    WatchCameraState(const WatchCameraState&) = delete;
    WatchCameraState& operator=(const WatchCameraState&) = delete;

    // Takes every value of the record except its quality level.
    void applyRecord(const MonitorCameraRecord& record);
    // No record: a camera that does nothing (detection and brightness stay as they were).
    void applyIdle();
    // The record's level wins unless it is the same or the person changed the level within 3 s.
    bool acceptRecordQualityLevel(std::optional<int32_t> level, double wallTime);
    // The person's own change of the quality level.
    void touchQualityLevel(int32_t level, double wallTime);
    // At most one restart kick every 8 s; true when this one may run (and it is counted).
    bool takeRestartKick(double wallTime);
    double lastRestartKick() const { return lastRestartKick_; }

    // The repeating info poll; `tick` runs on every firing while this state exists.
    void startPoll(double seconds, std::function<void()> tick);
    void stopPoll();
    const std::shared_ptr<base::Timer>& pollTimer() const { return pollTimer_; }
    // Counts a tick of the process's polls; while MQTT is healthy only every sixth one queries,
    // and none while a query of this screen is under way.
    bool countPollTick(bool mqttHealthy);
    static int64_t pollTicks();
    void queryStarted() { ++queriesInFlight_; }
    void queryEnded() { --queriesInFlight_; }

    bool nightModeEnabled = false;
    bool hdEnabled = false;
    // The camera uses its front camera.
    bool cameraEnabled = false;
    bool torchEnabled = false;
    bool isLocked = false;
    // 0 FHD, 1 HD, 2 SD.
    int32_t qualityLevel = 2;
    double qualityTouchedAt = 0;
    int32_t brightLevel = 0;
    int32_t audioMotion = 0;
    int32_t videoMotion = 0;
    int32_t autoAudioSrv = 0;
    int32_t autoVideoSrv = 0;

private:
    std::shared_ptr<base::Timer> pollTimer_;
    int queriesInFlight_ = 0;
    double lastRestartKick_ = 0;
};
