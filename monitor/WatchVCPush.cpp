// The monitor's push registration: the device is tagged with the watched camera's code and the
// service is told which push subscription watches that camera, so the camera's detection alerts
// reach this phone; once per installation the monitor's push pre-prompt is offered. A phone that
// watches its own camera registers nothing.
#include "core/DefaultsKeys.h"
#include "core/QZDiagnostics.h"
#include "core/ServerManager.h"
#include "core/widgets/AllowSettings.h"
#include "monitor/WatchVC.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/system/PushService.h"
#include "platform/ui/Application.h"

namespace {

constexpr const char* kPushTagKey = "translationID";
constexpr const char* kPushTagCodeKey = "qz_push_tag_code";
constexpr const char* kPrimerShownKey = "qzMonPushPrimerShownOnce";

}  // namespace

void WatchVC::qzAssertPushTag() {
    if (codeValue_.empty()) return;
    const auto ownCode = base::UserDefaults::standard().stringForKey(DefaultsKey::kOneCodePerDevice).value_or("");
    if (!ownCode.empty() && ownCode == codeValue_) {
        QZDiagnostics::journal("mon_selfwatch_no_tag");
        return;
    }
    sys::PushService::shared().sendTag(kPushTagKey, codeValue_);
    base::UserDefaults::standard().setString(codeValue_, kPushTagCodeKey);
    qzRegisterPushTranslation();
}

void WatchVC::qzRegisterPushTranslation() {
    if (qzDidSetPushTranslation_ || codeValue_.empty()) return;
    auto& push = sys::PushService::shared();
    const auto subscriptionId = push.subscriptionId();
    if (!subscriptionId.empty()) {
        sendPushTranslation(subscriptionId);
        QZDiagnostics::journal("mon_push_translation_set");
        return;
    }
    if (qzPushObservation) return;
    const void* key = this;
    push.addSubscriptionObserver(key, weakly([](WatchVC& self, const sys::SubscriptionChange& change) {
        self.pushSubscriptionDidChange(change.currentId);
    }));
    // The observation ends with the screen at the latest.
    qzPushObservation = std::shared_ptr<const void>(
        key, [](const void* observer) { sys::PushService::shared().removeSubscriptionObserver(observer); });
}

void WatchVC::pushSubscriptionDidChange(const std::string& subscriptionId) {
    if (subscriptionId.empty() || qzDidSetPushTranslation_ || codeValue_.empty()) return;
    qzPushObservation.reset();
    sendPushTranslation(subscriptionId);
    QZDiagnostics::journal("mon_push_translation_late");
}

// A failed request is not retried from this screen: the next screen sends it again.
void WatchVC::sendPushTranslation(const std::string& subscriptionId) {
    qzDidSetPushTranslation_ = true;
    ServerManager::sharedManager().setPushTranslationWithPlayerID(subscriptionId, codeValue_,
                                                                  [](const auto&, const net::HttpError*) {});
}

// ---- the pre-prompt ----

void WatchVC::qzMaybeArmMonPushPrimer() {
    if (qzMonPushPrimerArmed_ || base::UserDefaults::standard().boolForKey(kPrimerShownKey)) return;
    qzMonPushPrimerArmed_ = true;
    afterDelay(kPushPrimerDelay, &WatchVC::presentMonitorPushPrimer);
}

// Only over this screen as the person still sees it; otherwise a later screen tries again.
void WatchVC::presentMonitorPushPrimer() {
    if (!isViewInWindow() || presentedViewController() ||
        ui::Application::shared().state() != ui::ApplicationState::active) {
        return;
    }
    AllowSettings::presentMonitorPushPrePromptFromViewContoller(
        strongSelf(this),
        [](bool presented) {
            if (!presented) return;
            auto& defaults = base::UserDefaults::standard();
            defaults.setBool(true, kPrimerShownKey);
            defaults.synchronize();
            QZDiagnostics::journal("mon_push_pre_shown");
        },
        [assertTag = weakly(&WatchVC::qzAssertPushTag)](bool accepted) {
            QZDiagnostics::journal(accepted ? "mon_push_pre_allow" : "mon_push_pre_deny");
            if (accepted) assertTag();
        });
}
