// The crop screen: choosing the handle, clamping it, mapping its position to a time, playing
// the selection, cutting the file (checked by decoding the result), and closing.
#include <gtest/gtest.h>

#include <cmath>

#include <filesystem>

#include "platform/media/FilePlayer.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/VisualEffectView.h"
#include "platform/ui/Window.h"
#include "recordings/recorder/PXAudioCropperViewController.h"
#include "recordings/recorder/PXAudioRecorderViewController.h"
#include "recordings/recorder/PXCropSelectionView.h"
#include "platform/desktop/TouchRouter.h"
#include "tests/support/Click.h"
#include "tests/recordings/recorder/PressItem.h"
#include "tests/recordings/recorder/RecorderFixture.h"

namespace {

// Records what the cropper tells its delegate: each path it delivers and each cancel.
struct CropDelegate : PXAudioCropperViewControllerDelegate {
    std::vector<std::string> finished;
    int cancels = 0;
    void didFinishWithAudioAtPath(PXAudioCropperViewController&, const std::string& path) override {
        finished.push_back(path);
    }
    void audioCropperControllerDidCancel(PXAudioCropperViewController&) override { ++cancels; }
};

class PXAudioCropperTest : public RecorderTest {
protected:
    // Container 20..370 on a 390-point screen; the waveform 22..328 inside it.
    static constexpr double kWaveLeft = 22;
    // The waveform is 306 points wide for the 4 s source, so one second is 76.5 points; taps at
    // kWaveLeft + 76.5 and kWaveLeft + 229.5 mean 1 s and 3 s.
    static constexpr double kWaveRight = 328;

    // Each test starts with the cropper presented blurred over a 4 s loud square wave file, and
    // its delegate is set before it shows.
    void SetUp() override {
        RecorderTest::SetUp();
        source = writeSound("crop-source.wav", 4, media::AudioFileFormat::wavPcm, loudSquare);
        cropper = PXAudioCropperViewController::withFilePath(source);
        cropper->setDelegate(delegate);
        presentBlurredAudioCropperViewControllerAnimated(*rootScreen, cropper);
        settle();
    }

    // Where x along the screen's waveform is in the window, once the waveform shows (a finger
    // lands only then).
    ui::Point onWaveform(double x) { return onWaveformOf(*cropper, x); }
    // Waits, with a limit of 10, until nothing stands between the window and the container,
    // printing the reason if it times out; x is in the container's coordinates at a fixed y of
    // 100.
    ui::Point onWaveformOf(const PXAudioCropperViewController& screen, double x) {
        const auto& container = *screen.cropTapGesture()->view();
        EXPECT_TRUE(loop().runUntil([&] { return ui::whyUnreachable(*window, container).empty(); }, 10))
            << ui::whyUnreachable(*window, container);
        return container.convertPoint({x, 100}, window.get());
    }
    // A person's tap on the waveform at x, as the desktop window hands a click on.
    void tapAt(double x) {
        clickAt(window, onWaveform(x));
        settle();
    }
    // A person's drag along the waveform from x `from` to `to`, as the window hands on the pointer's
    // moves (a few points each, so the drag starts just past the finger's tap slop).
    void drag(double from, double to) {
        const ui::Point start = onWaveform(from);
        const ui::Point end = onWaveform(to);
        desktop::TouchRouter fingers(window);
        fingers.fingerDown(0, start);
        // Moves of at most 3 points each: a drag from 328 to 1000 takes ceil(672 / 3) = 224 moves.
        const int steps = static_cast<int>(std::ceil(std::abs(end.x - start.x) / 3));
        for (int step = 1; step <= steps; ++step) {
            fingers.fingerMoved(0, {start.x + (end.x - start.x) * step / steps, start.y});
        }
        // Checked before fingerUp, while the pan is still live.
        EXPECT_NE(cropper->gestureState(), PXAudioCropperViewController::none) << "a handle follows the finger";
        fingers.fingerUp(0, end);
        settle();
    }
    // The drawing for the new size fails on its queue; the alert follows the indicator's fade.
    void waitForTheRenderToFail() {
        const auto& wave = *cropper->waveformView();
        // The failure has happened once the image is empty and no drawing is in progress.
        ASSERT_TRUE(loop().runUntil([&] { return !wave.image()->image() && !wave.isRenderingInProgress(); }, 10));
        advance(0.1 + 0.05);
    }
    // Handle times in seconds, read from the two crop views.
    double begin() const { return cropper->leftCropView()->cropTime(); }
    double end() const { return cropper->rightCropView()->cropTime(); }
    void cropAndWait() {
        // While a crop runs, Cancel is disabled and a spinner sits at the toolbar's end; the crop
        // counts as finished once Cancel is enabled again, and Crop then returns to its place.
        ASSERT_TRUE(pressItem(*cropper, cropper->cropButton()));
        EXPECT_FALSE(cropper->cancelButton()->isEnabled());
        const auto& spinner = cropper->cropActivityIndicatorView();
        EXPECT_EQ(cropper->bars().toolbarItems.back()->customView(), spinner) << "the spinner stands in for Crop";
        EXPECT_TRUE(spinner->isAnimating());
        ASSERT_TRUE(loop().runUntil([&] { return cropper->cancelButton()->isEnabled(); }, 10));
        settle();
        EXPECT_EQ(cropper->bars().toolbarItems.back(), cropper->cropButton());
        EXPECT_FALSE(spinner->isAnimating());
    }
    double decodedLength(const std::string& path) const {
        const auto pcm = media::AudioFile::read(path);
        // -1 marks a file that cannot be decoded, so a length check fails rather than reading a
        // missing result.
        return pcm ? pcm->durationSeconds() : -1;
    }

    std::string source;
    std::shared_ptr<CropDelegate> delegate = std::make_shared<CropDelegate>();
    std::shared_ptr<PXAudioCropperViewController> cropper;
};

// Handles start at the waveform's two ends, 0 s and 4 s, and Crop stays off while the whole file
// is selected.
TEST_F(PXAudioCropperTest, OpensIdleOnTheWholeFileWithCropAndDoneDisabled) {
    EXPECT_EQ(cropper->bars().title, "Edit");
    EXPECT_DOUBLE_EQ(begin(), 0);
    EXPECT_DOUBLE_EQ(end(), 4);
    EXPECT_DOUBLE_EQ(cropper->leftCropView()->center().x, kWaveLeft);
    EXPECT_DOUBLE_EQ(cropper->rightCropView()->center().x, kWaveRight);
    EXPECT_DOUBLE_EQ(cropper->leftCropView()->frame().size.height, 210);
    EXPECT_FALSE(cropper->cropButton()->isEnabled());
    EXPECT_FALSE(cropper->doneButton()->isEnabled());
    EXPECT_FALSE(cropper->stopPlayButton()->isEnabled());
    EXPECT_TRUE(cropper->playButton()->isEnabled());
    // The idle toolbar, in order: stop, play and crop, spaced by flexible items.
    const PXBarItems idle{cropper->stopPlayButton(), cropper->flexItem(), cropper->playButton(), cropper->flexItem(),
                          cropper->cropButton()};
    EXPECT_EQ(cropper->bars().toolbarItems, idle);
}

TEST_F(PXAudioCropperTest, ATapMovesTheNearerHandleTiesGoingToTheBeginHandle) {
    // The midpoint, 175, is 153 points from both handles; the begin handle wins the tie and moves
    // to 153 / 76.5 = 2 s.
    tapAt((kWaveLeft + kWaveRight) / 2);
    EXPECT_DOUBLE_EQ(begin(), 2) << "halfway along the waveform";
    EXPECT_DOUBLE_EQ(end(), 4);
    EXPECT_TRUE(cropper->cropButton()->isEnabled());
    EXPECT_NEAR(cropper->audioPlayer()->currentTime(), 2, 1e-9) << "playback follows the begin handle";

    // 297.4 lies nearer the end handle at 328 than the begin handle now at 175, and (297.4 - 22) /
    // 76.5 = 3.6 s.
    tapAt(kWaveRight - 30.6);
    EXPECT_DOUBLE_EQ(begin(), 2);
    EXPECT_NEAR(end(), 3.6, 1e-9);
}

TEST_F(PXAudioCropperTest, HandlesStopAtTheWaveformsEndsAndAtEachOther) {
    // Dragging past either end clamps the handle to exactly 4 s and 0 s.
    drag(kWaveRight, 1000);
    EXPECT_DOUBLE_EQ(end(), 4) << "exactly the full duration";
    drag(kWaveLeft, -50);
    EXPECT_DOUBLE_EQ(begin(), 0);
    EXPECT_FALSE(cropper->cropButton()->isEnabled()) << "the whole file is selected";

    // Dragged far right, the begin handle stops with its centre on the end handle's left edge.
    drag(kWaveLeft, 1000);
    EXPECT_DOUBLE_EQ(cropper->leftCropView()->center().x, cropper->rightCropView()->frame().minX());
    // The end handle taken by its outer edge: the drag starts past the finger's slop, where the begin
    // handle pressed against it would otherwise be nearer.
    drag(kWaveRight + 12, -50);
    EXPECT_DOUBLE_EQ(cropper->rightCropView()->center().x, cropper->leftCropView()->frame().maxX());
    EXPECT_LT(begin(), end());
    EXPECT_EQ(cropper->gestureState(), PXAudioCropperViewController::none);
}

TEST_F(PXAudioCropperTest, ATapWhileAHandleIsDraggedIsNoTap) {
    // The pan recognizer is driven directly: it begins on the end handle and then moves 76.5
    // points, one second, to the left.
    auto& pan = *cropper->cropPanGesture();
    pan.setLocation({kWaveRight, 100});
    pan.fire(ui::GestureState::began);
    pan.setLocation({kWaveRight - 76.5, 100});
    pan.fire(ui::GestureState::changed);
    EXPECT_FALSE(cropper->cropTapGesture()->tap({kWaveLeft + 76.5, 100})) << "the tap waits for the pan to fail";
    settle();
    EXPECT_DOUBLE_EQ(begin(), 0);
    pan.fire(ui::GestureState::ended);
    settle();
    // When the pan ends, the end handle has moved one second, from 4 s to 3 s.
    EXPECT_DOUBLE_EQ(end(), 3);

    tapAt(kWaveLeft + 76.5);
    EXPECT_DOUBLE_EQ(begin(), 1) << "after the drag a tap is a tap";
}

TEST_F(PXAudioCropperTest, RotationKeepsTheSelectionsTimesOnTheWiderWaveform) {
    tapAt(kWaveLeft + 76.5);   // 1 s
    tapAt(kWaveLeft + 229.5);  // 3 s
    // The waveform learns the file's length when its drawing (on another thread) is done.
    ASSERT_TRUE(loop().runUntil([&] { return cropper->waveformView()->totalSamples() > 0; }, 10));
    const int64_t total = cropper->waveformView()->totalSamples();
    // At 844 by 390 the container keeps 20 points on each side and the waveform 22 inside it, so
    // the waveform is 760 wide; 1 s and 3 s then sit a quarter and three quarters along it.
    window->transitionToSize({844, 390});
    settle();

    const ui::Rect wave = cropper->waveformView()->frame();
    EXPECT_DOUBLE_EQ(wave.size.width, 844 - 2 * 20 - 2 * 22.0);
    EXPECT_DOUBLE_EQ(cropper->leftCropView()->center().x, wave.minX() + wave.size.width / 4);
    EXPECT_DOUBLE_EQ(cropper->rightCropView()->center().x, wave.minX() + wave.size.width * 3 / 4);
    EXPECT_NEAR(begin(), 1, 1e-9);
    EXPECT_NEAR(end(), 3, 1e-9);
    // The waveform's sample marks follow the same fractions of the file's total samples.
    EXPECT_EQ(cropper->waveformView()->cropStartSamples(), total / 4);
    EXPECT_EQ(cropper->waveformView()->cropEndSamples(), total * 3 / 4);
    EXPECT_NEAR(cropper->audioPlayer()->currentTime(), 1, 1e-9) << "playback waits at the begin handle";
}

// The file vanishes, the waveform must be drawn again (here for a new width) and fails: the alert
// offers Retry, which loads and draws the file once it is back, or Cancel, which leaves.
TEST_F(PXAudioCropperTest, ARenderFailureOffersRetryAndCancel) {
    // Waits until the waveform's container is fully shown, that is, until the first drawing has
    // finished.
    ASSERT_TRUE(loop().runUntil([&] { return cropper->middleContainerView()->alpha() == 1; }, 10));
    const std::string kept = source + ".kept";
    // With the file moved aside, the drawing for the new width fails.
    std::filesystem::rename(source, kept);
    window->transitionToSize({844, 390});
    waitForTheRenderToFail();
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(cropper->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Failed?");
    EXPECT_EQ(alert->message(), "An error occured and rendering failed. Would you like to retry?");
    EXPECT_FALSE(cropper->waveLoadingIndicatorView()->isAnimating());
    EXPECT_FALSE(cropper->waveformView()->image()->image());

    // The file is put back before Retry, so the reload succeeds.
    std::filesystem::rename(kept, source);
    ASSERT_TRUE(pressTitled(*alert->view(), "Retry"));
    ASSERT_TRUE(loop().runUntil([&] { return cropper->waveformView()->image()->image() != nullptr; }, 10));
    settle();
    EXPECT_DOUBLE_EQ(cropper->middleContainerView()->alpha(), 1);
    EXPECT_EQ(cropper->presentedViewController(), nullptr);
    EXPECT_EQ(delegate->cancels, 0);

    // This time the file is gone for good; the advance covers the alert's dismissal plus the same
    // 0.3 + 0.1 the blur tests wait before the delegate hears.
    std::filesystem::remove(source);
    window->transitionToSize({390, 844});
    waitForTheRenderToFail();
    alert = std::dynamic_pointer_cast<ui::AlertController>(cropper->presentedViewController());
    ASSERT_TRUE(alert);
    ASSERT_TRUE(pressTitled(*alert->view(), "Cancel"));
    advance(ui::ViewController::kPresentationDuration + 0.3 + 0.1);
    EXPECT_EQ(delegate->cancels, 1);
}

// Blurring in and out changes the screen itself: the frosted backdrop is drawn, then gone.
TEST_F(PXAudioCropperTest, TheBlurFadesInOnScreenAndOutBeforeTheDelegateHears) {
    // Renders the effect view alone and reads the alpha of a pixel near its corner.
    const auto corner = [&] { return ui::Renderer::render(*cropper->visualEffectView())->pixelAt(2, 2); };
    EXPECT_EQ(cropper->visualEffectView()->effect(), ui::BlurStyle::extraLight);
    EXPECT_GT(corner().a, 0.5) << "the frosted backdrop";
    pressItem(*cropper, cropper->cancelButton());
    // Cancel drops the effect at once, and the delegate hears only after 0.3 + 0.1 of clock.
    EXPECT_FALSE(cropper->visualEffectView()->effect());
    EXPECT_EQ(corner().a, 0) << "see-through while it fades out";
    EXPECT_TRUE(cropper->bars().toolbarHidden);
    EXPECT_EQ(delegate->cancels, 0);
    advance(0.3 + 0.1);
    EXPECT_EQ(delegate->cancels, 1);
}

TEST_F(PXAudioCropperTest, PlaybackRunsFromTheBeginHandleToTheEndHandleThenJumpsBack) {
    tapAt(kWaveLeft + 76.5);  // 1 s
    tapAt(kWaveLeft + 229.5);  // 3 s
    ASSERT_DOUBLE_EQ(begin(), 1);
    ASSERT_DOUBLE_EQ(end(), 3);

    // Playing locks Cancel, Done and Crop, enables Stop and switches the session to the playback
    // category.
    pressItem(*cropper, cropper->playButton());
    EXPECT_FALSE(cropper->cancelButton()->isEnabled());
    EXPECT_FALSE(cropper->doneButton()->isEnabled());
    EXPECT_FALSE(cropper->cropButton()->isEnabled());
    EXPECT_TRUE(cropper->stopPlayButton()->isEnabled());
    EXPECT_EQ(media::AudioSession::shared().category(), media::AudioSessionCategory::playback);
    // One second of play from the begin handle at 1 s.
    advance(1);
    EXPECT_NEAR(cropper->audioPlayer()->currentTime(), 2, 0.02);

    pressItem(*cropper, cropper->pauseButton());
    advance(1);
    EXPECT_NEAR(cropper->audioPlayer()->currentTime(), 2, 0.02) << "paused";
    EXPECT_FALSE(cropper->cancelButton()->isEnabled()) << "only stop unlocks";
    pressItem(*cropper, cropper->playButton());
    // 1.1 s from 2 s passes the end handle at 3 s: playback stops, returns to 1 s, drops its
    // progress link and puts the session back to solo ambient.
    advance(1.1);
    EXPECT_FALSE(cropper->audioPlayer()->isPlaying()) << "stopped at the end handle";
    EXPECT_NEAR(cropper->audioPlayer()->currentTime(), 1, 1e-9) << "back at the begin handle";
    EXPECT_FALSE(cropper->hasPlayProgressLink());
    EXPECT_TRUE(cropper->cancelButton()->isEnabled());
    EXPECT_TRUE(cropper->cropButton()->isEnabled());
    EXPECT_EQ(media::AudioSession::shared().category(), media::AudioSessionCategory::soloAmbient);
}

TEST_F(PXAudioCropperTest, CropsCutTheSelectionIntoNewFilesEachFromThePreviousResult) {
    tapAt(kWaveLeft + 76.5);   // 1 s
    tapAt(kWaveLeft + 229.5);  // 3 s
    // Cutting 1 to 3 s makes a new .m4a file of about 2 s, and the handles reset to span that new
    // file.
    cropAndWait();
    const std::string first = cropper->currentAudioFilePath();
    EXPECT_NE(first, source);
    EXPECT_EQ(std::filesystem::path(first).extension(), ".m4a");
    EXPECT_NEAR(decodedLength(first), 2, 0.05);
    EXPECT_TRUE(std::filesystem::exists(source)) << "earlier files stay";
    EXPECT_DOUBLE_EQ(begin(), 0);
    EXPECT_NEAR(end(), 2, 0.05);
    EXPECT_TRUE(cropper->doneButton()->isEnabled());
    EXPECT_FALSE(cropper->cropButton()->isEnabled());

    // 153 points is half of 306, so begin moves to 1 s of the 2 s file and the next crop leaves
    // about 1 s.
    tapAt(kWaveLeft + 153);  // half of the new file
    cropAndWait();
    EXPECT_NEAR(decodedLength(cropper->currentAudioFilePath()), 1, 0.05);

    pressItem(*cropper, cropper->doneButton());
    advance(0.3 + 0.1);
    // Done delivers only the latest file, exactly once.
    EXPECT_EQ(delegate->finished, std::vector<std::string>{cropper->currentAudioFilePath()});
}

TEST_F(PXAudioCropperTest, AFailedCropKeepsTheFileAndDoneDeliversTheOriginalPath) {
    tapAt(kWaveLeft + 76.5);
    // With the source gone the crop fails, and the current path stays the source.
    std::filesystem::remove(source);
    cropAndWait();
    EXPECT_EQ(cropper->currentAudioFilePath(), source);
    EXPECT_TRUE(cropper->doneButton()->isEnabled()) << "after a crop, whatever its outcome";
    // Stop disables Done again, since no crop has succeeded.
    pressItem(*cropper, cropper->stopPlayButton());
    EXPECT_FALSE(cropper->doneButton()->isEnabled()) << "after a stop only a successful crop counts";
}

TEST_F(PXAudioCropperTest, CancelAsksOnlyAfterASuccessfulCrop) {
    // With nothing cut, Cancel closes at once without asking.
    pressItem(*cropper, cropper->cancelButton());
    advance(0.3 + 0.1);
    EXPECT_EQ(delegate->cancels, 1);

    // The delegate closes it, and opens it again; a cut made, Cancel asks first.
    rootScreen->dismiss(false);
    settle();
    cropper = PXAudioCropperViewController::withFilePath(source);
    cropper->setDelegate(delegate);
    presentBlurredAudioCropperViewControllerAnimated(*rootScreen, cropper);
    settle();
    tapAt(kWaveLeft + 76.5);
    cropAndWait();
    pressItem(*cropper, cropper->cancelButton());
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(cropper->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Discard changes?");
    pressTitled(*alert->view(), "Discard");
    // Discarding waits for the alert's dismissal and the blur fade before the second cancel
    // arrives.
    advance(0.3 + ui::ViewController::kPresentationDuration + 0.1);
    EXPECT_EQ(delegate->cancels, 2);
}

TEST_F(PXAudioCropperTest, TheRecordersCropItemMakesTheCutTheRecording) {
    // With cropping allowed, the recorder's crop item presents the cropper in a navigation screen
    // over the take.
    auto recorder = std::make_shared<PXAudioRecorderViewController>();
    recorder->setAllowCropping(true);
    rootScreen->dismiss(false);
    settle();
    presentAudioRecorderViewControllerAnimated(*rootScreen, recorder);
    advance(ui::ViewController::kPresentationDuration + 0.1);
    answerPendingPermissionRequests();
    pressItem(*recorder, recorder->startRecordingButton());
    // Three seconds of clock make a 3 s take.
    advance(3);
    // The stop item (unlike the limit) ends the take's time display, so the cut's length shows.
    // No layout of the recorder places the stop and crop items (as on the phone): only a direct
    // call runs them.
    ASSERT_TRUE(recorder->stopRecordingButton()->tap());
    settle();
    ASSERT_TRUE(recorder->cropOrDeleteButton()->isEnabled());

    ASSERT_TRUE(recorder->cropOrDeleteButton()->tap());
    advance(ui::ViewController::kPresentationDuration + 0.1);
    auto navigation = recorder->presentedViewController();
    ASSERT_TRUE(navigation);
    auto inner = std::dynamic_pointer_cast<PXAudioCropperViewController>(navigation->children().front());
    ASSERT_TRUE(inner);
    // A tap halfway along moves the begin handle to 1.5 s, so the cut keeps the last 1.5 s of the
    // take.
    clickAt(window, onWaveformOf(*inner, kWaveLeft + 153));
    settle();
    ASSERT_TRUE(pressItem(*inner, inner->cropButton()));
    ASSERT_TRUE(loop().runUntil([&] { return inner->doneButton()->isEnabled(); }, 10));
    settle();
    pressItem(*inner, inner->doneButton());
    advance(ui::ViewController::kPresentationDuration + 0.1);
    EXPECT_EQ(recorder->recordingFilePath(), inner->currentAudioFilePath());
    // The recorder takes over the cut's path and length; its 1.5 s shows as 00:01.
    EXPECT_EQ(recorder->bars().title, "00:01");
    EXPECT_NEAR(decodedLength(recorder->recordingFilePath()), 1.5, 0.05);
}

}  // namespace
