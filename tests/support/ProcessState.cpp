#include "ProcessState.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "account/Login.h"
#include "account/LiveViewInputs.h"
#include "camera/StreamVCProcessState.h"
#include "core/QZDiagnostics.h"
#include "core/QZLocalizationSystem.h"
#include "core/QZNetBanner.h"
#include "core/QZUserSettingsManager.h"
#include "core/link/LinkHooks.h"
#include "core/link/QZPip.h"
#include "core/widgets/AllowSettings.h"
#include "monitor/MotionSettings.h"
#include "platform/base/Config.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/media/AudioSession.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureDevices.h"
#include "platform/media/Microphone.h"
#include "platform/media/SoundDevices.h"
#include "platform/net/Reachability.h"
#include "platform/net/Transport.h"
#include "platform/store/Database.h"
#include "platform/system/Ads.h"
#include "platform/system/Analytics.h"
#include "platform/system/Battery.h"
#include "platform/system/CameraPermission.h"
#include "platform/system/Device.h"
#include "platform/system/FeedbackGenerator.h"
#include "platform/system/LocalNotificationCenter.h"
#include "platform/system/NetworkInfo.h"
#include "platform/system/NotificationPresenter.h"
#include "platform/system/PhotoLibrary.h"
#include "platform/system/PushService.h"
#include "platform/system/SettingsOpener.h"
#include "platform/system/SignIn.h"
#include "platform/system/ThermalState.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageDecoding.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/PictureInPictureController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"

namespace {

// As at the first use: the file $ZORVIK_CONFIG names, else the tree's own, and the environment.
void resetConfiguration() {
    const char* path = std::getenv("ZORVIK_CONFIG");
    base::Config::shared().load(path && *path ? path : ZORVIK_SOURCE_DIR "/config/zorvik.json");
}

// What runs on, first and under the test's own configuration: picture in picture, the network
// banner's watch, and the diagnostics journal, whose queued writes land in the test's data root.
void stopApplication() {
    QZPip::resetForTesting();
    QZNetBanner::resetForTesting();
    QZDiagnostics::resetSharedForTesting();
}

// The application's own state and the services a process opens anew, as at its start (the main
// bundle goes back to its start with the localization's): they read the configuration and the
// stores as they start again.
void startApplication() {
    QZLocalizationSystem::resetForTesting();
    QZUserSettingsManager::sharedInstance() = QZUserSettingsManager();
    AllowSettings::resetLaunchStateForTesting();
    Login::resetFirstStartForTesting();
    LiveViewInputs::setHandOver(nullptr);
    LinkHooks::install({});
    resetStreamScreenProcessState();
    MotionSettings::resetDndHintForTesting();
    ui::Application::shared().resetForTesting();
    // Covers decode on the main queue in turn, so runUntilIdle() waits for them; the decoding test
    // hands a worker of its own.
    ui::ImageDecoding::setQueueForTesting(base::Queue::main());
    sys::NotificationPresenter::shared().resetForTesting();
    sys::Ads::shared().resetForTesting();
    sys::Analytics::shared().resetForTesting();
    sys::GoogleSignIn::shared().resetForTesting();
    sys::Facebook::shared().resetForTesting();
    store::Database::resetDefaultForTesting();
}

void resetInterface() {
    ui::Storyboard::main()->clear();
    ui::Screen::main().resetForTesting();
    ui::Device::current().resetForTesting();
    ui::PictureInPictureController::resetForTesting();
    ui::Image::clearSearchDirectories();
    ui::AnimationLog::clear();
}

void resetMedia() {
    media::AudioSession::shared().resetForTesting();
    media::Microphone::shared().resetForTesting();
    media::CaptureDevices::shared().resetForTesting();
    media::CaptureDevice::resetForTesting();
    media::SoundDevices::resetForTesting();
}

void resetSystem() {
    sys::Device::current().resetForTesting();
    sys::Battery::current().resetForTesting();
    sys::NetworkInfo::resetForTesting();
    sys::ThermalState::resetForTesting();
    sys::CameraPermission::shared().resetForTesting();
    sys::PhotoLibrary::shared().resetForTesting();
    sys::LocalNotificationCenter::shared().resetForTesting();
    sys::NotificationFeedbackGenerator::resetForTesting();
    sys::SettingsOpener::shared().resetForTesting();
}

// The user defaults and the push registration on an empty store in the process's own temporary
// folder: a test that sets no data root of its own never reads a person's settings.
void emptyStores() {
    const std::string folder = base::Paths::temporary() + "/process-state";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    base::UserDefaults::resetStandardForTesting(folder + "/zorvik.defaults.json");
    sys::PushService::shared().resetForTesting(folder + "/zorvik.push.json");
}

}  // namespace

void ProcessState::reset() {
    base::RunLoop::main().reset();
    stopApplication();
    // Before the rest, which read both as they start again.
    resetConfiguration();
    emptyStores();
    startApplication();
    resetInterface();
    resetMedia();
    resetSystem();
    net::Transport::setDefault(nullptr);
    net::Reachability::setSource(nullptr);
    base::Log::stopCapture();
    base::DebugLog::setVerbose(false);
    base::RunLoop::main().reset();
}

void ProcessState::restartApplication() {
    stopApplication();
    startApplication();
}
