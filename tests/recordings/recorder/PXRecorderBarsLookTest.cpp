// What a person sees of the voice-message recorder and its crop screen: the navigation bar's
// title and buttons and the toolbar's items drawn over the screen, each pressed through the
// window, with the effect it names.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/QZLocalizationSystem.h"
#include "platform/base/Bundle.h"
#include "platform/base/Config.h"
#include "platform/media/FilePlayer.h"
#include "platform/media/SoundFileRecorder.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "recordings/recorder/PXAudioCropperViewController.h"
#include "recordings/recorder/PXAudioRecorderViewController.h"
#include "recordings/recorder/BarsView.h"
#include "recordings/recorder/PXMessageDisplayView.h"
#include "tests/recordings/recorder/RecorderFixture.h"
#include "tests/support/Click.h"
#include "tests/support/look/ScreenLook.h"

namespace {

using screen_look::isSeenAndReadable;
using screen_look::tapOn;

// One tint for normal and highlighted, as the monitor uses.
const ui::Color kMonitorGreen = ui::Color::rgb255(58, 201, 97);

// Claims the finish callback and never the cancel one, so Cancel falls to the recorder's own
// dismissal; sent paths are kept in order.
struct SendingDelegate : PXAudioRecorderViewControllerDelegate {
    std::vector<std::string> delivered;
    bool implementsDidFinish() const override { return true; }
    bool implementsDidCancel() const override { return false; }
    void didFinishWithAudioAtPath(ui::ViewController&, const std::string& path) override {
        delivered.push_back(path);
    }
};

// Drives the recorder and the crop screen through the window, pressing the drawn buttons rather
// than the bar items themselves.
class PXRecorderBarsLookTest : public RecorderTest {
protected:
    void SetUp() override {
        RecorderTest::SetUp();
        // Points the resource root at the build's resource directory so images and translation
        // tables can be found.
        base::Config::shared().set(base::ConfigKey::kResourceRoot, std::string(ZORVIK_RESOURCES_DIR));
    }

    // As the monitor opens it: "Record", 30 s, green tints, dark bars, blurred.
    void presentMonitorRecorder() {
        recorder = std::make_shared<PXAudioRecorderViewController>();
        recorder->setDelegate(delegate);
        recorder->setTitle("Record");
        recorder->setMaximumRecordDuration(30);
        recorder->setNormalTintColor(kMonitorGreen);
        recorder->setHighlightedTintColor(kMonitorGreen);
        recorder->setBarStyle(PXBarStyle::black);
        presentBlurredAudioRecorderViewControllerAnimated(*rootScreen, recorder);
        answerPendingPermissionRequests();
        // Waits out the blur animation, so checks see the finished screen.
        advance(PXAudioRecorderViewController::kBlurAnimation);
    }

    // The button drawn for a bar item, or null when that item is not on the bars right now; tests
    // use the null to tell what is shown.
    std::shared_ptr<ui::Button> shownButton(const std::shared_ptr<BarButtonItem>& item) const {
        return recorder->barsView()->buttonFor(item);
    }
    // Seen where it is, its text whole, and a person's touch at its centre reaches it.
    void press(const std::shared_ptr<ui::Button>& button, const char* name) {
        ASSERT_NE(button, nullptr) << name << " is not on the bars";
        EXPECT_TRUE(isSeenAndReadable(*button)) << name;
        ASSERT_TRUE(tapOn(*button)) << name << " does not take the touch";
        // Lets the press's effects run before the caller looks.
        settle();
    }
    const ui::Label& title() const { return *recorder->barsView()->titleLabel(); }

    // The order matters: walkRecorderAndCropper's names array is indexed by these values.
    enum class Stage { recorderOpen, recording, cropperOpen };
    // In the language chosen: the recorder opened, a take started and cancelled, the recorder
    // closed by its Cancel, then the crop screen opened and closed; `look` sees each stage.
    void walkRecorderAndCropper(const std::function<void(Stage)>& look) {
        // No title, limit or tints are set, so the recorder shows its defaults in the chosen
        // language.
        recorder = std::make_shared<PXAudioRecorderViewController>();
        recorder->setDelegate(delegate);
        presentBlurredAudioRecorderViewControllerAnimated(*rootScreen, recorder);
        answerPendingPermissionRequests();
        advance(PXAudioRecorderViewController::kBlurAnimation);
        look(Stage::recorderOpen);
        press(shownButton(recorder->startRecordingButton()), "record");
        look(Stage::recording);
        press(shownButton(recorder->cancelRecordingButton()), "cancel the take");
        press(shownButton(recorder->cancelButton()), "Cancel");
        // Blur animation, then the presentation duration, plus a 0.1 s margin before checking the
        // screen is gone.
        advance(PXAudioRecorderViewController::kBlurAnimation + ui::ViewController::kPresentationDuration + 0.1);
        ASSERT_EQ(rootScreen->presentedViewController(), nullptr);

        // A 2 s loud square-wave WAV gives the crop screen a file with sound to open.
        cropper = PXAudioCropperViewController::withFilePath(
            writeSound("language-crop.wav", 2, media::AudioFileFormat::wavPcm, loudSquare));
        presentBlurredAudioCropperViewControllerAnimated(*rootScreen, cropper);
        advance(PXAudioCropperViewController::kBlurAnimation + 0.1);
        look(Stage::cropperOpen);
        // Closed without animation, so the next language starts with nothing presented.
        cropper->dismiss(false);
        settle();
    }

    std::shared_ptr<SendingDelegate> delegate = std::make_shared<SendingDelegate>();
    std::shared_ptr<PXAudioRecorderViewController> recorder;
    std::shared_ptr<PXAudioCropperViewController> cropper;
};

// The monitor's flow through the drawn buttons: record, watch the clock, Send, then delivery after
// the blur.
TEST_F(PXRecorderBarsLookTest, ATakeIsRecordedCountedAndSentWithTheButtonsOnScreen) {
    presentMonitorRecorder();
    screen_look::keepPicture(*window, "recorder");
    EXPECT_EQ(title().text(), "Record");
    EXPECT_TRUE(isSeenAndReadable(title()));
    EXPECT_TRUE(isSeenAndReadable(*shownButton(recorder->cancelButton())));
    // Below the navigation bar, the hint stays in view.
    EXPECT_FALSE(recorder->barsView()->navigationBar()->frame().intersects(recorder->hintLabel()->frame()));

    press(shownButton(recorder->startRecordingButton()), "record");
    ASSERT_TRUE(recorder->audioRecorder()->isRecording());
    // While recording, the record item is off the bars and Send is shown in its place.
    EXPECT_EQ(shownButton(recorder->startRecordingButton()), nullptr) << "the record item makes room for Send";
    EXPECT_TRUE(isSeenAndReadable(*shownButton(recorder->cancelRecordingButton())));
    advance(2.5);
    // 2.5 s shows "00:02", whole seconds only.
    EXPECT_EQ(title().text(), "00:02");
    EXPECT_TRUE(isSeenAndReadable(title()));

    const auto send = shownButton(recorder->pauseRecordingButton());
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->currentTitle(), "Send");
    press(send, "Send");
    // Both bars hide at once on Send; delivery waits for the blur animation plus a 0.05 s margin.
    EXPECT_TRUE(recorder->barsView()->navigationBar()->isHidden());
    EXPECT_TRUE(recorder->barsView()->toolbar()->isHidden());
    advance(PXAudioRecorderViewController::kBlurAnimation + 0.05);
    ASSERT_EQ(delegate->delivered, std::vector<std::string>{recorder->recordingFilePath()});
    EXPECT_TRUE(std::filesystem::exists(delegate->delivered.front()));
}

TEST_F(PXRecorderBarsLookTest, CancelDropsTheTakeThenClosesTheScreen) {
    presentMonitorRecorder();
    press(shownButton(recorder->startRecordingButton()), "record");
    advance(1);
    press(shownButton(recorder->cancelRecordingButton()), "cancel the take");
    // Checked straight after the press, so the file is gone as soon as the take is cancelled.
    EXPECT_FALSE(std::filesystem::exists(recorder->recordingFilePath()));
    EXPECT_EQ(title().text(), "00:00");
    ASSERT_NE(shownButton(recorder->startRecordingButton()), nullptr) << "the record item is back";

    press(shownButton(recorder->cancelButton()), "Cancel");
    // Blur animation, then the presentation duration, plus a 0.1 s margin.
    advance(PXAudioRecorderViewController::kBlurAnimation + ui::ViewController::kPresentationDuration + 0.1);
    EXPECT_EQ(rootScreen->presentedViewController(), nullptr);
    EXPECT_TRUE(delegate->delivered.empty());
}

// Refused, the notice stands over the waveform between the bars: its texts whole, its button leading to
// Settings, and the record item dimmed, starting nothing.
TEST_F(PXRecorderBarsLookTest, WithTheMicrophoneRefusedTheNoticeShowsAndTheRecordItemStartsNothing) {
    // Reset and refused before presenting, so the first request the screen raises is refused.
    media::AudioSession::shared().resetForTesting();
    media::AudioSession::shared().setRecordPermissionAnswer(false);
    presentMonitorRecorder();
    screen_look::keepPicture(*window, "recorder-microphone-refused");
    const auto& notice = *recorder->viewMicrophoneDenied();
    EXPECT_TRUE(isSeenAndReadable(notice));
    // Centred in the content: clear of the bars and of the hint above it.
    const auto& bars = *recorder->barsView();
    // Each of the four notice parts against each of the three surroundings: twelve apartness
    // checks.
    for (const std::shared_ptr<ui::View>& part : std::initializer_list<std::shared_ptr<ui::View>>{
             notice.imageView(), notice.labelTitle(), notice.labelMessage(), notice.buttonAction()}) {
        for (const std::shared_ptr<ui::View>& around :
             std::initializer_list<std::shared_ptr<ui::View>>{bars.navigationBar(), bars.toolbar(), recorder->hintLabel()}) {
            EXPECT_TRUE(screen_look::areApart(*part, *around));
        }
    }
    // A refused microphone is heard as silence: no waveform comes.
    advance(1);
    EXPECT_FALSE(screen_look::isVisible(*recorder->audioPlot())) << "a waveform of a refused microphone";
    ASSERT_TRUE(tapOn(*notice.buttonAction()));
    EXPECT_EQ(sys::SettingsOpener::shared().openCount(), 1);

    const auto record = shownButton(recorder->startRecordingButton());
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(screen_look::isVisible(*record));
    // The dimmed item still takes the touch, yet no recording starts.
    ASSERT_TRUE(tapOn(*record));
    settle();
    EXPECT_FALSE(recorder->audioRecorder()->isRecording());
}

// Playback is reached from code only (no layout places the play item); its stop items are on the
// toolbar while it runs.
TEST_F(PXRecorderBarsLookTest, PlaybacksStopItemsAreOnTheToolbarAndStopIt) {
    presentMonitorRecorder();
    press(shownButton(recorder->startRecordingButton()), "record");
    advance(1.5);
    // Stopped by a direct call rather than Send, which would hide the bars and deliver the take.
    recorder->stopRecordingButtonAction();
    settle();
    // Called directly, since no layout places the play item.
    recorder->playAction();
    advance(0.5);
    ASSERT_TRUE(recorder->audioPlayer() && recorder->audioPlayer()->isPlaying());
    EXPECT_EQ(shownButton(recorder->cancelButton()), nullptr) << "no navigation buttons during playback";

    // The pause item halts playback and keeps the player; the stop item then releases it.
    press(shownButton(recorder->pauseButton()), "stop symbol");
    EXPECT_FALSE(recorder->audioPlayer()->isPlaying());
    press(shownButton(recorder->stopPlayButton()), "stop playing");
    EXPECT_EQ(recorder->audioPlayer(), nullptr);
    // 0.2 s later the record item and Cancel are back.
    advance(0.2);
    EXPECT_NE(shownButton(recorder->startRecordingButton()), nullptr);
    EXPECT_NE(shownButton(recorder->cancelButton()), nullptr);
}

// The recorder and the crop screen speak the language chosen in the application, each text whole.
TEST_F(PXRecorderBarsLookTest, TheBarsSpeakTheChosenLanguage) {
    // Expected texts for one language: recorder title, Cancel, Send, crop screen title and Done.
    struct Case {
        const char* language;
        const char* title;
        const char* cancel;
        const char* send;
        const char* edit;
        const char* done;
    };
    const Case cases[] = {
        {"fr", "Dictaphone", "Annuler", "Envoyer", "Modifier", "Terminé"},
        {"de", "Audiorekorder", "Abbrechen", "Senden", "Bearbeiten", "Fertig"},
        {"ar", "مسجل الصوت", "إلغاء", "إرسال", "تعديل", "تم"},
    };
    QZLocalizationSystem::resetForTesting();  // on the shipped tables
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        QZLocalizationSystem::sharedInstance().setLanguage(c.language);
        // One walk per language: title and Cancel are checked when the recorder opens, Send while
        // recording, and the crop title and Done once the crop screen is up.
        walkRecorderAndCropper([&](Stage stage) {
            switch (stage) {
            case Stage::recorderOpen:
                EXPECT_EQ(title().text(), c.title);
                EXPECT_TRUE(isSeenAndReadable(title()));
                // An ASSERT inside the lambda returns only from the lambda, so the walk goes on to
                // the next stage.
                ASSERT_NE(shownButton(recorder->cancelButton()), nullptr);
                EXPECT_EQ(shownButton(recorder->cancelButton())->currentTitle(), c.cancel);
                return;
            case Stage::recording: {
                const auto send = shownButton(recorder->pauseRecordingButton());
                ASSERT_NE(send, nullptr);
                EXPECT_EQ(send->currentTitle(), c.send);
                EXPECT_TRUE(isSeenAndReadable(*send));
                return;
            }
            case Stage::cropperOpen: {
                const auto& bars = *cropper->barsView();
                EXPECT_EQ(bars.titleLabel()->text(), c.edit);
                EXPECT_TRUE(isSeenAndReadable(*bars.titleLabel()));
                ASSERT_NE(bars.buttonFor(cropper->doneButton()), nullptr);
                EXPECT_EQ(bars.buttonFor(cropper->doneButton())->currentTitle(), c.done);
                EXPECT_TRUE(isSeenAndReadable(*bars.buttonFor(cropper->doneButton())));
                return;
            }
            }
        });
    }
}

// Every language the chooser offers: the bars of both screens, at each stage, with every text whole.
TEST_F(PXRecorderBarsLookTest, EveryBarsTextIsWholeInEveryLanguage) {
    QZLocalizationSystem::resetForTesting();  // on the shipped tables
    const auto languages = base::Bundle::main()->localizations();
    // The chooser offers 23 languages; a change in the bundle's localizations fails here before
    // any walk.
    ASSERT_EQ(languages.size(), 23u);
    for (const auto& language : languages) {
        SCOPED_TRACE(language);
        QZLocalizationSystem::sharedInstance().setLanguage(language);
        walkRecorderAndCropper([&](Stage stage) {
            const char* names[] = {"recorder", "recording", "crop"};
            // The picture is named after the language and the stage, for example "de-recording".
            screen_look::keepPicture(*window, language + "-" + names[static_cast<int>(stage)]);
            EXPECT_TRUE(screen_look::everyTextIsWhole(*window)) << names[static_cast<int>(stage)];
        });
    }
}

// Cropper delegate double keeping each finished path in order.
struct HandingDelegate : PXAudioCropperViewControllerDelegate {
    std::vector<std::string> finished;
    void didFinishWithAudioAtPath(PXAudioCropperViewController&, const std::string& path) override {
        finished.push_back(path);
    }
};

// The same fixture under its own name, for the crop screen tests.
class PXCropperBarsLookTest : public PXRecorderBarsLookTest {};

TEST_F(PXCropperBarsLookTest, TheCropScreenOpensWithItsBarsAndPlaysAndCutsThroughThem) {
    const auto source = writeSound("look-crop.wav", 4, media::AudioFileFormat::wavPcm, loudSquare);
    auto cropper = PXAudioCropperViewController::withFilePath(source);
    auto cropDelegate = std::make_shared<HandingDelegate>();
    cropper->setDelegate(cropDelegate);
    cropper->setBarStyle(PXBarStyle::black);
    cropper->setNormalTintColor(kMonitorGreen);
    presentBlurredAudioCropperViewControllerAnimated(*rootScreen, cropper);
    advance(PXAudioCropperViewController::kBlurAnimation + 0.1);
    // Waits until the middle container is fully opaque before looking, giving up at a limit of 10.
    ASSERT_TRUE(loop().runUntil([&] { return cropper->middleContainerView()->alpha() == 1; }, 10));
    screen_look::keepPicture(*window, "recorder-crop");
    const auto& bars = *cropper->barsView();
    EXPECT_TRUE(isSeenAndReadable(*bars.titleLabel()));
    EXPECT_EQ(bars.titleLabel()->text(), "Edit");
    ASSERT_NE(bars.buttonFor(cropper->cancelButton()), nullptr);
    EXPECT_TRUE(isSeenAndReadable(*bars.buttonFor(cropper->cancelButton())));
    // 4.5 is the minimum contrast ratio the title must reach against its background.
    EXPECT_GE(screen_look::contrastRatio(*bars.buttonFor(cropper->cancelButton())->titleLabel()), 4.5);
    // Done, disabled until there is a cut, is dimmed yet readable.
    const auto done = bars.buttonFor(cropper->doneButton());
    ASSERT_NE(done, nullptr);
    ASSERT_FALSE(done->isEnabled());
    EXPECT_TRUE(isSeenAndReadable(*done));
    EXPECT_GE(screen_look::contrastRatio(*done->titleLabel()), 4.5) << "Done, disabled";
    // Kept to compare with the colour Done has once it is enabled.
    const ui::Color disabledInk = done->titleLabel()->textColor();

    const auto play = bars.buttonFor(cropper->playButton());
    ASSERT_NE(play, nullptr);
    EXPECT_TRUE(isSeenAndReadable(*play));
    ASSERT_TRUE(tapOn(*play));
    settle();
    ASSERT_TRUE(cropper->audioPlayer()->isPlaying());
    const auto stop = bars.buttonFor(cropper->stopPlayButton());
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(isSeenAndReadable(*stop));
    ASSERT_TRUE(tapOn(*stop));
    settle();
    EXPECT_FALSE(cropper->audioPlayer()->isPlaying());

    // A selection shorter than the file makes the scissors cut it.
    clickAt(window, cropper->cropTapGesture()->view()->convertPoint({300, 100}, window.get()));
    settle();
    const auto cut = bars.buttonFor(cropper->cropButton());
    ASSERT_NE(cut, nullptr);
    EXPECT_TRUE(isSeenAndReadable(*cut));
    ASSERT_TRUE(tapOn(*cut));
    settle();
    // The cut is finished when the current path is no longer the source, meaning a new file was
    // written.
    ASSERT_TRUE(loop().runUntil([&] { return cropper->currentAudioFilePath() != source; }, 10));
    settle();

    // Done, there from the start, can be pressed once there is a cut to hand over.
    ASSERT_EQ(bars.buttonFor(cropper->doneButton()), done);
    ASSERT_TRUE(done->isEnabled());
    EXPECT_TRUE(isSeenAndReadable(*done));
    EXPECT_GE(screen_look::contrastRatio(*done->titleLabel()), 4.5) << "Done, enabled";
    // The colour differs from the disabled one kept earlier, while both pass the contrast check.
    EXPECT_NE(done->titleLabel()->textColor(), disabledInk) << "enabled and disabled look apart";
    ASSERT_TRUE(tapOn(*done));
    advance(PXAudioCropperViewController::kBlurAnimation + 0.05);
    // Done hands over the cut file, not the source.
    EXPECT_EQ(cropDelegate->finished, std::vector<std::string>{cropper->currentAudioFilePath()});
}

}  // namespace
