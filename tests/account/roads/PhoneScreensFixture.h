#pragma once
// A phone for the screens of the home, the camera list and code entry: its own storage, the
// scripted service, the object database of camera codes, and a window whose navigation stack
// starts on the home screen. The live view and the camera screen live above these screens, so
// they stand here as screens that only record what they were handed.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account/CodeVC.h"
#include "account/HomeVC.h"
#include "account/MainVC.h"
#include "account/QZLiveViewInputs.h"
#include "core/CodesHistory.h"
#include "core/DefaultsKeys.h"
#include "core/QZDiagnostics.h"
#include "core/QZLocalizationSystem.h"
#include "core/QZUserSettingsManager.h"
#include "core/widgets/AllowSettings.h"
#include "platform/base/Config.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/media/AudioSession.h"
#include "platform/media/CaptureDevice.h"
#include "platform/net/FakeTransport.h"
#include "platform/store/Database.h"
#include "platform/system/Ads.h"
#include "platform/system/CameraPermission.h"
#include "platform/system/NotificationPermission.h"
#include "platform/system/SettingsOpener.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "tests/support/FreshPhone.h"
#include "tests/support/JournalEvents.h"
#include "tests/support/ManualClockTest.h"

// The live view as the screens here see it: the inputs it was handed.
class RecordingLiveView : public ui::ViewController {
public:
    static constexpr const char* kIdentifier = "WatchVC";
    QZLiveViewInputs inputs;
    bool handedOver = false;
};

class PhoneScreensTest : public ManualClockTest {
protected:
    static constexpr const char* kOwnCode = "PHON2345";
    static constexpr const char* kCameraScreen = "StreamVC";
    static constexpr const char* kListScreen = "MainVC";

    void SetUp() override {
        ManualClockTest::SetUp();
        dataRoot = fresh_phone::install("phone-screens");
        auto& config = base::Config::shared();
        config.set(base::ConfigKey::kApiBase, "http://zorvik.localhost:9/api");
        config.set(base::ConfigKey::kFilesBase, "http://zorvik.localhost:9/uploads");
        defaults().setString(kOwnCode, DefaultsKey::kOneCodePerDevice);
        net::Transport::setDefault(http);
        base::Log::startCapture();
        QZDiagnostics::resetSharedForTesting();
        QZLocalizationSystem::resetForTesting();
        QZUserSettingsManager::sharedInstance() = QZUserSettingsManager();
        settings().setShowAdsInMonotor(false);
        settings().setShowAdsPopup(false);
        sys::Ads::shared().resetForTesting();
        sys::CameraPermission::shared().resetForTesting();
        sys::SettingsOpener::shared().resetForTesting();
        media::AudioSession::shared().resetForTesting();
        media::CaptureDevice::resetForTesting();
        AllowSettings::resetLaunchStateForTesting();
        ui::Application::shared().resetForTesting();
        store::Configuration configuration;
        configuration.path = dataRoot + "/default.store";
        configuration.objectTypes = {&CodesHistory::schema()};
        store::Database::setDefaultConfiguration(configuration);
        registerScreens();
    }

    void TearDown() override {
        navigation.reset();
        window.reset();
        ui::Storyboard::main()->clear();
        QZLiveViewInputs::setHandOver(nullptr);
        ui::Application::shared().resetForTesting();
        sys::Ads::shared().resetForTesting();
        QZDiagnostics::resetSharedForTesting();
        store::Database::resetDefaultForTesting();
        net::Transport::setDefault(nullptr);
        base::Log::stopCapture();
        ManualClockTest::TearDown();
        std::filesystem::remove_all(dataRoot);
    }

    // The scenes and segues of the home, the list and code entry, with stand-ins above them.
    void registerScreens() {
        auto storyboard = ui::Storyboard::main();
        storyboard->clear();
        storyboard->registerViewController(HomeVC::kStoryboardIdentifier, [] { return std::make_shared<HomeVC>(); });
        storyboard->registerViewController(MainVC::kStoryboardIdentifier, [] { return std::make_shared<MainVC>(); });
        storyboard->registerViewController(CodeVC::kStoryboardIdentifier, [] { return std::make_shared<CodeVC>(); });
        storyboard->registerViewController(RecordingLiveView::kIdentifier, [] { return std::make_shared<RecordingLiveView>(); });
        for (const char* stub : {kCameraScreen, HomeVC::kAllowSettingsIdentifier, HomeVC::kTutorialIdentifier, "Login",
                                 "EventLog", "AdController"}) {
            storyboard->registerViewController(stub, [] { return std::make_shared<ui::ViewController>(); });
        }
        const auto push = [&](const char* source, const char* segue, const char* destination) {
            storyboard->registerSegue(source, segue, {.destinationIdentifier = destination, .kind = ui::SegueKind::push});
        };
        push(HomeVC::kStoryboardIdentifier, HomeVC::kCameraSegue, kCameraScreen);
        push(HomeVC::kStoryboardIdentifier, HomeVC::kMonitorSegue, kListScreen);
        push(HomeVC::kStoryboardIdentifier, HomeVC::kStartRecSegue, RecordingLiveView::kIdentifier);
        push(HomeVC::kStoryboardIdentifier, HomeVC::kFirstLoginSegue, "Login");
        storyboard->registerSegue(HomeVC::kStoryboardIdentifier, HomeVC::kEventLogSegue,
                                  {.destinationIdentifier = "EventLog", .kind = ui::SegueKind::modal});
        push(MainVC::kStoryboardIdentifier, MainVC::kOpenSegue, RecordingLiveView::kIdentifier);
        push(MainVC::kStoryboardIdentifier, MainVC::kStartCodeEnterSegue, CodeVC::kStoryboardIdentifier);
        push(CodeVC::kStoryboardIdentifier, CodeVC::kWatchSegue, RecordingLiveView::kIdentifier);
        QZLiveViewInputs::setHandOver([](ui::ViewController& destination, const QZLiveViewInputs& inputs) {
            auto* live = dynamic_cast<RecordingLiveView*>(&destination);
            if (!live) return false;
            live->inputs = inputs;
            live->handedOver = true;
            return true;
        });
    }

    // The window shows the navigation stack on the home screen, as a launch does.
    std::shared_ptr<HomeVC> launchHome() {
        home = std::dynamic_pointer_cast<HomeVC>(ui::Storyboard::main()->instantiateViewController(HomeVC::kStoryboardIdentifier));
        navigation = ui::NavigationController::withRoot(home);
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 390, 844});
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        loop().runUntilIdle();
        return home;
    }

    // Later starts: no tutorial, and the sign-in screen was already offered.
    void pastFirstStart() {
        defaults().setString("NO", "firstStart");
        defaults().setBool(true, HomeVC::kLoginShownKey);
    }

    // Lets running transitions and queued steps finish, on the manual clock.
    void settle(double seconds = 1) {
        loop().runUntilIdle();
        loop().advance(seconds);
        loop().runUntilIdle();
    }

    // Answers from the permission's own threads arrive on the main loop.
    template <typename Predicate>
    void settleUntil(Predicate predicate) {
        loop().runUntil(predicate, 2.0);
        settle();
    }

    std::shared_ptr<ui::ViewController> top() const { return navigation->topViewController(); }
    std::shared_ptr<RecordingLiveView> liveView() const { return std::dynamic_pointer_cast<RecordingLiveView>(top()); }

    void store(const std::string& code, double created, const nlohmann::json& entry = nlohmann::json::object()) {
        auto database = store::Database::defaultDatabase();
        database->write([&] {
            auto record = std::make_shared<CodesHistory>();
            record->setCode(code);
            record->setCreated(created);
            record->updateWithDictionary(entry);
            database->add(record);
        });
    }

    std::vector<std::shared_ptr<CodesHistory>> records(const std::string& code) const {
        return store::Database::defaultDatabase()->objects<CodesHistory>(CodesHistory::withCode(code));
    }

    std::vector<std::string> journalEvents() const {
        QZDiagnostics::shared()->drain();
        return journalEventsIn(QZDiagnostics::journalPath());
    }
    bool journalHas(const std::string& event) const {
        const auto events = journalEvents();
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    static base::UserDefaults& defaults() { return base::UserDefaults::standard(); }
    static QZUserSettingsManager& settings() { return QZUserSettingsManager::sharedInstance(); }

    std::string dataRoot;
    std::shared_ptr<net::FakeTransport> http = net::FakeTransport::create();
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<HomeVC> home;
};
