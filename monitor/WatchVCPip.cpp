// Two ways out of the monitor screen that keep watching the same camera: the picture-in-picture
// button hands the camera's stream to QZPip (WHEP under WebRTC, else HLS) and leaves once the
// window starts; the Reconnect road asks the camera to restart its stream, leaves, and lets the
// camera list open a fresh monitor screen for the same code.
#include <nlohmann/json.hpp>

#include "core/AppKeys.h"
#include "core/DefaultsKeys.h"
#include "core/QZDiagnostics.h"
#include "core/QZHUD.h"
#include "core/QZLocalizationSystem.h"
#include "core/QZToast.h"
#include "core/ServerManager.h"
#include "core/ServiceAddress.h"
#include "core/link/QZPip.h"
#include "core/link/StreamEndpoints.h"
#include "monitor/WatchVC.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/net/QueryBuilder.h"
#include "platform/system/Device.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PictureInPictureController.h"

namespace {

constexpr double kPipButtonSize = 40;

bool systemAtLeast(int major) { return sys::Device::current().systemMajorVersion() >= major; }

}  // namespace

bool WatchVC::qzPipRuns() { return !QZPip::shared()->activeCode().empty(); }

// ---- the button ----

void WatchVC::qzEnsurePipButton() {
    if (qzPipButton_ || !systemAtLeast(QZPip::kHlsMinimumSystem) ||
        !ui::PictureInPictureController::isPictureInPictureSupported()) {
        return;
    }
    auto button = std::make_shared<ui::Button>(ui::Rect{0, 0, kPipButtonSize, kPipButtonSize});
    button->setImage(ui::Image::named("pip.enter"));
    button->setTintColor(ui::Color::white());
    button->setBackgroundColor(ui::Color::white(1, 0.1));
    button->layer().setCornerRadius(kPipButtonSize / 2);
    button->setClipsToBounds(true);
    onAction(*button, ui::ControlEvent::touchUpInside, &WatchVC::qzPipTapped);
    view()->addSubview(button);
    qzPipButton_ = button;
    qzLayoutBottomChrome();
}

void WatchVC::qzPipTapped() {
    if (!systemAtLeast(QZPip::kHlsMinimumSystem)) return;
    auto pip = QZPip::shared();
    if (!pip->activeCode().empty()) {
        pip->stop();
        return;
    }
    const auto unavailable = [this] {
        QZToast::show(localized("pip.unavailable", "Picture-in-Picture isn't available for this camera yet"), view());
    };
    const auto minimizing = [this] { QZToast::show(localized("pip.minimizing", "Minimizing video…"), view()); };
    const auto doneFor = [this](bool webRtcForm) {
        return weakly([webRtcForm](WatchVC& self, bool ok) {
            if (ok) {
                self.qzPipStarted(webRtcForm);
            } else {
                QZToast::show(localized("pip.unavailable", "Picture-in-Picture isn't available for this camera yet"),
                              self.view());
            }
        });
    };
    if (qz_video_transport_is_webrtc()) {
        const auto base = qz_webrtc_base();
        if (!systemAtLeast(QZPip::kWhepMinimumSystem) || !base || base->empty()) {
            QZDiagnostics::journal("mon_pip_webrtc_skip");
            unavailable();
            return;
        }
        qzCancelStallRecovery();
        QZDiagnostics::report("mon_pip_webrtc_start", "{}");
        minimizing();
        pip->startWebRtcForCode(codeValue_, *base, audioDisabled_, doneFor(true));
        return;
    }
    const auto base = qz_hls_base();
    if (!base || base->empty()) {
        unavailable();
        return;
    }
    qzCancelStallRecovery();
    minimizing();
    pip->startForCode(codeValue_, *base, audioDisabled_, doneFor(false));
}

// The window plays the camera now: this screen's own video stops and it leaves.
void WatchVC::qzPipStarted(bool webRtcForm) {
    if (webRtcForm) {
        qzStopVideoTransport();
    } else {
        np_->stop(true);
    }
    if (auto navigation = navigationController()) navigation->popViewController(true);
}

// ---- the Reconnect road ----

void WatchVC::sendPushInfoToServer() { ServerManager::sharedManager().sendPushInfoToServerWithStreamCode(codeValue_); }

void WatchVC::reconnectMethd() {
    QZHUD::showIn(view());
    net::HttpClient::create({.replyMode = net::ReplyMode::Raw})
        ->get(ServiceAddress::api("send_restartBtn.php", net::QueryBuilder().add("code", codeValue_).add("enabled", "1")),
              nlohmann::json::object(),
              [self = strongSelf(this)](const net::HttpTask&, const net::Reply&) {
                  self->sendPushInfoToServer();
                  QZHUD::hideIn(self->view());
              },
              [](const net::HttpTask&, const net::HttpError&) {});
}

void WatchVC::reconnectButton() {
    reconnectMethd();
    base::UserDefaults::standard().setString(codeValue_, DefaultsKey::kReconnectCode);
    // The screen may be released by the pop below; keep it for the notice.
    auto self = strongSelf(this);
    backButtonPressed();
    base::NotificationCenter::defaultCenter().post(AppNotification::kReconnect, self.get());
}
