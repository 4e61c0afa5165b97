#pragma once
// The application delegate: the launch sequence that brings up the outside services (analytics,
// ads, sign-in, push notifications), the application's own shared services (diagnostics journal,
// offline banner, language, server settings), makes and confirms the phone's connect code on the
// first run, reports the user to the service, signs a guest in when nobody is signed in and opens
// the object database. Launch chooses no role: the first screen comes from the storyboard.
// It is also where the outside reaches the application: opened, received and in-front
// notifications (RemoteNotifications), connect links (ConnectLinks), the picture-in-picture
// return (PipReturn), and the guest account's steps (GuestAccount). Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/AppHooks.h"
#include "core/ConnectLinks.h"
#include "core/RemoteNotifications.h"
#include "core/RootNavigation.h"
#include "platform/base/WeakCalls.h"
#include "platform/system/NotificationPresenter.h"
#include "platform/ui/Application.h"

class GuestAccount;
class QZUserSettingsManager;

namespace media {
class AudioPlayer;
}
namespace sys {
struct OpenedNotification;
}
namespace ui {
class ViewController;
class Window;
}  // namespace ui

class AppDelegate : public ui::ApplicationDelegate,
                    public sys::NotificationPresenterDelegate,
                    public std::enable_shared_from_this<AppDelegate>,
                    public base::WeakCalls<AppDelegate> {
public:
    static constexpr const char* kPushServiceAppId = "zorvik-ios";
    static constexpr const char* kGoogleClientId = "zorvik-ios.apps.googleusercontent.com";
    static constexpr uint32_t kDatabaseSchemaVersion = 2;
    // The storyboard identifier of the tutorial video screen, the one screen that turns.
    static constexpr const char* kTutorialVideoScreen = "VideoInstructionViewController";

    using FetchCompletion = std::function<void(BackgroundFetchResult result)>;
    using RestorationHandler = std::function<void(const std::vector<std::shared_ptr<ui::ViewController>>&)>;

    static std::shared_ptr<AppDelegate> create(AppHooks hooks = {});
    ~AppDelegate() override;

    // The launch sequence; always true.
    bool didFinishLaunchingWithOptions(ui::Application& application, const nlohmann::json& launchOptions);

    std::shared_ptr<ui::Window> window() const override { return window_; }
    void setWindow(std::shared_ptr<ui::Window> window) { window_ = std::move(window); }
    QZUserSettingsManager& userSettings() const;
    // The melody and the voice message playing, kept while they play.
    const std::shared_ptr<media::AudioPlayer>& audioPlayer() const;
    const std::shared_ptr<media::AudioPlayer>& webPlayer() const;

    // Every orientation while the tutorial video shows, else portrait.
    unsigned supportedInterfaceOrientationsForWindow(ui::Application& application, const ui::Window& window) const;
    void applicationDidBecomeActive() override;
    void didFailToRegisterForRemoteNotificationsWithError(ui::Application& application,
                                                          const std::string& errorDescription);

    // Pushes, links and the way back to the first screen.
    void didReceiveRemoteNotification(ui::Application& application, const nlohmann::json& userInfo,
                                      FetchCompletion completion);
    void willPresentNotification(sys::NotificationPresenter& presenter, const sys::UserNotification& notification,
                                 std::function<void(unsigned options)> completion) override;
    static int64_t qzPushTypeOfNotification(const sys::UserNotification& notification);
    unsigned presentAlert() const { return RemoteNotifications::presentAlert(); }
    unsigned hideAlert() const { return RemoteNotifications::hideAlert(); }
    bool openURL(ui::Application& application, const std::string& url, const nlohmann::json& options);
    // The restoration handler is never called: no screen restores from a link.
    bool continueUserActivity(ui::Application& application, const UserActivity& activity,
                              RestorationHandler restorationHandler);
    static void qzReturnToRootThen(RootNavigation::Step step);
    static std::shared_ptr<ui::ViewController> topMostController();

    // The guest account.
    void registerGuestAccountIfNeeded();
    std::string guestPasswordForVendorId(const std::string& vendorId) const;
    void loginGuestAccountWithEmail(const std::string& email, const std::string& password,
                                    const std::optional<std::string>& fallbackPassword);
    void saveGuestAccountWithId(const std::string& accountId, const std::string& email);
    // Runs `then` once launch's guest account attempt is over (at once when there is none).
    void whenGuestAccountSettled(std::function<void()> then);

    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

private:
    explicit AppDelegate(AppHooks hooks);

    // The launch steps, in their order.
    static void configureAnalytics();
    static void startAds();
    void startDiagnostics();
    static void installNetBanner();
    void observePipReturn();
    static void setUpSignIn(const nlohmann::json& launchOptions);
    void startPushService(const nlohmann::json& launchOptions);
    void applyLanguage();
    static void setStatusBarStyle(ui::Application& application);
    static void countLaunchAndClearRunKeys();
    void applyServerSettings();
    static void activatePhoneCodeOnFirstRun();
    static void tagPhoneCode();
    static void clearRecordStarted();
    static void reportUser();
    void signInGuestUnlessSignedIn();
    static void openDatabase();

    void notificationOpened(const sys::OpenedNotification& notification);

    AppHooks hooks_;
    std::shared_ptr<ui::Window> window_;
    RemoteNotifications notifications_;
    ConnectLinks links_;
    std::shared_ptr<GuestAccount> guestAccount_;
};
