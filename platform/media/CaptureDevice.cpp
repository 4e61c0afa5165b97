/*
 * Keeps a process-wide registry of device objects, cameras keyed by unique id plus a single
 * microphone. It rebuilds a camera's object only when the camera list reports different info for
 * it. Each device guards its settings with its own mutex. Every setter takes that mutex and then
 * asks mayChange(), which refuses and logs unless the configuration lock is held. A video device
 * gets its picture source at construction: the machine's camera through MachineDevices, or a
 * synthetic source chosen by position.
 */
#include "platform/media/CaptureDevice.h"

#include <algorithm>
#include <map>

#include "platform/base/Log.h"
#include "platform/media/MachineDevices.h"
#include "platform/media/SyntheticVideoSource.h"

namespace media {

namespace {

// Cameras that leave the list keep their entries here.
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<CaptureDevice>> cameras;
    std::shared_ptr<CaptureDevice> microphone;
};

Registry& registry() {
    static Registry shared;
    return shared;
}

// At 30 frames per second this gives Time::make(1000, 30000). The factor 1000 keeps three decimals
// of a rate such as 29.97, and the cast drops the rest.
Time frameDuration(double framesPerSecond) { return Time::make(1000, static_cast<int32_t>(framesPerSecond * 1000)); }

}  // namespace

std::vector<std::shared_ptr<CaptureDevice>> CaptureDevice::builtInWideAngleCameras() {
    // The camera list is read before the registry lock is taken.
    auto infos = CaptureDevices::shared().builtInWideAngleCameras();
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    std::vector<std::shared_ptr<CaptureDevice>> cameras;
    for (const auto& info : infos) {
        auto& device = shared.cameras[info.uniqueId];
        // An object whose info changed is replaced, and its settings are lost with it. Otherwise
        // the same object is returned each time.
        if (!device || device->info() != info) device = std::make_shared<CaptureDevice>(info, MediaType::video);
        cameras.push_back(device);
    }
    return cameras;
}

std::vector<std::shared_ptr<CaptureDevice>> CaptureDevice::builtInMicrophones() {
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    // Made on first ask and kept until resetForTesting().
    if (!shared.microphone) {
        shared.microphone = std::make_shared<CaptureDevice>(
            CaptureDeviceInfo{"builtin-microphone", CaptureDevicePosition::unspecified, {}}, MediaType::audio);
    }
    return {shared.microphone};
}

void CaptureDevice::resetForTesting() {
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    // Objects still held elsewhere live on but are never handed out again.
    shared.cameras.clear();
    shared.microphone.reset();
}

CaptureDevice::CaptureDevice(CaptureDeviceInfo info, MediaType mediaType)
    : info_(std::move(info)),
      mediaType_(mediaType),
      minFrameDuration_(frameDuration(kDefaultFrameRate)),
      maxFrameDuration_(frameDuration(kDefaultFrameRate)) {
    // An audio device gets no video source. Minimum and maximum frame durations both start at the
    // default.
    if (mediaType_ == MediaType::video && !info_.isSynthetic()) {
        videoSource_ = MachineDevices::installed().openCamera(info_);
    } else if (mediaType_ == MediaType::video) {
        videoSource_ = std::make_shared<SyntheticVideoSource>(info_.position == CaptureDevicePosition::front
                                                                  ? SyntheticVideoSource::Look::front
                                                                  : SyntheticVideoSource::Look::back);
    }
}

bool CaptureDevice::lockForConfiguration(std::string* error) {
    std::lock_guard lock(mutex_);
    // The lock is a single flag, so one unlockForConfiguration() undoes any number of lock calls.
    if (lockFails_) {
        if (error) *error = "The device " + info_.uniqueId + " could not be locked for configuration";
        return false;
    }
    locked_ = true;
    return true;
}

void CaptureDevice::unlockForConfiguration() {
    std::lock_guard lock(mutex_);
    locked_ = false;
}

bool CaptureDevice::isLockedForConfiguration() const {
    std::lock_guard lock(mutex_);
    return locked_;
}

bool CaptureDevice::mayChange(const char* property) const {
    // When locked, nothing is logged.
    if (locked_) return true;
    base::Log::log(std::string("CaptureDevice ") + info_.uniqueId + ": " + property +
                   " changed without the configuration lock; ignored");
    return false;
}

// A machine's camera has no torch we could drive (webcams have none).
bool CaptureDevice::hasTorch() const {
    // True only for a synthetic back camera.
    return mediaType_ == MediaType::video && info_.position == CaptureDevicePosition::back && info_.isSynthetic();
}

bool CaptureDevice::isTorchAvailable() const { return hasTorch(); }

CaptureTorchMode CaptureDevice::torchMode() const {
    std::lock_guard lock(mutex_);
    return torchMode_;
}

float CaptureDevice::torchLevel() const {
    std::lock_guard lock(mutex_);
    return torchLevel_;
}

bool CaptureDevice::setTorchMode(CaptureTorchMode mode) {
    // hasTorch() reads only constant fields, so it is checked before the mutex. The level follows
    // the mode: 0 when off, 1 when on or automatic.
    if (!hasTorch()) return false;
    std::lock_guard lock(mutex_);
    if (!mayChange("torchMode")) return false;
    torchMode_ = mode;
    torchLevel_ = mode == CaptureTorchMode::off ? 0.0f : 1.0f;
    return true;
}

bool CaptureDevice::setTorchModeOnWithLevel(float level, int* errorCode) {
    const auto refuse = [errorCode](int code) {
        if (errorCode) *errorCode = code;
        return false;
    };
    // The level is checked before the lock, so an unlocked device asked for level 2 reports
    // invalidLevel. NaN fails the level > 0 test.
    if (!hasTorch() || !(level > 0 && level <= 1)) return refuse(CaptureDeviceErrorCode::invalidLevel);
    std::lock_guard lock(mutex_);
    if (!mayChange("torchLevel")) return refuse(CaptureDeviceErrorCode::notLocked);
    // For example, with a maximum of 0.5, a request for 0.8 is refused and nothing changes.
    if (level > maxTorchLevel_) return refuse(CaptureDeviceErrorCode::torchLevelUnavailable);
    torchMode_ = CaptureTorchMode::on;
    torchLevel_ = level;
    return true;
}

double CaptureDevice::videoZoomFactor() const {
    std::lock_guard lock(mutex_);
    return zoomFactor_;
}

bool CaptureDevice::setVideoZoomFactor(double factor) {
    // The negated range also refuses NaN. Out-of-range factors are refused without logging, even
    // on an unlocked device.
    if (!(factor >= 1 && factor <= kMaxZoomFactor)) return false;
    std::lock_guard lock(mutex_);
    if (!mayChange("videoZoomFactor")) return false;
    zoomFactor_ = factor;
    return true;
}

bool CaptureDevice::isLowLightBoostSupported() const { return mediaType_ == MediaType::video; }

bool CaptureDevice::automaticallyEnablesLowLightBoostWhenAvailable() const {
    std::lock_guard lock(mutex_);
    return lowLightBoost_;
}

bool CaptureDevice::setAutomaticallyEnablesLowLightBoostWhenAvailable(bool enabled) {
    if (!isLowLightBoostSupported()) return false;
    std::lock_guard lock(mutex_);
    if (!mayChange("automaticallyEnablesLowLightBoostWhenAvailable")) return false;
    lowLightBoost_ = enabled;
    return true;
}

float CaptureDevice::exposureTargetBias() const {
    std::lock_guard lock(mutex_);
    return exposureTargetBias_;
}

float CaptureDevice::maxExposureTargetBias() const {
    std::lock_guard lock(mutex_);
    return maxExposureTargetBias_;
}

bool CaptureDevice::setExposureTargetBias(float bias) {
    std::lock_guard lock(mutex_);
    if (!mayChange("exposureTargetBias")) return false;
    // With the default maximum of 8, a bias of 10 becomes 8 and -12 becomes -8.
    exposureTargetBias_ = std::clamp(bias, -maxExposureTargetBias_, maxExposureTargetBias_);
    return true;
}

Time CaptureDevice::activeVideoMinFrameDuration() const {
    std::lock_guard lock(mutex_);
    return minFrameDuration_;
}

Time CaptureDevice::activeVideoMaxFrameDuration() const {
    std::lock_guard lock(mutex_);
    return maxFrameDuration_;
}

bool CaptureDevice::setActiveVideoMinFrameDuration(Time duration) {
    std::lock_guard lock(mutex_);
    if (!mayChange("activeVideoMinFrameDuration")) return false;
    // The minimum is not checked against the maximum.
    minFrameDuration_ = duration.isValid() ? duration : frameDuration(kDefaultFrameRate);
    return true;
}

bool CaptureDevice::setActiveVideoMaxFrameDuration(Time duration) {
    std::lock_guard lock(mutex_);
    if (!mayChange("activeVideoMaxFrameDuration")) return false;
    maxFrameDuration_ = duration.isValid() ? duration : frameDuration(kDefaultFrameRate);
    return true;
}

double CaptureDevice::frameRate() const {
    std::lock_guard lock(mutex_);
    double seconds = minFrameDuration_.seconds();
    // A minimum of 1/60 s gives 60. A zero or negative duration falls back to 30.
    return seconds > 0 ? 1.0 / seconds : kDefaultFrameRate;
}

std::optional<int> CaptureDevice::systemPressureLevel() const {
    std::lock_guard lock(mutex_);
    return pressureLevel_;
}

std::shared_ptr<VideoSource> CaptureDevice::videoSource() const {
    std::lock_guard lock(mutex_);
    return videoSource_;
}

// No configuration lock is needed to swap the source.
void CaptureDevice::setVideoSource(std::shared_ptr<VideoSource> source) {
    std::lock_guard lock(mutex_);
    videoSource_ = std::move(source);
}

void CaptureDevice::setLockFailsForTesting(bool fails) {
    std::lock_guard lock(mutex_);
    lockFails_ = fails;
}

void CaptureDevice::setInputFailsForTesting(bool fails) {
    std::lock_guard lock(mutex_);
    inputFails_ = fails;
}

bool CaptureDevice::inputFailsForTesting() const {
    std::lock_guard lock(mutex_);
    return inputFails_;
}

void CaptureDevice::setRefusedBySessionsForTesting(bool refused) {
    std::lock_guard lock(mutex_);
    refusedBySessions_ = refused;
}

bool CaptureDevice::refusedBySessionsForTesting() const {
    std::lock_guard lock(mutex_);
    return refusedBySessions_;
}

void CaptureDevice::setMaxExposureTargetBiasForTesting(float bias) {
    std::lock_guard lock(mutex_);
    maxExposureTargetBias_ = bias;
    // Narrowing the range re-clamps the current bias, so 6 with a new maximum of 2 becomes 2.
    exposureTargetBias_ = std::clamp(exposureTargetBias_, -bias, bias);
}

void CaptureDevice::setMaxTorchLevelForTesting(float level) {
    std::lock_guard lock(mutex_);
    // The current torch level is left as it is; only later requests are held to the new maximum.
    maxTorchLevel_ = level;
}

void CaptureDevice::setSystemPressureLevelForTesting(std::optional<int> level) {
    std::lock_guard lock(mutex_);
    pressureLevel_ = level;
}

}  // namespace media
