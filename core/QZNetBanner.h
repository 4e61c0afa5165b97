#pragma once
// The strip across the top of the key window that says the internet is gone. It watches the
// internet connection from launch: when the network drops it slides in red with "net.offline" and
// tests the network again every 3 s; when the network comes back it turns green with "net.online"
// and slides away 2.5 s later, unless the network dropped again in between. Becoming active tests
// the network at once. One shared instance; main thread only.
#include <memory>
#include <string>

#include "platform/base/WeakCalls.h"

namespace base {
class Timer;
}
namespace net {
class Reachability;
}
namespace ui {
struct Color;
class Label;
class View;
class Window;
}  // namespace ui

class QZNetBanner : public std::enable_shared_from_this<QZNetBanner>, public base::WeakCalls<QZNetBanner> {
public:
    static constexpr double kPollInterval = 3.0;
    static constexpr double kRestoredShowTime = 2.5;
    static constexpr double kSlideDuration = 0.25;
    // Above everything else in the window.
    static constexpr double kZPosition = 10000;

    static std::shared_ptr<QZNetBanner> shared();
    // Starts watching the network, once per process.
    static void install();

    // Shows or hides the banner, on the main queue, from the network's state now.
    void stateChanged();
    // Red and on screen, polling the network.
    void show();
    // Green for a moment, then away.
    void hide();
    void hideNow();

    bool isVisible() const { return visible_; }
    bool isRestoredPhase() const { return restoredPhase_; }
    long stateToken() const { return stateToken_; }
    const std::shared_ptr<ui::View>& bannerView() const { return banner_; }
    const std::shared_ptr<ui::Label>& label() const { return label_; }
    const std::shared_ptr<net::Reachability>& monitor() const { return monitor_; }
    const std::shared_ptr<base::Timer>& pollTimer() const { return pollTimer_; }

    // Stops watching, takes the banner away and starts over with a fresh shared instance.
    static void resetForTesting();

    QZNetBanner() = default;
    ~QZNetBanner();
    QZNetBanner(const QZNetBanner&) = delete;
    QZNetBanner& operator=(const QZNetBanner&) = delete;

private:
    static std::shared_ptr<QZNetBanner>& sharedSlot();
    void startMonitor();
    void stopMonitor();
    void buildBanner(ui::Window& window);
    void startPolling();
    void stopPolling();
    void present(const ui::Color& color, const std::string& key);
    void slide(bool in);

    std::shared_ptr<net::Reachability> monitor_;
    std::shared_ptr<ui::View> banner_;
    std::shared_ptr<ui::Label> label_;
    bool visible_ = false;
    bool restoredPhase_ = false;
    long stateToken_ = 0;
    std::shared_ptr<base::Timer> pollTimer_;
};
