/*
 * Simulates the app lifecycle on one shared instance. Each driver returns early when already in
 * its target state and passes through the states in between. enterBackground goes active,
 * inactive, background, and becomeActive goes background, inactive, active. Each step calls the
 * delegate, then posts its notification with the application as sender. The instance also keeps
 * weakly held windows and a key window, and records the URLs it was asked to open.
 */
#include "Application.h"

#include <algorithm>

#include "Window.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"

namespace ui {

Application& Application::shared() {
    static Application application;
    return application;
}

void Application::post(const char* name) { base::NotificationCenter::defaultCenter().post(name, this); }

void Application::resignActive() {
    if (state_ != ApplicationState::active) return;
    if (delegate_) delegate_->applicationWillResignActive();
    post(ApplicationNotification::kWillResignActive);
    // State changes only after the notification, so observers still read active.
    state_ = ApplicationState::inactive;
}

void Application::enterBackground() {
    if (state_ == ApplicationState::background) return;
    resignActive();
    state_ = ApplicationState::background;
    if (delegate_) delegate_->applicationDidEnterBackground();
    post(ApplicationNotification::kDidEnterBackground);
    // The system may end a background application without a word.
    base::UserDefaults::synchronizeAll();
}

void Application::enterForeground() {
    if (state_ != ApplicationState::background) return;
    if (delegate_) delegate_->applicationWillEnterForeground();
    post(ApplicationNotification::kWillEnterForeground);
    state_ = ApplicationState::inactive;
}

void Application::becomeActive() {
    if (state_ == ApplicationState::active) return;
    // This does nothing unless the app is in the background, so from inactive the app goes
    // straight to active.
    enterForeground();
    state_ = ApplicationState::active;
    if (delegate_) delegate_->applicationDidBecomeActive();
    post(ApplicationNotification::kDidBecomeActive);
}

void Application::terminate() {
    post(ApplicationNotification::kWillTerminate);
    base::UserDefaults::synchronizeAll();
}

void Application::receiveMemoryWarning() {
    post(ApplicationNotification::kDidReceiveMemoryWarning);
}

void Application::registerWindow(const std::shared_ptr<Window>& window) {
    // Expired windows are pruned on every registration, and a window already listed is not added
    // twice.
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [](const auto& weak) { return weak.expired(); }),
                   windows_.end());
    for (const auto& weak : windows_) {
        if (weak.lock() == window) return;
    }
    windows_.push_back(window);
}

void Application::makeKey(const std::shared_ptr<Window>& window) {
    registerWindow(window);
    keyWindow_ = window;
}

void Application::openURL(const std::string& url, OpenCompletion completion) {
    openedURLs_.push_back(url);
    if (!completion) return;
    bool opened = openResult_;
    // The answer is captured now, so a later setOpenURLResultForTesting leaves a pending
    // completion unchanged. The completion never runs inline.
    base::RunLoop::main().post([completion, opened] { completion(opened); });
}

void Application::resetForTesting() {
    delegate_.reset();
    state_ = ApplicationState::active;
    windows_.clear();
    keyWindow_.reset();
    idleTimerDisabled_ = false;
    statusBarStyle_ = StatusBarStyle::standard;
    openedURLs_.clear();
    openResult_ = true;
}

}  // namespace ui
