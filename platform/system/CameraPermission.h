#pragma once
// The system's camera permission: not determined, restricted, denied or authorised. Asking shows
// the system prompt once; the person's answer is chosen by tests through the system side and
// arrives later, on a thread of its own, as the phone's does. (The microphone permission is the
// audio session's.)
#include <functional>
#include <memory>
#include <mutex>

namespace base {
class SerialQueue;
}

namespace sys {

enum class CameraAuthorizationStatus { notDetermined, restricted, denied, authorized };

class CameraPermission {
public:
    static CameraPermission& shared();

    CameraAuthorizationStatus authorizationStatus() const;
    // Asks once; later requests get the stored answer. The response runs on the permission's thread.
    void requestAccess(std::function<void(bool granted)> response);

    // ---- The system side ----
    void setAuthorizationStatus(CameraAuthorizationStatus status);
    // What the person answers when asked (granted by default).
    void setAnswer(bool granted);
    // Not determined, answered "granted".
    void resetForTesting();

    CameraPermission(const CameraPermission&) = delete;
    CameraPermission& operator=(const CameraPermission&) = delete;

private:
    CameraPermission();

    mutable std::mutex mutex_;
    CameraAuthorizationStatus status_ = CameraAuthorizationStatus::notDetermined;
    bool answer_ = true;
    std::shared_ptr<base::SerialQueue> queue_;
};

}  // namespace sys
