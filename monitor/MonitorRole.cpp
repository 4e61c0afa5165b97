#include "monitor/MonitorRole.h"

#include <algorithm>
#include <cmath>

#include "core/ConnectCode.h"
#include "core/QZDiagnostics.h"
#include "core/RoleScreens.h"
#include "core/link/QZMqttSync.h"
#include "monitor/WatchVC.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/PictureFlow.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/RtmpPlayer.h"
#include "platform/rtc/Stack.h"
#include "platform/media/VideoFrame.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/VideoView.h"
#include "platform/ui/Window.h"

namespace {

// Over a screen that has no road to the camera's list, the monitor screen itself, for the code.
void pushMonitorScreen(ui::NavigationController& navigation, const std::string& code) {
    const auto storyboard = ui::Storyboard::main();
    auto screen = storyboard ? std::dynamic_pointer_cast<WatchVC>(storyboard->instantiateViewController(WatchVC::kStoryboardIdentifier))
                             : nullptr;
    if (!screen) return;
    screen->setCodeValue(code);
    navigation.pushViewController(screen, true);
}

}  // namespace

std::shared_ptr<WatchVC> openMonitorScreen(const std::shared_ptr<ui::Window>& window, const std::string& code) {
    const auto normalized = ConnectCode::normalized(code);
    if (!normalized) {
        QZDiagnostics::journal("mon_code_refused");
        base::Log::log("[monitor] refused connect code \"" + code + "\"");
        return nullptr;
    }
    auto navigation = window ? std::dynamic_pointer_cast<ui::NavigationController>(window->rootViewController()) : nullptr;
    if (!navigation) {
        base::Log::log("[monitor] the window has no navigation stack to open the monitor on");
        return nullptr;
    }
    // The person's road from where they are: from the home screen the monitor role, then the
    // camera's row in the list; over any other screen, the monitor screen straight away.
    if (auto home = std::dynamic_pointer_cast<HomeRoads>(navigation->topViewController())) home->openMonitoring();
    if (auto list = std::dynamic_pointer_cast<CameraListRoads>(navigation->topViewController())) {
        list->openCamera(*normalized);
    } else {
        pushMonitorScreen(*navigation, *normalized);
    }
    auto screen = std::dynamic_pointer_cast<WatchVC>(navigation->topViewController());
    if (!screen) base::Log::log("[monitor] no way to the monitor screen");
    return screen;
}

namespace {

// What the screen shows: the HLS fallback's picture while it plays, else the WHEP view's under
// WebRTC, else the RTMP player's; and where the sound of that transport plays, where it tells.
struct ShownPicture {
    const char* via = "rtmp";
    uint64_t frames = 0;
    std::shared_ptr<const media::VideoFrame> last;
    std::shared_ptr<const media::AudioOutput> sound;
};

ShownPicture shownPicture(const WatchVC& screen) {
    ShownPicture shown;
    auto fromSurface = [&](const media::VideoSurface& surface) {
        shown.frames = surface.frameCount();
        if (auto picture = surface.lastFrame()) shown.last = std::make_shared<media::VideoFrame>(picture, 0, 0);
    };
    if (screen.qzHlsPlayer()) {
        shown.via = "hls";
        fromSurface(*screen.qzHlsPlayer()->surface());
        shown.sound = screen.qzHlsPlayer()->audioOutput();
    } else if (auto view = screen.qzUseWebRtc() ? std::dynamic_pointer_cast<ui::VideoView>(screen.qzRtcVideoView()) : nullptr) {
        shown.via = "webrtc";
        shown.frames = view->framesRendered();
        shown.last = view->lastFrame();
        if (auto stack = rtc::Stack::current()) shown.sound = stack->audioOutput();
    } else if (screen.np()) {
        fromSurface(*screen.np()->surface());
    }
    return shown;
}

// The average colour of a fixed region (columns 85-95 %, rows 40-60 % of the picture) as
// "R,G,B", from the picture's BT.601 video-range planes; "-" without a picture.
std::string regionColour(const media::VideoFrame& frame) {
    const auto planes = frame.toI420();
    if (!planes || planes->width < 20 || planes->height < 10) return "-";
    const int left = planes->width * 85 / 100 / 2;
    const int right = planes->width * 95 / 100 / 2;
    const int top = planes->height * 40 / 100 / 2;
    const int bottom = planes->height * 60 / 100 / 2;
    double y = 0, u = 0, v = 0;
    int samples = 0;
    for (int row = top; row < bottom; ++row) {
        for (int column = left; column < right; ++column) {
            y += planes->y[size_t(2 * row) * planes->strideY + 2 * column];
            u += planes->u[size_t(row) * planes->strideU + column];
            v += planes->v[size_t(row) * planes->strideV + column];
            ++samples;
        }
    }
    if (samples == 0) return "-";
    const double luma = 1.164 * (y / samples - 16);
    const double cb = u / samples - 128;
    const double cr = v / samples - 128;
    const auto channel = [](double value) { return std::to_string(std::lround(std::clamp(value, 0.0, 255.0))); };
    return channel(luma + 1.596 * cr) + "," + channel(luma - 0.392 * cb - 0.813 * cr) + "," + channel(luma + 2.017 * cb);
}

}  // namespace

std::string monitorStatusLine(const WatchVC& screen, bool moving) {
    const auto shown = shownPicture(screen);
    const int width = shown.last ? shown.last->width() : 0;
    const int height = shown.last ? shown.last->height() : 0;
    const auto flag = [](bool value) { return value ? "1" : "0"; };
    const bool live = screen.playerView() && !screen.playerView()->isHidden() && screen.didStartPlaying();
    const bool reconnect = screen.reconnectBtn() && !screen.reconnectBtn()->isHidden();
    return "[monitor] frames=" + std::to_string(shown.frames) + " size=" + std::to_string(width) + "x" +
           std::to_string(height) + " via=" + shown.via + " moving=" + flag(moving) + " color=" + (shown.last ? regionColour(*shown.last) : "-") +
           " sound=" + (shown.sound ? std::to_string(std::lround(shown.sound->lastPeakPower())) : "-") +
           " live=" + flag(live) + " offline=" + flag(screen.qzOfflinePlate() != nullptr) + " reconnect=" + flag(reconnect) +
           " mqtt=" + flag(QZMqttSync::shared()->isConnected()) + " title=" + (screen.streamCode() ? screen.streamCode()->text() : "") +
           " status=" + (screen.batteryValue() ? screen.batteryValue()->text() : "");
}

namespace {

// The monitor screen the window's navigation stack holds, the newest when there are several.
std::shared_ptr<WatchVC> shownMonitorScreen(const ui::Window& window) {
    const auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(window.rootViewController());
    if (!navigation) return nullptr;
    const auto stack = navigation->viewControllers();
    for (auto screen = stack.rbegin(); screen != stack.rend(); ++screen) {
        if (auto monitor = std::dynamic_pointer_cast<WatchVC>(*screen)) return monitor;
    }
    return nullptr;
}

// The shown picture's count, read four times a second; a change of screen or of transport starts
// it over.
struct ShownFlow {
    media::PictureFlow flow;
    std::weak_ptr<const WatchVC> screen;
    std::string via;

    void read(const std::shared_ptr<const WatchVC>& watched) {
        const auto shown = shownPicture(*watched);
        if (watched != screen.lock() || shown.via != via) flow.reset();
        screen = watched;
        via = shown.via;
        flow.note(base::Clock::now(), shown.frames);
    }
};

constexpr double kFlowReadingInterval = 0.25;

// A repeating timer for `step` with the window. Locked by hand: the window is the caller's, not
// an owner of this code, and the timer ends with it.
void whileWindowLives(double interval, const std::shared_ptr<ui::Window>& window, std::function<void(ui::Window&)> step) {
    base::Timer::scheduled(interval, true, [weak = std::weak_ptr<ui::Window>(window), step](base::Timer& timer) {
        auto watched = weak.lock();
        if (!watched) return timer.invalidate();
        step(*watched);
    });
}

}  // namespace

void reportMonitorStatus(const std::shared_ptr<ui::Window>& window, double interval) {
    auto shown = std::make_shared<ShownFlow>();
    whileWindowLives(kFlowReadingInterval, window, [shown](ui::Window& watched) {
        if (auto screen = shownMonitorScreen(watched)) shown->read(screen);
    });
    whileWindowLives(interval, window, [shown](ui::Window& watched) {
        const auto screen = shownMonitorScreen(watched);
        if (!screen) return;
        // A screen the flow has not read yet has shown no moving picture.
        const bool moving = shown->screen.lock() == screen && shown->flow.moving();
        base::Log::log(monitorStatusLine(*screen, moving));
    });
}
