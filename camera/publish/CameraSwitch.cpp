/*
 * Coordinates a front/back camera switch: a request either starts a switch or, while one is in
 * flight, is queued. startSwitch bumps a generation, closes the frame gate and has the host rotate
 * and reapply settings. The gate drops frames until the wanted camera has delivered for the settle
 * window or the cap passes, then opens and schedules a geometry check. The switch settles on the
 * first new frame or on the timeout, then runs any queued request; generation checks make stale
 * timers do nothing.
 */
#include "camera/publish/CameraSwitch.h"

#include <nlohmann/json.hpp>

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/media/CaptureConnection.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureDeviceInput.h"

using media::CaptureDevicePosition;

std::string CameraSwitch::qzGeomOfConnection(const media::CaptureConnection* connection) {
    // With a connection, orientation 3, mirrored and no automatic mirroring gives "o3m1a0".
    if (!connection) return "o0m0a0";
    return "o" + std::to_string(connection->videoOrientation()) + "m" + (connection->isVideoMirrored() ? "1" : "0") +
           "a" + (connection->automaticallyAdjustsVideoMirroring() ? "1" : "0");
}

const char* CameraSwitch::positionName(CaptureDevicePosition position) {
    return position == CaptureDevicePosition::front ? "front" : "back";
}

uint64_t CameraSwitch::millisecondsBetween(double from, double to) {
    double milliseconds = (to - from) * 1000;
    // A frame stamped before the switch, or a clock that went backwards, counts as 0 ms instead of
    // wrapping around.
    return milliseconds > 0 ? static_cast<uint64_t>(milliseconds) : 0;
}

bool CameraSwitch::switchInFlight() const {
    std::lock_guard lock(mutex_);
    return qzSwitchInFlight_;
}

bool CameraSwitch::gateClosed() const {
    std::lock_guard lock(mutex_);
    return qzGateClosed_;
}

std::optional<double> CameraSwitch::lastSwitchAt() const {
    std::lock_guard lock(mutex_);
    if (qzSwitchAt_ == 0) return std::nullopt;
    return qzSwitchAt_;
}

uint64_t CameraSwitch::droppedOld() const {
    std::lock_guard lock(mutex_);
    return qzDroppedOld_;
}

uint64_t CameraSwitch::droppedNew() const {
    std::lock_guard lock(mutex_);
    return qzDroppedNew_;
}

void CameraSwitch::setCaptureDevicePosition(CaptureDevicePosition position) {
    auto host = host_.lock();
    if (!host || position == host->cameraInputPosition()) return;
    bool queued = false;
    {
        std::lock_guard lock(mutex_);
        // Only the newest queued position is kept: back then front during one switch leaves front.
        if (qzSwitchInFlight_) {
            qzPendingPosition_ = position;
            queued = true;
        }
    }
    if (queued) {
        host->journal("switch_queued");
        return;
    }
    startSwitch(position);
}

void CameraSwitch::startSwitch(CaptureDevicePosition position) {
    auto host = host_.lock();
    if (!host) return;
    uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        double now = base::Clock::now();
        qzSwitchInFlight_ = true;
        // A new switch discards any queued position.
        qzPendingPosition_ = CaptureDevicePosition::unspecified;
        qzDesiredPosition_ = position;
        qzSwitchAt_ = now;
        // Timers and checks carry this generation and give up once it no longer matches.
        generation = ++qzSwitchGen_;
        qzGateClosed_ = true;
        // The gate opens by this deadline at the latest, even if the new camera never delivers.
        qzGateDeadline_ = now + kGateCap;
        qzDroppedOld_ = 0;
        qzDroppedNew_ = 0;
        qzFirstNewFrameAt_ = 0;
    }
    host->journal(std::string("switch_begin_") + positionName(position) + "_" + host->currentGeometry());
    host->parkTorch();
    // The commit geometry is recorded only when rotateCamera returns true; otherwise the later
    // check compares against "?".
    if (host->rotateCamera()) {
        std::string geometry = host->currentGeometry();
        {
            std::lock_guard lock(mutex_);
            qzGeomAtCommit_ = geometry;
        }
        host->journal(std::string("conn_commit_") + positionName(host->cameraInputPosition()) + "_" + geometry);
    }
    host->reapplyCameraSettings();
    scheduleTimeout(generation);
}

void CameraSwitch::scheduleTimeout(uint64_t generation) {
    // Only the switch that scheduled this timeout may settle by it.
    afterDelay(kSettleTimeout, [generation](CameraSwitch& self) {
        {
            std::lock_guard lock(self.mutex_);
            if (self.qzSwitchGen_ != generation) return;
        }
        self.qzSettleSwitchByTimeout(true);
    });
}

bool CameraSwitch::qzGateFrameFromConnection(const media::CaptureConnection& connection, double at) {
    std::unique_lock lock(mutex_);
    if (!qzGateClosed_) return true;
    uint64_t ms = millisecondsBetween(qzSwitchAt_, at);
    // Past the cap every frame passes, whichever camera it comes from.
    if (at >= qzGateDeadline_) {
        lock.unlock();
        openGate("cap", ms, connection);
        return true;
    }
    auto input = connection.firstDeviceInput();
    // Frames from the old camera, or from a connection without a device input, are dropped and
    // counted as old.
    if (!input || input->device()->position() != qzDesiredPosition_) {
        ++qzDroppedOld_;
        return false;
    }
    // First frame of the wanted camera: the switch settles on the next run-loop turn, while the
    // gate stays closed for the settle window; the host is called outside the lock.
    if (qzFirstNewFrameAt_ == 0) {
        qzFirstNewFrameAt_ = at;
        lock.unlock();
        if (auto host = host_.lock()) {
            host->journal("switch_frame1_" + std::to_string(ms) + "ms_" + qzGeomOfConnection(&connection));
        }
        onNextTurn([](CameraSwitch& self) { self.qzSettleSwitchByTimeout(false); });
        lock.lock();
    }
    // Later frames of the new camera are dropped until the settle window after the first has
    // passed.
    if (at - qzFirstNewFrameAt_ < kSettleWindow) {
        ++qzDroppedNew_;
        return false;
    }
    lock.unlock();
    openGate("ok", ms, connection);
    return true;
}

void CameraSwitch::openGate(const char* reason, uint64_t ms, const media::CaptureConnection& connection) {
    uint64_t generation = 0;
    std::string commit;
    uint64_t droppedOld = 0;
    uint64_t droppedNew = 0;
    {
        std::lock_guard lock(mutex_);
        // Opening the gate leaves qzSwitchInFlight_ as settling set it.
        qzGateClosed_ = false;
        generation = qzSwitchGen_;
        commit = qzGeomAtCommit_.value_or("?");
        droppedOld = qzDroppedOld_;
        droppedNew = qzDroppedNew_;
    }
    std::string open = qzGeomOfConnection(&connection);
    if (auto host = host_.lock()) {
        host->journal(std::string("switch_gate_") + reason + "_" + std::to_string(ms) + "ms_old" +
                      std::to_string(droppedOld) + "_new" + std::to_string(droppedNew) + "_" + open);
    }
    afterDelay(kGeometryCheckDelay, [generation, open, commit](CameraSwitch& self) {
        self.checkGeometry(generation, open, commit);
    });
}

void CameraSwitch::checkGeometry(uint64_t generation, const std::string& open, const std::string& commit) {
    auto host = host_.lock();
    if (!host) return;
    {
        std::lock_guard lock(mutex_);
        if (qzSwitchGen_ != generation) {
            host->journal("conn_check_skipped");
            return;
        }
    }
    std::string late = host->currentGeometry();
    // Stable only when all three agree; any difference goes out as a conn_drift report with the
    // three values.
    if (late == open && late == commit) {
        host->journal("conn_stable_" + late);
    } else {
        host->report("conn_drift", {{"commit", commit}, {"open", open}, {"late", late}});
    }
}

void CameraSwitch::qzSettleSwitchByTimeout(bool byTimeout) {
    auto host = host_.lock();
    if (!host) return;
    CaptureDevicePosition pending;
    uint64_t ms = 0;
    {
        std::lock_guard lock(mutex_);
        // Whichever of the first-frame turn and the timeout comes second finds the flag cleared
        // and returns.
        if (!qzSwitchInFlight_) return;
        qzSwitchInFlight_ = false;
        ms = millisecondsBetween(qzSwitchAt_, base::Clock::now());
        pending = qzPendingPosition_;
        qzPendingPosition_ = CaptureDevicePosition::unspecified;
    }
    host->journal(std::string("switch_") + (byTimeout ? "noframe" : "ok") + "_" + std::to_string(ms) + "ms_" +
                  host->currentGeometry());
    // A queued position other than the camera now in use starts the next switch instead of
    // switchSettled; one equal to it is dropped.
    if (pending != CaptureDevicePosition::unspecified && pending != host->cameraInputPosition()) {
        setCaptureDevicePosition(pending);
        return;
    }
    host->switchSettled();
}
