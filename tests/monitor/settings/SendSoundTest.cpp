// The melody screen: what each play button asks the service and how the buttons show it, the
// melody kept for the next opening, a request the service refuses, the local previews from the
// application's own melody files, and the preloaded melody.
#include <gtest/gtest.h>

#include <map>

#include "platform/base/Config.h"
#include "platform/base/UserDefaults.h"
#include "core/QZHUD.h"
#include "core/QZLocalizationSystem.h"
#include "monitor/SendSound.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/media/AudioPlayer.h"
#include "platform/ui/Button.h"
#include "tests/monitor/settings/SettingsScreenFixture.h"
#include "tests/support/Press.h"

namespace {

using Fields = std::map<std::string, std::string>;

// The screen is held as a member so TearDown can stop any preview still playing before the screen
// is released.
class SendSoundTest : public SettingsScreenTest {
protected:
    void SetUp() override {
        SettingsScreenTest::SetUp();
        // The build's resources hold the melody files as well as the texts.
        base::Config::shared().set(base::ConfigKey::kResourceRoot, ZORVIK_TEST_BUNDLE);
        // Localization is reset so texts are read again from the new resource root.
        QZLocalizationSystem::resetForTesting();
        // Log lines are captured so logged() can look for the reply and error lines.
        base::Log::startCapture();
    }
    void TearDown() override {
        // Any preview is stopped before the screen is released, so sound does not carry into the
        // next test.
        if (screen && screen->audioPlayer()) screen->audioPlayer()->stop();
        screen.reset();
        SettingsScreenTest::TearDown();
    }

    std::shared_ptr<SendSound> open() {
        screen = std::make_shared<SendSound>();
        screen->setTranslationCode(kCode);
        return push(screen);
    }
    void reopen() {
        leave();
        open();
    }

    void press(const std::shared_ptr<ui::Button>& button) {
        ::press(button);
        loop().runUntilIdle();
    }
    // Melodies are numbered from 1 to 10, and the button arrays are indexed from 0 to 9.
    const std::shared_ptr<ui::Button>& playButton(int melody) { return screen->play()[melody - 1]; }
    const std::shared_ptr<ui::Button>& listenButton(int melody) { return screen->liste()[melody - 1]; }

    // The form of every play request, in order.
    std::vector<Fields> playRequests() const {
        std::vector<Fields> forms;
        for (const auto& request : http->requestsTo("set_audio.php")) {
            EXPECT_EQ(request.method, "POST");
            // The form fields are copied into a map ordered by name, so each request compares
            // equal whatever order the fields were sent in.
            forms.emplace_back(request.formFields.begin(), request.formFields.end());
        }
        return forms;
    }
    static Fields asked(const std::string& name) { return {{"codeValue", kCode}, {"selectedAudio", name}}; }

    // The melodies whose play button shows them playing.
    std::vector<int> playingMelodies() const {
        std::vector<int> playing;
        for (int melody = 1; melody <= 10; ++melody) {
            // A melody counts as playing when its play button shows the stop text.
            if (screen->play()[melody - 1]->title() == text("monitoring.send_audio_stop")) playing.push_back(melody);
        }
        return playing;
    }
    static std::optional<std::string> playedMusic() {
        return base::UserDefaults::standard().stringForKey(SendSound::kPlayedMusicKey);
    }
    // The screen is busy while a progress overlay sits on the window.
    bool busy() const { return ProgressOverlay::forView(*window) != nullptr; }
    static bool logged(const std::string& prefix) {
        for (const auto& line : base::Log::captured()) {
            // rfind with position 0 only matches at the start, so this tests whether the line
            // starts with the prefix.
            if (line.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }

    std::shared_ptr<SendSound> screen;
};

TEST_F(SendSoundTest, OpensWithItsTextsAndTheMelodyLastAskedForShownPlaying) {
    const struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::vector<int> playing;
    } cases[] = {
        {"never asked", std::nullopt, {}},
        {"melody 7 asked", "7", {7}},
        {"melody 10 asked", "10", {10}},
        {"stopped", "0", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stored melody is set or removed before opening, because the screen reads it when it
        // opens.
        if (c.stored) {
            base::UserDefaults::standard().setString(*c.stored, SendSound::kPlayedMusicKey);
        } else {
            base::UserDefaults::standard().removeObjectForKey(SendSound::kPlayedMusicKey);
        }
        open();
        EXPECT_EQ(screen->titleLabel()->text(), text("monitoring.send_audio"));
        EXPECT_EQ(screen->melodysLabel()->text(), text("monitoring.send_audio_default"));
        EXPECT_EQ(playingMelodies(), c.playing);
        for (int melody = 1; melody <= 10; ++melody) {
            // The playing melody's button shows the stop text, so it is left out of the check for
            // the idle title.
            if (c.playing != std::vector{melody}) {
                EXPECT_EQ(playButton(melody)->title(), text("monitoring.send_audio"));
            }
            EXPECT_EQ(listenButton(melody)->title(), text("monitoring.send_audio_listen"));
        }
        leave();
    }
}

TEST_F(SendSoundTest, PlayAsksTheCameraAndAPlayingButtonAsksItToStop) {
    // The reply comes 1 s late, so the busy overlay can be seen while the request waits.
    http->respond("set_audio.php", {.body = R"({"status":"ok"})", .delay = 1});
    open();

    press(playButton(3));
    EXPECT_EQ(playingMelodies(), std::vector{3}) << "shown at once";
    EXPECT_EQ(playedMusic(), "3");
    EXPECT_TRUE(busy());
    loop().advance(1);
    EXPECT_FALSE(busy());
    EXPECT_TRUE(logged("JSON: {\"status\":\"ok\"}"));

    press(playButton(5));
    loop().advance(1);
    // Asking for melody 5 does not reset melody 3's button, so both show as playing.
    EXPECT_EQ(playingMelodies(), (std::vector{3, 5})) << "the other buttons keep their titles";
    EXPECT_EQ(playedMusic(), "5");

    press(playButton(3));
    loop().advance(1);
    // Pressing a playing button sends melody "0" and stores "0". The button then shows the play
    // text, not the send_audio text it opened with.
    EXPECT_EQ(playButton(3)->title(), text("monitoring.send_audio_play"));
    EXPECT_EQ(playedMusic(), "0");
    EXPECT_EQ(playRequests(), (std::vector{asked("zorvik_3.m4a"), asked("zorvik_5.m4a"), asked("zorvik_0.m4a")}));

    reopen();
    EXPECT_TRUE(playingMelodies().empty()) << "after a stop none is shown playing";
}

TEST_F(SendSoundTest, TheMelodyAskedForShowsPlayingOnTheNextOpening) {
    open();
    press(playButton(7));
    reopen();
    EXPECT_EQ(playingMelodies(), std::vector{7});
    // For any camera: the value belongs to the application.
    leave();
    // A screen with another camera code still shows melody 7, because the stored value is not per
    // camera.
    screen = std::make_shared<SendSound>();
    screen->setTranslationCode("ZZZZ9999");
    push(screen);
    EXPECT_EQ(playingMelodies(), std::vector{7});
}

// A request the service did not take leaves the camera as it was, so the button and the stored
// melody go back to what they showed.
TEST_F(SendSoundTest, ARefusedRequestPutsTheButtonAndTheStoredMelodyBack) {
    open();
    press(playButton(4));
    ASSERT_EQ(playedMusic(), "4");

    // From here every play request gets a 500 reply.
    http->respond("set_audio.php", {.statusCode = 500});
    press(playButton(6));
    EXPECT_EQ(playingMelodies(), std::vector{4});
    EXPECT_EQ(playedMusic(), "4");
    // The refusal is logged with an "Error: " prefix, and the busy overlay is removed.
    EXPECT_TRUE(logged("Error: "));
    EXPECT_FALSE(busy());

    press(playButton(4));
    EXPECT_EQ(playingMelodies(), std::vector{4}) << "a refused stop: still playing";
    EXPECT_EQ(playedMusic(), "4");
}

TEST_F(SendSoundTest, ListeningPreviewsTheMelodyFileAndAnotherListenStopsIt) {
    open();
    press(listenButton(4));
    const auto fourth = screen->audioPlayer();
    ASSERT_NE(fourth, nullptr);
    // The preview plays the melody's file from the application bundle.
    EXPECT_EQ(fourth->source(), base::Bundle::main()->bundlePath() + "/zorvik_4.m4a");
    EXPECT_TRUE(fourth->isPlaying());
    EXPECT_EQ(listenButton(4)->title(), text("monitoring.send_audio_stop"));

    press(listenButton(2));
    EXPECT_FALSE(fourth->isPlaying());
    EXPECT_EQ(listenButton(4)->title(), text("monitoring.send_audio_listen"));
    // Each preview gets a new player, and the previous one is stopped.
    ASSERT_NE(screen->audioPlayer(), fourth);
    EXPECT_EQ(screen->audioPlayer()->source(), base::Bundle::main()->bundlePath() + "/zorvik_2.m4a");
    EXPECT_TRUE(screen->audioPlayer()->isPlaying());
    EXPECT_EQ(listenButton(2)->title(), text("monitoring.send_audio_stop"));

    press(listenButton(2));
    EXPECT_FALSE(screen->audioPlayer()->isPlaying());
    EXPECT_EQ(listenButton(2)->title(), text("monitoring.send_audio_listen"));
    EXPECT_TRUE(playRequests().empty()) << "a preview asks the camera nothing";
}

TEST_F(SendSoundTest, TheBackButtonStopsAPreviewAndLeaves) {
    open();
    press(listenButton(9));
    const auto preview = screen->audioPlayer();
    ASSERT_NE(preview, nullptr);
    press(screen->backArrow());
    EXPECT_FALSE(preview->isPlaying());
    // One second is allowed for the navigation to finish leaving before the top screen is checked.
    loop().advance(1);
    EXPECT_NE(navigation->topViewController(), screen);
}

TEST_F(SendSoundTest, ThePreloadedMelodyIsMelodyOneAndIsConfirmed) {
    open();
    // The preloaded send asks for melody 1. It marks no button as playing and stores no melody,
    // and it shows a success confirmation.
    screen->sendPreloadedSound();
    EXPECT_TRUE(busy());
    loop().runUntilIdle();
    EXPECT_EQ(playRequests(), std::vector{asked("zorvik_1.m4a")});
    EXPECT_TRUE(shows("monitoring.record_alert_success"));
    EXPECT_TRUE(playingMelodies().empty());
    EXPECT_FALSE(playedMusic().has_value());
}

}  // namespace
