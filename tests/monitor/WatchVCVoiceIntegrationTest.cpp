// A voice message from the monitor reaches the stand-in service over real HTTP: the service keeps
// the file under its uploads folder and a notice for the camera phone to play it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/widgets/AllowSettings.h"
#include "platform/base/Clock.h"
#include "platform/base/Config.h"
#include "platform/media/AudioFile.h"
#include "platform/media/AudioSession.h"
#include "platform/system/NotificationPermission.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "recordings/recorder/PXAudioRecorderViewController.h"
#include "standin/StandinServer.h"
#include "standin/Store.h"
#include "platform/base/UserDefaults.h"
#include "tests/recordings/recorder/PressItem.h"
#include "tests/monitor/WatchVCFixture.h"

namespace {

class WatchVCVoiceIntegrationTest : public WatchVCTest {
protected:
    void SetUp() override {
        WatchVCTest::SetUp();
        // The application's storyboard makes the recorder the screen opens.
        ui::Storyboard::main()->registerViewController(AudioRecorderScreen::kStoryboardIdentifier,
                                                       [] { return std::make_shared<PXAudioRecorderViewController>(); });
        server_ = std::make_unique<standin::StandinServer>();
        // The server must start before its API base is read below; a failed start stops the test
        // here.
        ASSERT_TRUE(server_->start());
        net::Transport::setDefault(nullptr);
        base::Config::shared().set(base::ConfigKey::kApiBase, server_->apiBase());
        quietPushGate();
    }
    void TearDown() override {
        // The screen goes first, while the server still runs, and the base fixture tears down
        // last, the reverse of SetUp.
        screen.reset();
        server_.reset();
        WatchVCTest::TearDown();
    }

    std::unique_ptr<standin::StandinServer> server_;
};

TEST_F(WatchVCVoiceIntegrationTest, TheRecordingIsStoredAndNoticedForTheCamera) {
    openScreen();
    pressInPanel(voiceMessageButton());
    // Waits up to 10 for every notification-permission query to finish, so the gate has decided
    // before the presented screen is read.
    ASSERT_TRUE(loop().runUntil([] { return sys::NotificationPermission::queriesInFlight() == 0; }, 10));
    loop().runUntilIdle();
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(screen->presentedViewController());
    ASSERT_TRUE(navigation);
    auto recorder = std::dynamic_pointer_cast<PXAudioRecorderViewController>(navigation->topViewController());
    ASSERT_TRUE(recorder);
    // Recording starts only once the audio session reports the microphone granted, waiting up to
    // 5.
    ASSERT_TRUE(loop().runUntil([&] { return media::AudioSession::shared().recordPermission() ==
                                             media::RecordPermission::granted; }, 5));
    loop().runUntilIdle();

    pressItem(*recorder, recorder->startRecordingButton());
    // Three seconds of recording; the stored file's duration is checked against this, within 0.05.
    loop().advance(3);
    // The take's path is read before the pause sends it, for the size comparison at the end.
    const std::string path = recorder->recordingFilePath();
    pressItem(*recorder, recorder->pauseRecordingButton());
    // The 0.3 covers the blur fade, after which the upload starts.
    loop().advance(0.3);
    // The upload and the notice go over real HTTP, so the loop runs until the store holds a notice
    // for kCode, for up to 10.
    ASSERT_TRUE(loop().runUntil([&] { return !server_->store().cameraNotices(kCode).empty(); }, 10));

    const auto notices = server_->store().cameraNotices(kCode);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices.front().key, "audioToPlay");
    const std::string stored = server_->uploadsDirectory() + "/" + notices.front().value;
    EXPECT_EQ(notices.front().value, voiceMessageNameNow());
    ASSERT_TRUE(std::filesystem::exists(stored));
    const auto sound = media::AudioFile::read(stored);
    ASSERT_TRUE(sound) << "the service holds a playable file";
    EXPECT_NEAR(sound->durationSeconds(), 3, 0.05);
    // The stored file has the same size as the recorder's own file, so the service kept the upload
    // whole.
    EXPECT_EQ(std::filesystem::file_size(stored), std::filesystem::file_size(path));
}

}  // namespace
