/*
 * Arms and disarms the camera's background notice around the application's background and
 * foreground events. Entering the background while publishing records the wall time, tells the
 * monitors over MQTT and schedules the notice after kBackgroundNoticeDelay. Returning clears the
 * notice, tells the monitors, and journals how long the camera was away. The state these steps
 * share is enteredAt_: only the background handler sets it, and the foreground handler and
 * qzBgDisarm reset it. A repeated background event is therefore ignored, and a foreground event
 * with nothing armed does nothing.
 */
#include "camera/StreamBackgroundNotice.h"

#include "camera/CameraKeys.h"
#include "core/QZDiagnostics.h"
#include "core/QZLocalizationSystem.h"
#include "core/link/QZMqttSync.h"
#include "platform/base/Bundle.h"
#include "platform/base/Clock.h"
#include "platform/system/LocalNotificationCenter.h"

StreamBackgroundNotice::~StreamBackgroundNotice() {
    sys::LocalNotificationCenter::shared().removePendingNotificationRequests({CameraNotice::kBackgroundIdentifier});
}

void StreamBackgroundNotice::qzOnAppDidEnterBackground(bool publishing) {
    // Not publishing, or already armed: nothing is published again and nothing is rescheduled.
    if (!publishing || enteredAt_) return;
    enteredAt_ = base::Clock::wallTime();
    backgroundMqtt().publishBackground(true);
    QZDiagnostics::journal("cam_bg_pub_1");
    qzBgPostNotice(CameraNotice::kBackgroundTextKey, kBackgroundNoticeDelay);
    QZDiagnostics::journal("cam_bg_grace_arm");
}

void StreamBackgroundNotice::qzBgPostNotice(const std::string& textKey, double after) {
    sys::NotificationRequest request;
    request.identifier = CameraNotice::kBackgroundIdentifier;
    request.content.title = qzAppDisplayName();
    request.content.body = QZLocalizationSystem::sharedInstance().localizedStringForKey(textKey, "");
    request.content.defaultSound = true;
    // A delay of zero or less leaves triggerInterval unset.
    if (after > 0) request.triggerInterval = after;
    auto& notices = sys::LocalNotificationCenter::shared();
    // The pending request goes first, so the new one replaces any earlier notice under the same
    // identifier.
    notices.removePendingNotificationRequests({CameraNotice::kBackgroundIdentifier});
    notices.add(std::move(request));
}

void StreamBackgroundNotice::qzOnAppWillEnterForeground() {
    if (!enteredAt_) return;
    // Whole seconds, truncated: 59.9 s away reads as 59 and journals as a grace cancel.
    auto seconds = static_cast<long>(base::Clock::wallTime() - *enteredAt_);
    enteredAt_.reset();
    qzBgClearNotice();
    backgroundMqtt().publishBackground(false);
    QZDiagnostics::journal("cam_bg_pub_0");
    if (seconds < kBackgroundNoticeDelay) {
        QZDiagnostics::journal("cam_bg_grace_cancel_" + std::to_string(seconds));
    } else {
        QZDiagnostics::journal("cam_bg_resume_" + std::to_string(seconds) + "_alive");
    }
}

void StreamBackgroundNotice::qzBgClearNotice() {
    auto& notices = sys::LocalNotificationCenter::shared();
    notices.removePendingNotificationRequests({CameraNotice::kBackgroundIdentifier});
    // Both pending and delivered, so a notice already on screen is taken away too.
    notices.removeDeliveredNotifications({CameraNotice::kBackgroundIdentifier});
}

void StreamBackgroundNotice::qzBgDisarm() {
    enteredAt_.reset();
    qzBgClearNotice();
}

std::string StreamBackgroundNotice::qzAppDisplayName() {
    // The localised info dictionary of the main bundle; a missing key reads back as itself.
    auto bundle = base::Bundle::main();
    for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
        auto name = bundle->localizedStringForKey(key, "", "InfoPlist");
        // The display name is tried before the bundle name; when both are missing, the result is
        // empty text.
        if (!name.empty() && name != key) return name;
    }
    return "";
}
