#pragma once
// What the push service brings, turned into application state:
// - a notification the person opened: "translationID" asks to open that camera (stored for the
//   first screen, which opens it after "RecordingPush"), "openEventLog" the event history; both
//   return to the first screen before they post;
// - a notification received in the background: "audioToPlay" plays a melody or a voice message,
//   "stopRecording" stops the camera's running recording ("stopFromPush");
// - a notification arriving while the application is in front: only "push_type" 6 is shown.
// A pushed camera code is upper-cased and taken only as eight of A-Z and 0-9. Main thread.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/RemoteSounds.h"

namespace sys {
struct OpenedNotification;
struct UserNotification;
}  // namespace sys

enum class BackgroundFetchResult { newData, noData, failed };

class RemoteNotifications {
public:
    // The push type shown while the application is in front.
    static constexpr int64_t kShownPushType = 6;
    static constexpr const char* kShownPushEvent = "mon_push_fg_banner6";

    // `sender`: the object of "stopFromPush" (the application delegate).
    explicit RemoteNotifications(const void* sender) : sender_(sender) {}

    void notificationOpened(const sys::OpenedNotification& notification);
    BackgroundFetchResult didReceiveRemoteNotification(const nlohmann::json& userInfo);

    // "push_type" of the userInfo, else of "custom" → "a"; a text or number as an integer, else 0.
    static int64_t qzPushTypeOfNotification(const sys::UserNotification& notification);
    // PresentationOption bits for a notification that shows: banner, list and sound from system 14
    // on, alert and sound before.
    static unsigned presentAlert();
    static unsigned hideAlert();
    // Journals and shows the shown type; nothing for the others.
    static unsigned presentationOptionsFor(const sys::UserNotification& notification);

    RemoteSounds& sounds() { return sounds_; }
    const RemoteSounds& sounds() const { return sounds_; }

private:
    static void rememberCameraToOpen(const nlohmann::json& translationId);

    const void* sender_;
    RemoteSounds sounds_;
};
