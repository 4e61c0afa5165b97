/*
 * Runs the launch steps one after another and forwards the application's outside events to helper
 * objects. Pushes go to RemoteNotifications, links to ConnectLinks and guest account calls to
 * GuestAccount, and the constructor builds all three. The object must be owned by a shared_ptr,
 * because launch hands shared_from_this to the notification presenter. Several steps lean on
 * earlier ones: the link hooks run after the journal starts, the phone code is tagged after
 * activation has been attempted, and the database is opened last.
 */
#include "core/AppDelegate.h"

#include "core/AppKeys.h"
#include "core/CodesHistory.h"
#include "core/DefaultsKeys.h"
#include "core/GuestAccount.h"
#include "core/LaunchSettings.h"
#include "core/PhoneCodeActivation.h"
#include "core/PipReturn.h"
#include "core/QZDiagnostics.h"
#include "core/QZLocalizationSystem.h"
#include "core/QZNetBanner.h"
#include "core/QZUserSettingsManager.h"
#include "core/UserReport.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/store/Database.h"
#include "platform/store/Error.h"
#include "platform/system/Ads.h"
#include "platform/system/Analytics.h"
#include "platform/system/PushService.h"
#include "platform/system/SignIn.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ShareSheet.h"
#include "platform/ui/Window.h"

std::shared_ptr<AppDelegate> AppDelegate::create(AppHooks hooks) {
    // make_shared cannot reach the private constructor. Owning the object through a shared_ptr
    // here is what lets startPushService call shared_from_this.
    return std::shared_ptr<AppDelegate>(new AppDelegate(std::move(hooks)));
}

// Members are built in declaration order, so hooks_ is already moved in when links_ copies its
// connectCodeFromText. notifications_ keeps this raw pointer.
AppDelegate::AppDelegate(AppHooks hooks)
    : hooks_(std::move(hooks)),
      notifications_(this),
      links_(hooks_.connectCodeFromText),
      guestAccount_(GuestAccount::create()) {}

// Drops every observation that the default center holds for this object, so nothing posted after
// destruction reaches it.
AppDelegate::~AppDelegate() { base::NotificationCenter::defaultCenter().removeObserver(this); }

// The steps run strictly in this order. The push service must be initialized before tagPhoneCode
// sends its tag, and activation comes before the code is read for that tag.
bool AppDelegate::didFinishLaunchingWithOptions(ui::Application& application, const nlohmann::json& launchOptions) {
    configureAnalytics();
    startAds();
    startDiagnostics();
    installNetBanner();
    observePipReturn();
    setUpSignIn(launchOptions);
    startPushService(launchOptions);
    applyLanguage();
    setStatusBarStyle(application);
    countLaunchAndClearRunKeys();
    applyServerSettings();
    activatePhoneCodeOnFirstRun();
    tagPhoneCode();
    clearRecordStarted();
    reportUser();
    signInGuestUnlessSignedIn();
    openDatabase();
    return true;
}

void AppDelegate::configureAnalytics() { sys::Analytics::shared().configure(); }

void AppDelegate::startAds() {
    // The completion is empty, so nothing in launch waits for the ads service to start.
    sys::Ads::shared().start([] {});
    sys::Ads::shared().setCrashReportingEnabled(false);
}

void AppDelegate::startDiagnostics() {
    QZDiagnostics::start();
    // The settings store said so on the console when it read its file; the journal keeps it too.
    if (base::UserDefaults::standard().foundUnreadableFile()) QZDiagnostics::journal("defaults_unreadable");
    // Runs only after QZDiagnostics::start in the line above. A launch without the hook simply
    // skips it.
    if (hooks_.installLinkHooks) hooks_.installLinkHooks();
}

void AppDelegate::installNetBanner() { QZNetBanner::install(); }

void AppDelegate::observePipReturn() { PipReturn::observe(this); }

void AppDelegate::setUpSignIn(const nlohmann::json& launchOptions) {
    sys::GoogleSignIn::shared().setClientID(kGoogleClientId);
    sys::Facebook::shared().applicationDidFinishLaunching(launchOptions);
}

void AppDelegate::startPushService(const nlohmann::json& launchOptions) {
    sys::PushService::shared().initialize(
        kPushServiceAppId, launchOptions, weakly(&AppDelegate::notificationOpened),
        sys::PushSettings{.autoPrompt = false, .inFocusDisplay = sys::InFocusDisplay::notification});
    sys::PushService::shared().setRemoteDelivery(
        {.received =
             weakly([](AppDelegate& self, const nlohmann::json& userInfo) {
                 // Remote delivery passes no completion, which didReceiveRemoteNotification
                 // tolerates by checking it before the call.
                 self.didReceiveRemoteNotification(ui::Application::shared(), userInfo, nullptr);
             }),
         .inFront = [] { return ui::Application::shared().state() == ui::ApplicationState::active; }});
    // shared_from_this throws std::bad_weak_ptr unless a shared_ptr owns the object, which create
    // guarantees.
    sys::NotificationPresenter::shared().setDelegate(shared_from_this());
}

void AppDelegate::applyLanguage() {
    QZLocalizationSystem::sharedInstance().setLanguage(userSettings().currentLanguage());
    // The share sheet speaks the language chosen in the application, as every screen does.
    ui::ShareSheet::setLocalizer([](const std::string& key) { return localized(key); });
}

void AppDelegate::setStatusBarStyle(ui::Application& application) {
    application.setStatusBarStyle(ui::StatusBarStyle::lightContent);
}

void AppDelegate::countLaunchAndClearRunKeys() {
    auto& defaults = base::UserDefaults::standard();
    // Adds one to the run counter on each launch, for example 4 becomes 5.
    defaults.setInteger(defaults.integerForKey(DefaultsKey::kRunsToShowReview) + 1, DefaultsKey::kRunsToShowReview);
    defaults.setBool(false, DefaultsKey::kIsStreamMuted);
    defaults.setBool(false, DefaultsKey::kRecordStarted);
    defaults.synchronize();
    defaults.setBool(false, DefaultsKey::kAlreadyVideoRecordStarted);
}

void AppDelegate::applyServerSettings() {
    // The server settings saved under kApiSettings by an earlier run are applied to the user
    // settings before any screen reads them.
    LaunchSettings::apply(base::UserDefaults::standard().objectForKey(DefaultsKey::kApiSettings), userSettings());
}

void AppDelegate::activatePhoneCodeOnFirstRun() {
    // Runs only until activation is recorded, so later launches skip it.
    if (!PhoneCodeActivation::isActivated()) PhoneCodeActivation::create()->activate();
}

void AppDelegate::tagPhoneCode() {
    // When no code is stored, the tag and the log line carry empty text.
    const auto code = base::UserDefaults::standard().stringForKey(DefaultsKey::kOneCodePerDevice).value_or("");
    sys::PushService::shared().sendTag(kStreamIdTag, code);
    base::Log::log("Launch: phone code " + code);
}

void AppDelegate::clearRecordStarted() {
    auto& defaults = base::UserDefaults::standard();
    defaults.setBool(false, DefaultsKey::kRecordStarted);
    defaults.synchronize();
}

void AppDelegate::reportUser() { UserReport::send(); }

void AppDelegate::signInGuestUnlessSignedIn() {
    // A guest is registered only when the logged-in flag is false.
    if (!base::UserDefaults::standard().boolForKey(DefaultsKey::kUserLoggedIn)) registerGuestAccountIfNeeded();
}

// Opening once with the application's schema upgrades a store written by an older version now,
// before any screen reads it. New properties are added by the store itself: nothing to do by hand.
void AppDelegate::openDatabase() {
    auto configuration = store::Database::defaultConfiguration();
    configuration.schemaVersion = kDatabaseSchemaVersion;
    configuration.objectTypes = {&CodesHistory::schema()};
    configuration.migration = [](store::Database&, uint32_t) {};
    store::Database::setDefaultConfiguration(configuration);
    // Opening the default database here forces the schema upgrade. A store error is only logged,
    // and launch goes on without an open database.
    try {
        store::Database::defaultDatabase();
    } catch (const store::Error& error) {
        base::Log::log(std::string("Database cannot be opened: ") + error.what());
    }
}

QZUserSettingsManager& AppDelegate::userSettings() const { return QZUserSettingsManager::sharedInstance(); }

const std::shared_ptr<media::AudioPlayer>& AppDelegate::audioPlayer() const {
    return notifications_.sounds().audioPlayer();
}

const std::shared_ptr<media::AudioPlayer>& AppDelegate::webPlayer() const {
    return notifications_.sounds().webPlayer();
}

unsigned AppDelegate::supportedInterfaceOrientationsForWindow(ui::Application&, const ui::Window& window) const {
    // A root controller that is not a navigation controller, or one with no visible screen, falls
    // through to portrait.
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(window.rootViewController());
    auto visible = navigation ? navigation->visibleViewController() : nullptr;
    if (visible && visible->storyboardIdentifier() == kTutorialVideoScreen) return ui::OrientationMask::all;
    return ui::OrientationMask::portrait;
}

void AppDelegate::applicationDidBecomeActive() { sys::Facebook::shared().activateApp(); }

void AppDelegate::didFailToRegisterForRemoteNotificationsWithError(ui::Application&,
                                                                    const std::string& errorDescription) {
    base::Log::log("Notifications Register Error=" + errorDescription);
}

void AppDelegate::notificationOpened(const sys::OpenedNotification& notification) {
    notifications_.notificationOpened(notification);
}

void AppDelegate::didReceiveRemoteNotification(ui::Application&, const nlohmann::json& userInfo,
                                               FetchCompletion completion) {
    // The fetch result comes from RemoteNotifications and is passed on only when a completion was
    // given.
    const auto result = notifications_.didReceiveRemoteNotification(userInfo);
    if (completion) completion(result);
}

void AppDelegate::willPresentNotification(sys::NotificationPresenter&, const sys::UserNotification& notification,
                                          std::function<void(unsigned options)> completion) {
    // The completion is called at once with the options RemoteNotifications picks for this
    // notification.
    completion(RemoteNotifications::presentationOptionsFor(notification));
}

int64_t AppDelegate::qzPushTypeOfNotification(const sys::UserNotification& notification) {
    return RemoteNotifications::qzPushTypeOfNotification(notification);
}

bool AppDelegate::openURL(ui::Application&, const std::string& url, const nlohmann::json& options) {
    return links_.openURL(url, options);
}

bool AppDelegate::continueUserActivity(ui::Application&, const UserActivity& activity, RestorationHandler) {
    return links_.continueUserActivity(activity);
}

void AppDelegate::qzReturnToRootThen(RootNavigation::Step step) { RootNavigation::returnToRootThen(std::move(step)); }

std::shared_ptr<ui::ViewController> AppDelegate::topMostController() { return RootNavigation::topMostController(); }

void AppDelegate::registerGuestAccountIfNeeded() { guestAccount_->registerGuestAccountIfNeeded(); }

std::string AppDelegate::guestPasswordForVendorId(const std::string& vendorId) const {
    return guestAccount_->guestPasswordForVendorId(vendorId);
}

void AppDelegate::loginGuestAccountWithEmail(const std::string& email, const std::string& password,
                                             const std::optional<std::string>& fallbackPassword) {
    guestAccount_->loginGuestAccountWithEmail(email, password, fallbackPassword);
}

void AppDelegate::saveGuestAccountWithId(const std::string& accountId, const std::string& email) {
    guestAccount_->saveGuestAccountWithId(accountId, email);
}

void AppDelegate::whenGuestAccountSettled(std::function<void()> then) { guestAccount_->whenSettled(std::move(then)); }
