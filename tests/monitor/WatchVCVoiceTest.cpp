// Voice messages from the monitor: the voice button opens the recorder as the monitor configures
// it (past the push-permission gate), a sent recording is uploaded as the service expects it, and
// success and failure end the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/QZHUD.h"
#include "core/widgets/AllowSettings.h"
#include "platform/base/Clock.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Microphone.h"
#include "platform/system/NotificationPermission.h"
#include "platform/system/PushService.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "recordings/recorder/PXAudioRecorderViewController.h"
#include "core/QZLocalizationSystem.h"
#include "platform/base/UserDefaults.h"
#include "tests/monitor/WatchVCFixture.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/VideoFrame.h"
#include "tests/support/Press.h"

namespace {

// Recorder-level tests against the fixture's scripted HTTP responses; each test opens the screen
// itself.
class WatchVCVoiceTest : public WatchVCTest {
protected:
    void SetUp() override {
        WatchVCTest::SetUp();
        // The application's storyboard makes the recorder the screen opens.
        ui::Storyboard::main()->registerViewController(AudioRecorderScreen::kStoryboardIdentifier,
                                                       [] { return std::make_shared<PXAudioRecorderViewController>(); });
        quietPushGate();
        // Every get_info.php call gets status 500 here; tests that upload script upload_audio.php
        // themselves.
        http->respond("get_info.php", {.statusCode = 500});
    }

    // The recorder `showRecorder` brought up, once the gate and the permission answer are through.
    std::shared_ptr<PXAudioRecorderViewController> openRecorder() {
        pressInPanel(voiceMessageButton());
        // Waits up to 10 for the notification-permission queries without asserting; if the gate
        // presents something else, the method returns null below.
        loop().runUntil([] { return sys::NotificationPermission::queriesInFlight() == 0; }, 10);
        loop().runUntilIdle();
        auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(screen->presentedViewController());
        // No navigation controller presented means the gate showed something else; callers assert
        // on the null.
        if (!navigation) return nullptr;
        auto recorder = std::dynamic_pointer_cast<PXAudioRecorderViewController>(navigation->topViewController());
        // The flag lives in a shared_ptr so the callback still owns it if it fires after this
        // method returns; atomic so the wait below can read it while the callback writes.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        // Asking again only learns the answer to the recorder's own request; the wait below ends
        // when it comes, for up to 5.
        media::AudioSession::shared().requestRecordPermission([answered](bool) { *answered = true; });
        loop().runUntil([answered] { return answered->load(); }, 5);
        loop().runUntilIdle();
        return recorder;
    }
    // Records `seconds` and presses "Send", each where the recorder's bars draw it; the take is
    // written, `whileTheBlurFades` runs, and the upload starts once the blur has faded.
    std::string recordAndSend(const std::shared_ptr<PXAudioRecorderViewController>& recorder, double seconds,
                              const std::function<void(const std::string& path)>& whileTheBlurFades = {}) {
        // Presses the button the bar draws for the item, so the press goes through the same path
        // as a tap on screen.
        press(recorder->barsView()->buttonFor(recorder->startRecordingButton()));
        loop().advance(seconds);
        loop().runUntilIdle();
        // Read before the take is sent, while the recorder still reports it.
        const std::string path = recorder->recordingFilePath();
        // The pause item's drawn button is the one that sends.
        press(recorder->barsView()->buttonFor(recorder->pauseRecordingButton()));
        loop().runUntilIdle();
        // Runs after the take is written and before the fade ends, so a hook can change the file
        // before any upload reads it.
        if (whileTheBlurFades) whileTheBlurFades(path);
        // 0.3 s is the blur fade; the upload starts at its end.
        loop().advance(0.3);
        loop().runUntilIdle();
        return path;
    }
    // Whole file as a binary string; a file that cannot be opened reads as empty.
    static std::string fileBytes(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    bool overlayShown() const { return ProgressOverlay::forView(*window) != nullptr; }
    static std::string text(const std::string& key) {
        // Empty default: a key without a translation reads as empty, which expectSendEnded rejects
        // before searching the view for it.
        return QZLocalizationSystem::sharedInstance().localizedStringForKey(key, "");
    }
    // How a send ends, whatever the upload's outcome, with the text that tells it.
    void expectSendEnded(const std::string& shownKey, const std::string& hiddenKey) {
        // The busy overlay is gone before the result text is checked.
        EXPECT_FALSE(overlayShown());
        ASSERT_FALSE(text(shownKey).empty());
        EXPECT_TRUE(views::showsText(*screen->view(), text(shownKey))) << shownKey;
        // The other outcome's text must not be shown alongside.
        EXPECT_FALSE(views::showsText(*screen->view(), text(hiddenKey))) << hiddenKey;
        // One presentation duration lets the recorder's dismissal finish.
        loop().advance(ui::ViewController::kPresentationDuration);
        loop().runUntilIdle();
        EXPECT_FALSE(screen->presentedViewController()) << "the recorder is closed";
        // The speaker option comes back on a delay, so right after the dismissal it must not yet
        // be defaultToSpeaker.
        EXPECT_NE(media::AudioSession::shared().categoryOptions() & media::AudioSessionOption::defaultToSpeaker,
                  media::AudioSessionOption::defaultToSpeaker)
            << "not before 1.5 s";
        // After 1.5 s the session is play-and-record with defaultToSpeaker as its only option,
        // whether the upload succeeded or failed.
        loop().advance(1.5);
        loop().runUntilIdle();
        EXPECT_EQ(media::AudioSession::shared().category(), media::AudioSessionCategory::playAndRecord);
        EXPECT_EQ(media::AudioSession::shared().categoryOptions(), media::AudioSessionOption::defaultToSpeaker);
    }
};

// Checks the recorder's settings as the monitor applies them: a 30 s limit, no cropping, a trash
// button, green tints (58, 201, 97) in both states, and a black bar with blur.
TEST_F(WatchVCVoiceTest, TheVoiceButtonOpensTheRecorderAsTheMonitorConfiguresIt) {
    openScreen();
    const auto recorder = openRecorder();
    ASSERT_TRUE(recorder);
    EXPECT_EQ(recorder->bars().title, "Record");
    EXPECT_DOUBLE_EQ(recorder->maximumRecordDuration(), 30);
    EXPECT_FALSE(recorder->allowCropping());
    EXPECT_EQ(recorder->cropOrDeleteButton()->systemItem(), PXSystemItem::trash);
    EXPECT_EQ(recorder->effectiveNormalTint(), ui::Color::rgb255(58, 201, 97));
    EXPECT_EQ(recorder->effectiveHighlightedTint(), ui::Color::rgb255(58, 201, 97));
    EXPECT_EQ(recorder->barStyle(), PXBarStyle::black);
    EXPECT_TRUE(recorder->blurrEnabled());
    EXPECT_EQ(screen->presentedViewController()->modalPresentationStyle(), ui::PresentationStyle::overCurrentContext);
    EXPECT_EQ(screen->appearanceState(), ui::AppearanceState::appeared) << "the live view stays up behind it";
}

TEST_F(WatchVCVoiceTest, ASentRecordingIsUploadedWithTheCodeAndATimeNamedFile) {
    openScreen();
    // The live player runs first, so the send's stop and restart of the player can be counted.
    playLive();
    http->respond("upload_audio.php", {.statusCode = 200, .body = "ok"});
    const auto recorder = openRecorder();
    ASSERT_TRUE(recorder);
    // Baselines are taken after the recorder opens, so only the send's own stop and start are
    // counted.
    const auto stopsBefore = player->stops.size();
    const auto startsBefore = player->startedAddresses.size();
    const std::string path = recordAndSend(recorder, 2);

    ASSERT_EQ(http->requestsTo("upload_audio.php").size(), 1u);
    const auto request = http->requestsTo("upload_audio.php").front();
    EXPECT_EQ(request.method, "POST");
    // The only form field is the camera code; the recording travels as the single file part below.
    EXPECT_EQ(request.formFields, (std::vector<std::pair<std::string, std::string>>{{"codeValue", kCode}}));
    ASSERT_EQ(request.parts.size(), 1u);
    const auto& part = request.parts.front();
    EXPECT_EQ(part.name, "voice_record");
    EXPECT_EQ(part.mimeType, "application/mpeg4-generic");
    // The file name comes from the send time, the same name the integration test finds in the
    // camera notice.
    EXPECT_EQ(part.fileName, voiceMessageNameNow());
    EXPECT_EQ(part.data, fileBytes(path));
    EXPECT_FALSE(part.data.empty());
    EXPECT_TRUE(std::filesystem::exists(path)) << "the recording is left where the recorder wrote it";
    EXPECT_EQ(player->stops.size(), stopsBefore + 1) << "the player restarts";
    EXPECT_EQ(player->startedAddresses.size(), startsBefore + 1);
    // The send logs the recording's path on the phone.
    EXPECT_TRUE(phone.logHas(path));

    // The 200 response is handled only once the loop drains, after which the reply body is logged.
    loop().runUntilIdle();
    EXPECT_TRUE(phone.logHas("Response: ok"));
    expectSendEnded("monitoring.record_alert_success", "monitoring.record_alert_failed");
}

TEST_F(WatchVCVoiceTest, AFailedUploadClosesTheRecorderAndSaysItWasNotSent) {
    openScreen();
    // The one-second delay keeps the upload running past the blur fade, so the busy overlay can be
    // seen.
    http->respond("upload_audio.php", {.statusCode = 500, .body = "down", .delay = 1});
    const auto recorder = openRecorder();
    ASSERT_TRUE(recorder);
    recordAndSend(recorder, 1);
    EXPECT_TRUE(overlayShown()) << "busy while the upload runs";
    loop().advance(1);
    loop().runUntilIdle();
    bool logged = false;
    // rfind at position 0 is a prefix test: it is true when some log line starts with "Error: ".
    for (const auto& line : phone.logLines()) logged |= line.rfind("Error: ", 0) == 0;
    EXPECT_TRUE(logged);
    expectSendEnded("monitoring.record_alert_failed", "monitoring.record_alert_success");
}

TEST_F(WatchVCVoiceTest, CancellingUploadsNothingAndLeavesThePlayerRunning) {
    openScreen();
    playLive();
    const auto recorder = openRecorder();
    ASSERT_TRUE(recorder);
    const auto stopsBefore = player->stops.size();
    press(recorder->barsView()->buttonFor(recorder->startRecordingButton()));
    loop().advance(1);
    // Cancelling the take stops it without sending.
    press(recorder->barsView()->buttonFor(recorder->cancelRecordingButton()));
    loop().runUntilIdle();
    // Cancel is back on the bar once the take has stopped.
    press(recorder->barsView()->buttonFor(recorder->cancelButton()));
    // 0.3 for the fade, plus the dismissal.
    loop().advance(0.3 + ui::ViewController::kPresentationDuration);
    loop().runUntilIdle();
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_TRUE(http->requestsTo("upload_audio.php").empty());
    // The player is not stopped when nothing is sent.
    EXPECT_EQ(player->stops.size(), stopsBefore);
}

TEST_F(WatchVCVoiceTest, WhenTheGateShowsAllowInSettingsNoRecorderOpens) {
    // The storyboard is cleared and only the AllowSettings screens are registered, so no recorder
    // can be built here.
    ui::Storyboard::main()->clear();
    AllowSettings::registerScreens(*ui::Storyboard::main());
    sys::PushService::shared().resetForTesting(phone.dataRoot + "/push.json");
    // Push denied in Settings, a fresh push store and launch sequence 0 put the gate on the path
    // that presents AllowSettings.
    sys::PushService::shared().changePermissionInSettings(sys::PushPermission::denied);
    AllowSettings::resetLaunchStateForTesting();
    base::UserDefaults::standard().setInteger(0, AllowSettings::kLaunchSeqKey);
    openScreen();
    pressInPanel(voiceMessageButton());
    ASSERT_TRUE(loop().runUntil([] { return sys::NotificationPermission::queriesInFlight() == 0; }, 10));
    loop().runUntilIdle();
    // The gate's screen is checked after its presentation has run.
    loop().advance(ui::ViewController::kPresentationDuration);
    EXPECT_NE(std::dynamic_pointer_cast<AllowSettings>(screen->presentedViewController()), nullptr);
}

TEST_F(WatchVCVoiceTest, TheVoiceMessageControlBesideTalkBackOpensTheRecorder) {
    openScreen();
    ASSERT_TRUE(voiceMessageButton());
    // The talk-back button's parent row must also hold the voice button.
    const auto row = screen->recordVoiceButton()->superview();
    ASSERT_TRUE(row);
    EXPECT_EQ(voiceMessageButton()->superview(), row);
    const auto& buttons = row->subviews();
    const auto talk = std::find(buttons.begin(), buttons.end(), screen->recordVoiceButton());
    ASSERT_NE(talk, buttons.end());
    // Guards the dereference below: talk-back must not be the last subview.
    ASSERT_NE(talk + 1, buttons.end());
    EXPECT_EQ(*(talk + 1), voiceMessageButton()) << "right beside talk-back";

    openPanel();
    pressInPanel(voiceMessageButton());
    ASSERT_TRUE(loop().runUntil([] { return sys::NotificationPermission::queriesInFlight() == 0; }, 10));
    loop().runUntilIdle();
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(screen->presentedViewController());
    ASSERT_TRUE(navigation);
    EXPECT_TRUE(std::dynamic_pointer_cast<PXAudioRecorderViewController>(navigation->topViewController()));
}

// The take is written, then lost before the recorder hands it over (emptied or removed).
TEST_F(WatchVCVoiceTest, AMissingOrEmptyRecordingIsNotUploadedAndSaysSo) {
    // Each case loses the take a different way; both must end as a failed send with no request.
    const struct {
        const char* what;
        std::function<void(const std::string&)> lose;
    } cases[] = {
        {"emptied", [](const std::string& path) { std::ofstream(path, std::ios::trunc).close(); }},
        {"removed", [](const std::string& path) { std::filesystem::remove(path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case opens a fresh screen and pops back to root at its end, so the cases do not
        // share a recorder.
        openScreen();
        playLive();
        const auto recorder = openRecorder();
        ASSERT_TRUE(recorder);
        recordAndSend(recorder, 1, [&](const std::string& path) {
            // A failing ASSERT here leaves only the lambda, which skips the loss but not the rest
            // of the case.
            ASSERT_GT(std::filesystem::file_size(path), 0u) << "the take was written";
            c.lose(path);
        });
        // No upload is attempted for a file that is empty or gone.
        EXPECT_TRUE(http->requestsTo("upload_audio.php").empty());
        expectSendEnded("monitoring.record_alert_failed", "monitoring.record_alert_success");
        navigation->popToRootViewController(false);
        loop().runUntilIdle();
    }
}

// Under WebRTC the picture comes over WHEP: a send restarts neither the RTMP player nor WHEP.
TEST_F(WatchVCVoiceTest, ASendUnderWebRtcLeavesBothPlayersAlone) {
    openScreen();
    // Plays over WHEP; the RTMP player is not running in this mode.
    playOverWhep();
    ASSERT_TRUE(screen->qzUseWebRtc());
    const auto connection = stack->lastPeerConnection();
    ASSERT_TRUE(connection);
    // A 64×48 BGRA frame on the remote track is what lets the screen count as playing.
    connection->remoteVideoTrack()->deliverFrame(
        std::make_shared<media::VideoFrame>(media::PixelBuffer::create(media::PixelFormat::BGRA, 64, 48), 0, 33'000'000));
    loop().runUntilIdle();
    ASSERT_TRUE(screen->didStartPlaying());
    // Offer, stop and start counts before the send, compared after it.
    const auto offers = http->requestsTo("/ABCD2345/whep").size();
    const auto stops = player->stops.size();
    const auto starts = player->startedAddresses.size();
    const auto recorder = openRecorder();
    ASSERT_TRUE(recorder);

    recordAndSend(recorder, 1);

    EXPECT_EQ(http->requestsTo("upload_audio.php").size(), 1u);
    EXPECT_EQ(player->stops.size(), stops);
    EXPECT_EQ(player->startedAddresses.size(), starts);
    // The RTMP player stays stopped, as it was before the send.
    EXPECT_FALSE(player->isRunning());
    EXPECT_EQ(http->requestsTo("/ABCD2345/whep").size(), offers);
    EXPECT_EQ(stack->lastPeerConnection(), connection) << "the same WHEP session plays on";
    EXPECT_TRUE(screen->didStartPlaying());
}

}  // namespace
