/*
 * Routes links that reach the application. When the injected reader finds a code in the text, the
 * code is stored in user defaults and announced. Any other opened URL goes to the Facebook SDK
 * together with its source-application and annotation options.
 */
#include "core/ConnectLinks.h"

#include "core/AppKeys.h"
#include "core/DefaultsKeys.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Values.h"
#include "platform/system/SignIn.h"

bool ConnectLinks::openURL(const std::string& url, const nlohmann::json& options) {
    // Code links are checked first, so the SDK never sees a link that carries a code.
    if (takeCode(url)) return true;
    // A missing option becomes a null JSON value rather than a lookup failure.
    auto option = [&options](const char* key) {
        const auto* value = base::values::find(options, key);
        return value ? *value : nlohmann::json();
    };
    return sys::Facebook::shared().openURL(url, base::values::stringValue(option(OpenURLOption::kSourceApplication)),
                                           option(OpenURLOption::kAnnotation));
}

bool ConnectLinks::continueUserActivity(const UserActivity& activity) {
    if (activity.activityType != UserActivity::kBrowsingWeb || !activity.webpageURL) return false;
    return takeCode(*activity.webpageURL);
}

bool ConnectLinks::takeCode(const std::string& text) {
    // Without a reader, no text counts as carrying a code.
    const auto code = codeFromText_ ? codeFromText_(text) : std::nullopt;
    if (!code) return false;
    auto& defaults = base::UserDefaults::standard();
    defaults.setString(*code, DefaultsKey::kPendingConnectCode);
    // The code is stored and synchronized before the notification is posted, so the code-entry
    // screen can read it back from defaults.
    defaults.synchronize();
    base::Log::log("Connect link: code " + *code + " waits for the code entry");
    base::NotificationCenter::defaultCenter().post(AppNotification::kPendingConnectCode);
    return true;
}
