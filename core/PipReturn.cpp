/*
 * Turns a picture-in-picture stop notice into a return to the camera. It checks the notice,
 * journals the application state, stores the camera code and the start-recording flag, then goes
 * back to the root screen. The recording notice is posted only from the navigation's completion,
 * so it comes after the screens are back at the root.
 */
#include "core/PipReturn.h"

#include <nlohmann/json.hpp>

#include "core/AppKeys.h"
#include "core/DefaultsKeys.h"
#include "core/ConnectCode.h"
#include "core/QZDiagnostics.h"
#include "core/RootNavigation.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Queue.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Values.h"
#include "platform/ui/Application.h"

namespace PipReturn {

namespace {

// Numbers the application state for the journal event: active is 0, inactive 1 and background 2. A
// restore from the background is therefore journaled as mon_pip_restore_s2.
int applicationStateNumber() {
    switch (ui::Application::shared().state()) {
    case ui::ApplicationState::active: return 0;
    case ui::ApplicationState::inactive: return 1;
    case ui::ApplicationState::background: return 2;
    }
    // Any state outside the switch is journaled as 0.
    return 0;
}

}  // namespace

void observe(const void* observer) {
    base::NotificationCenter::defaultCenter().addObserver(
        observer, AppNotification::kPipDidStop, nullptr, base::Queue::main(),
        [](const base::Notification& notification) { pipDidStop(notification.userInfo); });
}

void pipDidStop(const nlohmann::json& userInfo) {
    const auto* restore = base::values::find(userInfo, "restore");
    const auto* code = base::values::find(userInfo, "code");
    if (!restore || !base::values::boolValue(*restore)) return;
    // The code is not normalized here. Only its type and its length of ConnectCode::kLength
    // characters are checked, and a notice that fails either check is not journaled either.
    if (!code || !code->is_string() || code->get_ref<const std::string&>().size() != ConnectCode::kLength) return;

    QZDiagnostics::journal(kRestoreEventPrefix + std::to_string(applicationStateNumber()));
    auto& defaults = base::UserDefaults::standard();
    defaults.setString(code->get<std::string>(), DefaultsKey::kTranslationCodeToRecord);
    defaults.setBool(true, DefaultsKey::kStartRecording);
    // The code and flag are written and synchronized before navigation starts, so they are stored
    // before the recording notice goes out.
    defaults.synchronize();
    RootNavigation::returnToRootThen(
        [](const auto&) { base::NotificationCenter::defaultCenter().post(AppNotification::kRecordingPush); });
}

}  // namespace PipReturn
