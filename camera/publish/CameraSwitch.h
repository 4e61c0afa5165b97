#pragma once
// The camera switch of the video capture and the frame gate that goes with it. A switch parks
// the old camera's torch, exchanges the camera in the capture session and closes the gate: frames
// that still come from the old camera are held back, and so are the first unsteady frames of the
// new one, until one arrives 0.2 s after the new camera's first frame (or 3.0 s after the switch
// began, whatever the frames). The switch settles at the new camera's first frame or after
// 3.5 s; a request made meanwhile waits (only the last one) and runs when the switch settles, if
// it still asks for another camera; otherwise the capture announces that the switch settled.
// Every step goes to the diagnostics journal with its timing, and 2 s after the gate opens the
// connection's geometry is checked against what it was at the exchange and at the opening.
//
// Threads: requests, settling and the geometry check on the main thread; the gate on the camera
// queue. The switch state is shared between them under one lock. Delayed steps carry the switch
// generation and do nothing for a newer switch.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/WeakCalls.h"
#include "platform/media/CaptureDevices.h"

namespace media {
class CaptureConnection;
}

// What the switch asks of the capture.
class CameraSwitchHost {
public:
    virtual ~CameraSwitchHost() = default;
    // The position of the camera input's device (unspecified without one).
    virtual media::CaptureDevicePosition cameraInputPosition() = 0;
    // Turns the current camera's torch off when it burns.
    virtual void parkTorch() = 0;
    // Exchanges the front and the back camera in the capture session. False when there is no
    // camera facing the other way: then nothing changed and there is no exchange to commit.
    virtual bool rotateCamera() = 0;
    // The configuration's frame rate, and the night boost when night mode is on, for the camera
    // now in use.
    virtual void reapplyCameraSettings() = 0;
    // Geometry text of the picture connection.
    virtual std::string currentGeometry() = 0;
    virtual void journal(const std::string& event) = 0;
    virtual void report(const std::string& event, const nlohmann::json& extra) = 0;
    // Posts "YMVideoCaptureSwitchSettledNotification".
    virtual void switchSettled() = 0;
};

class CameraSwitch : public std::enable_shared_from_this<CameraSwitch>, public base::WeakCalls<CameraSwitch> {
public:
    static constexpr const char* kSettledNotification = "YMVideoCaptureSwitchSettledNotification";
    static constexpr double kGateCap = 3.0;
    static constexpr double kSettleTimeout = 3.5;
    static constexpr double kSettleWindow = 0.2;
    static constexpr double kGeometryCheckDelay = 2.0;

    explicit CameraSwitch(std::weak_ptr<CameraSwitchHost> host) : host_(std::move(host)) {}

    // "o<orientation>m<mirrored>a<automatic mirroring>"; "o0m0a0" without a connection.
    static std::string qzGeomOfConnection(const media::CaptureConnection* connection);
    static const char* positionName(media::CaptureDevicePosition position);

    void setCaptureDevicePosition(media::CaptureDevicePosition position);
    bool switchInFlight() const;
    bool gateClosed() const;
    // Called by the frame path while the gate is closed, with the frame's connection and its
    // arrival time: true to pass the frame on.
    bool qzGateFrameFromConnection(const media::CaptureConnection& connection, double at);
    // byTimeout: the 3.5 s time-out; otherwise the new camera's first frame. Only the first acts.
    void qzSettleSwitchByTimeout(bool byTimeout);
    // For the diagnostics context: the start of the last switch (none before the first).
    std::optional<double> lastSwitchAt() const;
    uint64_t droppedOld() const;
    uint64_t droppedNew() const;

private:
    void startSwitch(media::CaptureDevicePosition position);
    void scheduleTimeout(uint64_t generation);
    void openGate(const char* reason, uint64_t ms, const media::CaptureConnection& connection);
    void checkGeometry(uint64_t generation, const std::string& open, const std::string& commit);
    static uint64_t millisecondsBetween(double from, double to);

    std::weak_ptr<CameraSwitchHost> host_;

    mutable std::mutex mutex_;
    bool qzGateClosed_ = false;
    double qzGateDeadline_ = 0;
    double qzFirstNewFrameAt_ = 0;
    uint64_t qzDroppedOld_ = 0;
    uint64_t qzDroppedNew_ = 0;
    bool qzSwitchInFlight_ = false;
    media::CaptureDevicePosition qzPendingPosition_ = media::CaptureDevicePosition::unspecified;
    media::CaptureDevicePosition qzDesiredPosition_ = media::CaptureDevicePosition::unspecified;
    double qzSwitchAt_ = 0;
    uint64_t qzSwitchGen_ = 0;
    std::optional<std::string> qzGeomAtCommit_;
};
