#pragma once
// The running application as the phone's system sees it: its state (active, inactive,
// background) with the delegate calls and notifications that each change brings, its windows
// and key window, the idle timer, the status-bar style, the orientations it allows and the URLs
// it was asked to open. Tests move the state with the driver methods below, which call the
// delegate first and then post the notification, in the phone's order.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class Window;

enum class ApplicationState { active, inactive, background };
enum class StatusBarStyle { standard, lightContent, darkContent };

namespace OrientationMask {
inline constexpr unsigned portrait = 1 << 1;
inline constexpr unsigned portraitUpsideDown = 1 << 2;
inline constexpr unsigned landscapeRight = 1 << 3;
inline constexpr unsigned landscapeLeft = 1 << 4;
inline constexpr unsigned landscape = landscapeLeft | landscapeRight;
inline constexpr unsigned all = portrait | portraitUpsideDown | landscape;
inline constexpr unsigned allButUpsideDown = portrait | landscape;
}  // namespace OrientationMask

namespace ApplicationNotification {
inline constexpr const char* kDidEnterBackground = "ui.ApplicationDidEnterBackground";
inline constexpr const char* kWillEnterForeground = "ui.ApplicationWillEnterForeground";
inline constexpr const char* kWillResignActive = "ui.ApplicationWillResignActive";
inline constexpr const char* kDidBecomeActive = "ui.ApplicationDidBecomeActive";
inline constexpr const char* kWillTerminate = "ui.ApplicationWillTerminate";
inline constexpr const char* kDidReceiveMemoryWarning = "ui.ApplicationDidReceiveMemoryWarning";
}  // namespace ApplicationNotification

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual std::shared_ptr<Window> window() const { return nullptr; }
    virtual void applicationWillResignActive() {}
    virtual void applicationDidEnterBackground() {}
    virtual void applicationWillEnterForeground() {}
    virtual void applicationDidBecomeActive() {}
};

class Application {
public:
    using OpenCompletion = std::function<void(bool opened)>;

    static Application& shared();

    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }
    ApplicationState state() const { return state_; }

    // Drivers: each goes through the states in between (a background move resigns first).
    void resignActive();
    void enterBackground();
    void enterForeground();
    void becomeActive();
    void terminate();
    void receiveMemoryWarning();

    // Windows register themselves; the key window is the last made key.
    std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }

    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }
    StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(StatusBarStyle style) { statusBarStyle_ = style; }

    // Records the address; the completion runs on the main loop with the answer that tests set
    // (opened by default).
    void openURL(const std::string& url, OpenCompletion completion = {});
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }
    void setOpenURLResultForTesting(bool opened) { openResult_ = opened; }

    // Active again, no windows, no delegate, defaults back, recorders emptied.
    void resetForTesting();

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

private:
    friend class Window;
    Application() = default;
    void registerWindow(const std::shared_ptr<Window>& window);
    void makeKey(const std::shared_ptr<Window>& window);
    void post(const char* name);

    std::shared_ptr<ApplicationDelegate> delegate_;
    ApplicationState state_ = ApplicationState::active;
    std::vector<std::weak_ptr<Window>> windows_;
    std::weak_ptr<Window> keyWindow_;
    bool idleTimerDisabled_ = false;
    StatusBarStyle statusBarStyle_ = StatusBarStyle::standard;
    std::vector<std::string> openedURLs_;
    bool openResult_ = true;
};

}  // namespace ui
