#include "monitor/MonitorRole.h"

#include "account/HomeVC.h"
#include "account/MainVC.h"
#include "core/ConnectCode.h"
#include "core/QZDiagnostics.h"
#include "core/link/QZMqttSync.h"
#include "monitor/WatchVC.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/media/PixelBuffer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"

std::shared_ptr<WatchVC> openMonitorScreen(const std::shared_ptr<ui::Window>& window, const std::string& code) {
    const auto normalized = ConnectCode::normalized(code);
    if (!normalized) {
        QZDiagnostics::journal("mon_code_refused");
        base::Log::log("[monitor] refused connect code \"" + code + "\"");
        return nullptr;
    }
    auto navigation = window ? std::dynamic_pointer_cast<ui::NavigationController>(window->rootViewController()) : nullptr;
    auto home = navigation ? std::dynamic_pointer_cast<HomeVC>(navigation->topViewController()) : nullptr;
    if (!home) {
        base::Log::log("[monitor] no home screen to open the monitor from");
        return nullptr;
    }
    // The person's road: the monitor role, then the camera's row in the list.
    home->openMonitoring();
    auto list = std::dynamic_pointer_cast<MainVC>(navigation->topViewController());
    if (!list) {
        base::Log::log("[monitor] the home screen has no way to the camera list");
        return nullptr;
    }
    list->codeValue = *normalized;
    list->performSegue(MainVC::kOpenSegue);
    auto screen = std::dynamic_pointer_cast<WatchVC>(navigation->topViewController());
    if (!screen) base::Log::log("[monitor] the camera list has no way to the monitor screen");
    return screen;
}

std::string monitorStatusLine(const WatchVC& screen) {
    uint64_t frames = 0;
    int width = 0;
    int height = 0;
    if (screen.np) {
        const auto surface = screen.np->surface();
        frames = surface->frameCount();
        if (const auto picture = surface->lastFrame()) {
            width = picture->width();
            height = picture->height();
        }
    }
    const auto flag = [](bool value) { return value ? "1" : "0"; };
    const bool live = screen.playerView && !screen.playerView->isHidden() && screen.didStartPlaying;
    const bool reconnect = screen.reconnectBtn && !screen.reconnectBtn->isHidden();
    return "[monitor] frames=" + std::to_string(frames) + " size=" + std::to_string(width) + "x" +
           std::to_string(height) + " live=" + flag(live) + " offline=" + flag(screen.qzOfflinePlate != nullptr) +
           " reconnect=" + flag(reconnect) + " mqtt=" + flag(QZMqttSync::shared()->isConnected()) + " title=" + (screen.streamCode ? screen.streamCode->text() : "") +
           " status=" + (screen.batteryValue ? screen.batteryValue->text() : "");
}

void reportMonitorStatus(const std::shared_ptr<WatchVC>& screen, double interval) {
    base::Timer::scheduled(interval, true, std::weak_ptr<WatchVC>(screen),
                           std::function<void(WatchVC&, base::Timer&)>([](WatchVC& watched, base::Timer&) {
                               base::Log::log(monitorStatusLine(watched));
                           }));
}
