// StreamVC: what the camera tells the service and the monitors about the phone itself (battery,
// charging, network type, a low-battery alert, the screen brightness) and the clock in the top bar.
#include <cmath>
#include <cstdio>
#include <string>

#include "camera/StreamVC.h"
#include "camera/detect/PushMessageType.h"
#include "core/ServerManager.h"
#include "core/link/QZMqttSync.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/net/QueryBuilder.h"
#include "platform/net/Reachability.h"
#include "platform/system/Battery.h"
#include "platform/system/NetworkInfo.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace {

// The network type texts of the radio technologies, tested in this order.
struct RadioName {
    const char* technology;
    const char* text;
};
constexpr RadioName kRadioNames[] = {
    {sys::RadioAccessTechnology::kGPRS, "GPRS"},
    {sys::RadioAccessTechnology::kEdge, "EDGE"},
    {sys::RadioAccessTechnology::kWCDMA, "WCDMA"},
    {sys::RadioAccessTechnology::kHSDPA, "HSDPA"},
    {sys::RadioAccessTechnology::kHSUPA, "HSUPA"},
    {sys::RadioAccessTechnology::kCDMA1x, "CDMA1X"},
    {sys::RadioAccessTechnology::kCDMAEVDORev0, "CDMAEVDOREV0"},
    {sys::RadioAccessTechnology::kCDMAEVDORevA, "CDMAEVDOREVA"},
    {sys::RadioAccessTechnology::kCDMAEVDORevB, "CDMAEVDOREVB"},
    {sys::RadioAccessTechnology::kEHRPD, "EHRPD"},
    {sys::RadioAccessTechnology::kLTE, "LTE"},
};

// "HH:mm:ss" of a span, as a time of day in GMT: it wraps after 24 hours.
std::string clockText(double seconds) {
    constexpr int64_t kDay = 24 * 3600;
    auto whole = static_cast<int64_t>(std::floor(seconds));
    whole = ((whole % kDay) + kDay) % kDay;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(whole / 3600),
                  static_cast<int>(whole / 60 % 60), static_cast<int>(whole % 60));
    return text;
}

}  // namespace

// ---- Battery and network ----

void StreamVC::observeBatteryAndNetworkReports() {
    sys::Battery::current().setMonitoringEnabled(true);
    observe(sys::Battery::kStateDidChangeNotification, nullptr, &StreamVC::deviceBatteryStateDidChangeNotification);
    observe(sys::Battery::kLevelDidChangeNotification, nullptr, &StreamVC::deviceBatteryLevelDidChangeNotification);
    observe(sys::NetworkInfo::kRadioAccessTechnologyDidChangeNotification, nullptr,
            &StreamVC::serviceRadioAccessTechnologyDidChangeNotification);
}

void StreamVC::deviceBatteryStateDidChangeNotification(const base::Notification&) {
    base::Log::log("deviceBatteryStateDidChangeNotification");
    sendBatLevel();
}

void StreamVC::deviceBatteryLevelDidChangeNotification(const base::Notification&) {
    base::Log::log("deviceBatteryLevelDidChangeNotification");
    sendBatLevel();
}

void StreamVC::serviceRadioAccessTechnologyDidChangeNotification(const base::Notification&) {
    base::Log::log("serviceRadioAccessTechnologyDidChangeNotification");
    // Posted on whatever thread the radio reports on.
    onNextTurn([](StreamVC& self) {
        if (!self.left_) self.sendBatLevel();
    });
}

void StreamVC::sendBatLevel() {
    auto& battery = sys::Battery::current();
    battery.setMonitoringEnabled(true);
    bool unplugged = battery.state() == sys::BatteryState::unplugged;
    float rawLevel = battery.level();
    // A machine without a battery has no level (-1): it reports none rather than -100.
    bool known = rawLevel >= 0;
    // In float, as the phone computes it: 0.24 makes 24, not 23.999...
    float level = rawLevel * 100.0f;

    net::QueryBuilder query;
    query.add("code", storedCode());
    if (known) {
        query.add("level", static_cast<double>(level), "%.f");
    } else {
        query.add("level", "");
    }
    query.add("is_charging", unplugged ? "0" : "1")
        .add("network_type", getNetworkType());
    appendCameraRoleQuery(query);
    sendServiceRequest("push/add_charge.php", query,
                       [self = strongSelf(this)](const std::string&) { self->sendPushInfoToServer(); });

    // The service gets the level rounded, the MQTT state truncated: 57.9 goes out as 58 and 57;
    // a negative battery stays out of the state.
    mqtt_->publishStateWithBattery(known ? static_cast<int64_t>(level) : -1, !unplugged);

    // An unknown level says nothing about the charge: no alert for it.
    if (known && level < kLowBatteryPercent && !isLowBatteryPushSended_) sendLowBatteryAlert();
}

void StreamVC::sendLowBatteryAlert() {
    net::QueryBuilder query;
    query.add("translationID", storedCode()).add("message", static_cast<int>(PushMessageType::lowBattery));
    sendServiceRequest("send_push.php", query, [self = strongSelf(this)](const std::string& reply) {
        base::Log::log(base::Log::outside(reply));
        self->isLowBatteryPushSended_ = true;
        self->sendPushInfoToServer();
    });
}

std::string StreamVC::cellularType() {
    auto technology = sys::NetworkInfo().currentRadioAccessTechnology();
    if (!technology) return "UNKNOWN";
    for (const auto& radio : kRadioNames) {
        if (*technology == radio.technology) return radio.text;
    }
    // The system knows the 5G names only from 14.1 on.
    if (systemVersionAtLeast("14.1") &&
        (*technology == sys::RadioAccessTechnology::kNR || *technology == sys::RadioAccessTechnology::kNRNSA)) {
        return "5G";
    }
    return "UNKNOWN";
}

std::string StreamVC::getNetworkType() const {
    auto status = reachability_ ? reachability_->currentReachabilityStatus() : net::NetworkStatus::NotReachable;
    switch (status) {
    case net::NetworkStatus::NotReachable:
        return "No network";
    case net::NetworkStatus::ReachableViaWiFi:
        return "WiFi";
    case net::NetworkStatus::ReachableViaWWAN:
        return cellularType();
    }
    return "Network";
}

void StreamVC::appendCameraRoleQuery(net::QueryBuilder& query) {
    query.add("app_role", "cam");
    for (const auto& suffix : {qzCapabilityQuery(), qzDistressQuery()}) {
        auto items = suffix.empty() ? net::QueryBuilder::Items{} : net::QueryBuilder::parse(suffix.substr(1));
        for (const auto& [name, value] : items) query.add(name, value);
    }
}

// ---- Brightness ----

void StreamVC::qzSendBrightBaselineWithAttempt(int64_t attempt) {
    ServerManager::sharedManager().setBrightnessLevelWithTranslationCode(
        codeString_, ui::Screen::main().brightness() * 10,
        weakly([](StreamVC& self, const std::optional<std::string>&) {
            self.qzBrightBaselineSent_ = true;
            self.sendPushInfoToServer();
        }),
        weakly([attempt](StreamVC& self, const net::HttpError&) {
            double delay = attempt <= kBaselineFastRetries ? kBaselineRetryDelay : kBaselineSlowRetryDelay;
            self.afterDelayThisVisit(
                delay, [attempt](StreamVC& later) { later.qzSendBrightBaselineWithAttempt(attempt + 1); }, true);
        }));
}

void StreamVC::zeroBrightness() {
    ServerManager::sharedManager().setBrightnessLevelWithTranslationCode(
        codeString_, 0,
        [self = strongSelf(this)](const std::optional<std::string>&) { self->sendPushInfoToServer(); }, nullptr);
}

// ---- Clock ----

void StreamVC::recordingTimerTick() {
    if (timerLabel_) timerLabel_->setText(clockText(base::Clock::wallTime() - recordingStartDate_));
}
