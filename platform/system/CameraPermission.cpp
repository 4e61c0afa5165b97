#include "CameraPermission.h"

#include "platform/base/Queue.h"

namespace sys {

CameraPermission& CameraPermission::shared() {
    static CameraPermission permission;
    return permission;
}

CameraPermission::CameraPermission() : queue_(base::SerialQueue::create("sys.camera-permission")) {}

CameraAuthorizationStatus CameraPermission::authorizationStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void CameraPermission::requestAccess(std::function<void(bool granted)> response) {
    // A restricted or denied status stays as it is and is reported as not granted. The response
    // runs on the queue's thread after the lock is released, so it may call authorizationStatus
    // without deadlocking.
    queue_->async([this, response = std::move(response)] {
        bool granted;
        {
            std::lock_guard lock(mutex_);
            if (status_ == CameraAuthorizationStatus::notDetermined) {
                status_ = answer_ ? CameraAuthorizationStatus::authorized : CameraAuthorizationStatus::denied;
            }
            granted = status_ == CameraAuthorizationStatus::authorized;
        }
        if (response) response(granted);
    });
}

void CameraPermission::setAuthorizationStatus(CameraAuthorizationStatus status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

void CameraPermission::setAnswer(bool granted) {
    std::lock_guard lock(mutex_);
    answer_ = granted;
}

void CameraPermission::resetForTesting() {
    std::lock_guard lock(mutex_);
    status_ = CameraAuthorizationStatus::notDetermined;
    answer_ = true;
}

}  // namespace sys
