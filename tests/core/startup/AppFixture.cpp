/*
 * Builds and tears down a simulated phone for start-up tests. setUpPhone installs a fresh data
 * folder, fixes the device's vendor identifier and region, swaps in a fake reachability source and
 * starts console capture. It then calls startProcess, which drops any delegate, restarts the
 * application state and builds a new window over a navigation stack with a blank root screen.
 * launch() must come after that, because it hands this window to a newly made delegate before
 * running its launch. The query helpers read back the stored code, push tags, journal and console,
 * and watchPosts records notifications together with the navigation state at the moment each one
 * arrives.
 */
#include "tests/core/startup/AppFixture.h"

#include <filesystem>
#include <fstream>

#include "core/AppDelegate.h"
#include "core/AppKeys.h"
#include "core/DefaultsKeys.h"
#include "core/QZDiagnostics.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/system/Device.h"
#include "platform/system/PushService.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/support/FreshPhone.h"
#include "tests/support/JournalEvents.h"
#include "tests/support/ProcessState.h"

void AppFixture::setUpPhone() {
    // dataRoot is kept so that restartProcess can point the push service at this phone's file and
    // tearDownPhone can delete the folder.
    dataRoot = fresh_phone::install("phone");
    sys::Device::current().setVendorIdentifier(kVendorId);
    sys::Device::current().setRegion(kRegion);
    net::Reachability::setSource(std::make_shared<net::FakeReachabilitySource>());
    base::Log::startCapture();
    startProcess();
}

void AppFixture::startProcess() {
    // The previous delegate is dropped before the application state restarts, so the restarted
    // application does not keep it.
    delegate.reset();
    ProcessState::restartApplication();
    rootScreen = std::make_shared<ui::ViewController>();
    navigation = ui::NavigationController::withRoot(rootScreen);
    // A fixed 390 by 844 frame gives every test the same screen size.
    window = std::make_shared<ui::Window>(ui::Rect{0, 0, 390, 844});
    window->setRootViewController(navigation);
}

void AppFixture::restartProcess() {
    // The push service is reset from this phone's own push file, so its stored state carries into
    // the new process while the rest starts again.
    sys::PushService::shared().resetForTesting(fresh_phone::pushFile(dataRoot));
    startProcess();
}

// The whole process goes back to its start before the phone's folder goes: the journal's queued
// writes land there until it stops.
void AppFixture::tearDownPhone() {
    // The observers added by watchPosts capture this, so they are removed first and a later post
    // cannot write into a fixture being torn down.
    base::NotificationCenter::defaultCenter().removeObserver(this);
    delegate.reset();
    ProcessState::reset();
    std::filesystem::remove_all(dataRoot);
}

std::shared_ptr<AppDelegate> AppFixture::launch(AppHooks hooks) {
    // Each call makes a new delegate and replaces the fixture's own, while reusing the window and
    // navigation stack from startProcess.
    delegate = AppDelegate::create(std::move(hooks));
    auto& application = ui::Application::shared();
    application.setDelegate(delegate);
    delegate->setWindow(window);
    // The launch options are always an empty JSON object.
    delegate->didFinishLaunchingWithOptions(application, nlohmann::json::object());
    window->makeKeyAndVisible();
    return delegate;
}

base::UserDefaults& AppFixture::defaults() const { return base::UserDefaults::standard(); }

// Returns an empty string when no code is stored.
std::string AppFixture::phoneCode() const { return defaults().stringForKey(DefaultsKey::kOneCodePerDevice).value_or(""); }

std::vector<std::string> AppFixture::streamIdTags() const {
    std::vector<std::string> values;
    for (const auto& operation : sys::PushService::shared().tagOperations()) {
        // Only operations on the streamID tag that carry a value are kept; an operation without a
        // value is skipped.
        if (operation.key == kStreamIdTag && operation.value) values.push_back(*operation.value);
    }
    return values;
}

std::vector<std::string> AppFixture::journalEvents() const {
    // drain() runs first so that the journal's queued writes are in the file before it is read.
    QZDiagnostics::shared()->drain();
    return journalEventsIn(QZDiagnostics::journalPath());
}

std::vector<std::string> AppFixture::consoleLines() const { return base::Log::captured(); }

bool AppFixture::consoleHasLineStartingWith(const std::string& prefix) const {
    for (const auto& line : consoleLines()) {
        if (line.starts_with(prefix)) return true;
    }
    return false;
}

void AppFixture::watchPosts(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        base::NotificationCenter::defaultCenter().addObserver(
            this, name, nullptr, nullptr, [this](const base::Notification& notification) {
                // Depth and presentation are read inside the handler, so each Post holds the
                // screens as they were when the notification was posted, not when the test reads
                // them.
                posts.push_back({notification.name, notification.object, navigation->viewControllers().size(),
                                 navigation->presentedViewController() != nullptr});
            });
    }
}

std::vector<std::string> AppFixture::postedNames() const {
    std::vector<std::string> names;
    for (const auto& post : posts) names.push_back(post.name);
    return names;
}
