// The monitor's sound: first view muted with the pairing hint, the per-camera mute, the sound
// button, and the audio session kept fit for playback.
#include <gtest/gtest.h>

#include "platform/media/AudioSession.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/base/UserDefaults.h"
#include "tests/monitor/WatchVCFixture.h"
#include "tests/support/Press.h"

namespace {

constexpr const char* kHint =
    "Sound is off so the phones don't echo while they are next to each other. Turn it on once you move them apart.";

class WatchVCSoundTest : public WatchVCTest {
protected:

    // Reads the hint from anywhere in the screen's view tree, by its exact text, so a reworded
    // message makes this return false.
    bool hintShown() const { return views::showsText(*screen->view(), kHint); }
    // The muted look is the red tint together with the same red border at 0.85 alpha; both must
    // match exactly.
    bool buttonLooksMuted() const {
        const auto& button = *soundButton();
        return button.tintColor() == ui::Color::rgb(1.0, 0.31, 0.31) &&
               button.layer().borderColor() == ui::Color::rgb(1.0, 0.31, 0.31, 0.85);
    }
    static base::UserDefaults& defaults() { return base::UserDefaults::standard(); }
};

// The first view marks the camera as seen but leaves its mute choice unset, so the auto-mute never
// counts as the person's choice.
TEST_F(WatchVCSoundTest, TheFirstViewOfACameraStartsMutedAndExplainsWhy) {
    openScreen();
    EXPECT_TRUE(soundMuted());
    EXPECT_EQ(player->volume, 0);
    EXPECT_TRUE(buttonLooksMuted());
    EXPECT_TRUE(defaults().boolForKey("qzCamSeen_ABCD2345"));
    EXPECT_TRUE(defaults().objectForKey("qzSoundOff_ABCD2345").is_null()) << "the choice is the person's";

    // The hint is not up at 1.1 s and is up by 1.2 s, so it appears about 1.1 to 1.2 s after the
    // screen opens.
    loop().advance(1.1);
    EXPECT_FALSE(hintShown());
    loop().advance(0.1);
    EXPECT_TRUE(hintShown());
    EXPECT_TRUE(phone.journalHas("mon_sound_automute"));
    // Eight more seconds passes the hint's 7 s on screen.
    loop().advance(7.0 + 1);
    EXPECT_FALSE(hintShown()) << "the hint goes after 7 s";

    // The second view of the same camera, without any toggle: sound on, no hint.
    navigation->popToRootViewController(false);
    // The seen mark written by the first view means no auto-mute now: full volume, normal button
    // look, and no hint.
    openScreen();
    EXPECT_FALSE(soundMuted());
    EXPECT_EQ(player->volume, 1);
    EXPECT_FALSE(buttonLooksMuted());
    loop().advance(2);
    EXPECT_FALSE(hintShown());
}

// The sound button is pressed before the hint's delay runs out.
TEST_F(WatchVCSoundTest, UnmutingWithinTheDelayCancelsTheHintAndGoesToTheLoudspeaker) {
    openScreen();
    press(soundButton());
    EXPECT_FALSE(soundMuted());
    EXPECT_TRUE(player->audioEnabled);
    EXPECT_EQ(player->volume, 1);
    EXPECT_TRUE(views::showsText(*screen->view(), "Sound on"));
    auto& session = media::AudioSession::shared();
    // Turning sound on switches the session to playAndRecord with defaultToSpeaker, so the audio
    // leaves the earpiece route.
    EXPECT_EQ(session.category(), media::AudioSessionCategory::playAndRecord);
    EXPECT_TRUE(session.categoryOptions() & media::AudioSessionOption::defaultToSpeaker);
    EXPECT_FALSE(buttonLooksMuted());
    EXPECT_EQ(soundButton()->tintColor(), ui::Color::white());
    EXPECT_EQ(soundButton()->layer().borderColor(), ui::Color::white(1, 0.1)) << "the first border back";
    EXPECT_TRUE(phone.journalHas("mon_sound_on"));

    // Two seconds is past the hint's due time; the hint and its automute journal entry are both
    // absent, so the pending hint was cancelled.
    loop().advance(2);
    EXPECT_FALSE(hintShown());
    EXPECT_FALSE(phone.journalHas("mon_sound_automute"));
}

// Both cameras are marked seen beforehand, so neither starts auto-muted and any mute here comes
// from the button.
TEST_F(WatchVCSoundTest, EachCameraKeepsItsOwnMuteChoice) {
    defaults().setBool(true, "qzCamSeen_QRST6789");
    defaults().setBool(true, "qzCamSeen_ABCD2345");
    openScreen();
    ASSERT_FALSE(soundMuted());
    press(soundButton());
    EXPECT_TRUE(soundMuted());
    EXPECT_EQ(player->volume, 0);
    EXPECT_TRUE(views::showsText(*screen->view(), "Sound off"));
    // Only this camera's qzSoundOff key is written; reopening it restores the mute with no hint,
    // while QRST6789 still plays at volume 1.
    EXPECT_TRUE(defaults().boolForKey("qzSoundOff_ABCD2345"));
    EXPECT_TRUE(phone.journalHas("mon_sound_off"));
    navigation->popToRootViewController(false);

    openScreen();
    EXPECT_TRUE(soundMuted());
    loop().advance(2);
    EXPECT_FALSE(hintShown());
    navigation->popToRootViewController(false);

    openScreen("QRST6789");
    EXPECT_FALSE(soundMuted());
    EXPECT_EQ(player->volume, 1);
}

// Opening the screen sets the playback category, activates the session and journals the fix.
TEST_F(WatchVCSoundTest, TheSessionIsPutBackToPlaybackWhenAnInterruptionEnds) {
    openScreen();
    auto& session = media::AudioSession::shared();
    EXPECT_EQ(session.category(), media::AudioSessionCategory::playback);
    EXPECT_TRUE(session.isActive());
    EXPECT_TRUE(phone.journalHas("mon_audio_cat_fix"));

    session.beginInterruption();
    loop().runUntilIdle();
    // A category change made while the interruption is running is left in place until the
    // interruption ends.
    session.setCategory(media::AudioSessionCategory::soloAmbient, 0);
    loop().runUntilIdle();
    EXPECT_EQ(session.category(), media::AudioSessionCategory::soloAmbient) << "the start is ignored";

    session.endInterruption(false);
    loop().runUntilIdle();
    EXPECT_TRUE(phone.journalHas("mon_audio_interrupt_end"));
    EXPECT_EQ(session.category(), media::AudioSessionCategory::playback);
    EXPECT_TRUE(session.isActive());
}

// A nonzero refusal code makes the session reject category changes, so opening journals the error,
// keeps soloAmbient and never activates the session.
TEST_F(WatchVCSoundTest, ARefusedPlaybackCategoryIsJournalledAndTriedAgainLater) {
    auto& session = media::AudioSession::shared();
    session.setCategoryRefusal(560557684);
    openScreen();
    EXPECT_TRUE(phone.journalHas("mon_audio_cat_err"));
    EXPECT_FALSE(phone.journalHas("mon_audio_cat_fix"));
    EXPECT_EQ(session.category(), media::AudioSessionCategory::soloAmbient);
    EXPECT_FALSE(session.isActive()) << "not activated after the failure";

    // A refusal code of 0 lets changes through again; the end of the next interruption retries and
    // reaches playback and an active session.
    session.setCategoryRefusal(0);
    session.beginInterruption();
    session.endInterruption(false);
    loop().runUntilIdle();
    EXPECT_TRUE(phone.journalHas("mon_audio_cat_fix"));
    EXPECT_EQ(session.category(), media::AudioSessionCategory::playback);
    EXPECT_TRUE(session.isActive());
}

// The notice carries an empty info object with no interruption type, and the screen still restores
// playback as it does when an interruption ends.
TEST_F(WatchVCSoundTest, AnInterruptionNoticeWithoutATypeCountsAsEnded) {
    openScreen();
    media::AudioSession::shared().setCategory(media::AudioSessionCategory::ambient, 0);
    base::NotificationCenter::defaultCenter().post(media::AudioSession::kInterruptionNotification,
                                                   &media::AudioSession::shared(), nlohmann::json::object());
    loop().runUntilIdle();
    EXPECT_EQ(media::AudioSession::shared().category(), media::AudioSessionCategory::playback);
}

}  // namespace
