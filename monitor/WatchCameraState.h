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

#include "monitor/QualityLevelPresses.h"
#include "platform/base/WeakCalls.h"

namespace base {
class Timer;
}
struct MonitorCameraRecord;

class WatchCameraState : public std::enable_shared_from_this<WatchCameraState>, public base::WeakCalls<WatchCameraState> {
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
    // The person's own steps of the quality level and their answers (QualityLevelPresses).
    QualityLevelPresses& qualityPresses() { return quality_; }
    // At most one restart kick every 8 s; true when this one may run (and it is counted).
    bool takeRestartKick(double wallTime);
    double lastRestartKick() const { return lastRestartKick_; }

    // The repeating info poll; `tick` runs on every firing while this state exists.
    void startPoll(double seconds, std::function<void()> tick);
    void stopPoll();
    // Counts a tick of the process's polls; while MQTT is healthy only every sixth one queries,
    // and none while a query of this screen is under way.
    bool countPollTick(bool mqttHealthy);
    // Poll ticks of the process so far (one counter for every monitor screen).
    static int64_t pollTicks();
    void queryStarted() { ++queriesInFlight_; }
    void queryEnded() { --queriesInFlight_; }

    // The camera's switches as the record or a confirmed command last set them.
    bool nightModeOn() const { return nightModeOn_; }
    bool hdOn() const { return hdOn_; }
    bool frontCameraInUse() const { return frontCameraInUse_; }
    bool torchOn() const { return torchOn_; }
    bool screenLocked() const { return screenLocked_; }
    void setNightModeOn(bool on) { nightModeOn_ = on; }
    void setHdOn(bool on) { hdOn_ = on; }
    void setFrontCameraInUse(bool front) { frontCameraInUse_ = front; }
    void setTorchOn(bool on) { torchOn_ = on; }

    // 0 FHD, 1 HD, 2 SD.
    int32_t qualityLevel() const { return quality_.level(); }
    // Wall time of the person's change the shown level stands on.
    double qualityTouchedAt() const { return quality_.touchedAt(); }
    // The level this monitor stored last time; none stored is SD, and a value outside the three
    // levels is taken to the nearest.
    void restoreQualityLevel(std::optional<int64_t> stored);

    // Read from the record only; the settings screens start from them.
    int32_t brightnessLevel() const { return brightnessLevel_; }
    int32_t soundDetection() const { return soundDetection_; }
    int32_t motionDetection() const { return motionDetection_; }
    int32_t autoAudioRecordingOnServer() const { return autoAudioRecordingOnServer_; }
    int32_t autoVideoRecordingOnServer() const { return autoVideoRecordingOnServer_; }

private:
    std::shared_ptr<base::Timer> pollTimer_;
    int queriesInFlight_ = 0;
    double lastRestartKick_ = 0;
    bool nightModeOn_ = false;
    bool hdOn_ = false;
    bool frontCameraInUse_ = false;
    bool torchOn_ = false;
    bool screenLocked_ = false;
    QualityLevelPresses quality_;
    int32_t brightnessLevel_ = 0;
    int32_t soundDetection_ = 0;
    int32_t motionDetection_ = 0;
    int32_t autoAudioRecordingOnServer_ = 0;
    int32_t autoVideoRecordingOnServer_ = 0;
};
