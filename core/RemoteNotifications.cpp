/*
 * Turns push payloads into stored defaults, posted notifications, sounds and presentation options.
 * An opened notification stores a camera code and posts its events after returning to the root
 * screen. A background notification reads the nested custom data, may play audio or post a stop,
 * and reports whether it carried data. A foreground notification is shown only for one push type,
 * which is journaled.
 */
#include "core/RemoteNotifications.h"

#include "core/AppKeys.h"
#include "core/ConnectCode.h"
#include "core/DefaultsKeys.h"
#include "core/QZDiagnostics.h"
#include "core/RootNavigation.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Values.h"
#include "platform/system/Device.h"
#include "platform/system/NotificationPresenter.h"
#include "platform/system/PushService.h"

namespace {

// Texts of two characters or fewer ask for nothing.
constexpr size_t kShortestRequest = 3;

// "custom" → "a" of a received notification; null when a level is not a dictionary.
const nlohmann::json* customData(const nlohmann::json& userInfo) {
    const auto* custom = base::values::find(userInfo, "custom");
    const auto* data = custom ? base::values::find(*custom, "a") : nullptr;
    return data && data->is_object() ? data : nullptr;
}

// The value as the format "%@" writes it; a missing key is the empty text.
std::string textForm(const nlohmann::json* data, const char* key) {
    const auto* value = data ? base::values::find(*data, key) : nullptr;
    return value ? base::values::stringValue(*value) : std::string();
}

size_t characterCount(const std::string& text) {
    size_t count = 0;
    // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx). "abc" counts 3, and a
    // two-letter Cyrillic text of four bytes counts 2.
    for (unsigned char byte : text) count += (byte & 0xC0) != 0x80;
    return count;
}

bool hasElements(const nlohmann::json* value) { return value && (value->is_array() || value->is_object()) && !value->empty(); }

void postAfterReturnToRoot(const char* name) {
    // The post waits until navigation is back at the root, so the first screen is in place to
    // receive it.
    RootNavigation::returnToRootThen(
        [name](const auto&) { base::NotificationCenter::defaultCenter().post(name); });
}

}  // namespace

void RemoteNotifications::notificationOpened(const sys::OpenedNotification& notification) {
    const auto& data = notification.additionalData;
    if (const auto* translationId = base::values::find(data, "translationID")) {
        // Stored before posting, so the first screen finds the code when it handles the post.
        rememberCameraToOpen(*translationId);
        postAfterReturnToRoot(AppNotification::kRecordingPush);
    }
    if (base::values::find(data, "openEventLog")) postAfterReturnToRoot(AppNotification::kOpenEventLog);
}

void RemoteNotifications::rememberCameraToOpen(const nlohmann::json& translationId) {
    const auto code = translationId.is_string() ? ConnectCode::normalized(translationId.get<std::string>()) : std::nullopt;
    if (!code) {
        base::Log::log("Opened notification: no valid camera code to open");
        return;
    }
    auto& defaults = base::UserDefaults::standard();
    const std::string ownCode = defaults.stringForKey(DefaultsKey::kOneCodePerDevice).value_or("");
    defaults.setString(*code, DefaultsKey::kTranslationCodeToRecord);
    defaults.setBool(true, DefaultsKey::kStartRecording);
    // The self-camera code is set only when the pushed code equals this phone's own full-length
    // code. Otherwise the key is overwritten with empty text, which clears any earlier code.
    defaults.setString(ownCode.size() == ConnectCode::kLength && ownCode == *code ? *code : "",
                       DefaultsKey::kPushSelfCamCode);
    defaults.synchronize();
}

BackgroundFetchResult RemoteNotifications::didReceiveRemoteNotification(const nlohmann::json& userInfo) {
    const auto* data = customData(userInfo);
    // A non-empty "data" array or object ends handling with noData; audio and stop requests in
    // that payload are not acted on.
    if (hasElements(data ? base::values::find(*data, "data") : nullptr)) return BackgroundFetchResult::noData;
    const std::string audio = textForm(data, "audioToPlay");
    // For example, "ab" is ignored and "abc" is played.
    if (characterCount(audio) >= kShortestRequest) sounds_.playAudioNamed(audio);
    if (characterCount(textForm(data, "stopRecording")) >= kShortestRequest) {
        base::NotificationCenter::defaultCenter().post(AppNotification::kStopFromPush, sender_);
    }
    return BackgroundFetchResult::newData;
}

int64_t RemoteNotifications::qzPushTypeOfNotification(const sys::UserNotification& notification) {
    const auto& userInfo = notification.userInfo;
    const auto* type = base::values::find(userInfo, "push_type");
    if (!type) {
        const auto* data = customData(userInfo);
        type = data ? base::values::find(*data, "push_type") : nullptr;
    }
    // Booleans, nulls, objects and arrays give 0, as a missing key does.
    if (!type || !(type->is_string() || type->is_number())) return 0;
    return base::values::integerValue(*type);
}

unsigned RemoteNotifications::presentAlert() {
    using namespace sys::PresentationOption;
    return sys::Device::current().systemMajorVersion() >= 14 ? (banner | list | sound) : (alert | sound);
}

unsigned RemoteNotifications::hideAlert() { return sys::PresentationOption::none; }

unsigned RemoteNotifications::presentationOptionsFor(const sys::UserNotification& notification) {
    // Every type other than kShownPushType is silenced and not journaled.
    if (qzPushTypeOfNotification(notification) != kShownPushType) return hideAlert();
    QZDiagnostics::journal(kShownPushEvent);
    return presentAlert();
}
