// The crop screen: choosing the handle, clamping it, mapping its position to a time, playing
// the selection, cutting the file (checked by decoding the result), and closing.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/media/FilePlayer.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/GestureRecognizer.h"
#include "recordings/recorder/PXAudioCropperViewController.h"
#include "recordings/recorder/PXAudioRecorderViewController.h"
#include "recordings/recorder/PXCropSelectionView.h"
#include "tests/recordings/recorder/RecorderFixture.h"

namespace {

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
    static constexpr double kWaveRight = 328;

    void SetUp() override {
        RecorderTest::SetUp();
        source = writeSound("crop-source.wav", 4, media::AudioFileFormat::wavPcm, loudSquare);
        cropper = PXAudioCropperViewController::withFilePath(source);
        cropper->delegate = delegate;
        presentBlurredAudioCropperViewControllerAnimated(*rootScreen, cropper);
        settle();
    }

    void tapAt(double x) {
        cropper->cropTapGesture()->tap({x, 100});
        settle();
    }
    void drag(double from, double to) {
        auto& pan = *cropper->cropPanGesture();
        pan.setLocation({from, 100});
        pan.fire(ui::GestureState::began);
        EXPECT_NE(cropper->gestureState(), PXAudioCropperViewController::none);
        pan.setLocation({to, 100});
        pan.fire(ui::GestureState::changed);
        pan.fire(ui::GestureState::ended);
        settle();
    }
    double begin() const { return cropper->leftCropView()->cropTime(); }
    double end() const { return cropper->rightCropView()->cropTime(); }
    void cropAndWait() {
        ASSERT_TRUE(cropper->cropButton->tap());
        EXPECT_FALSE(cropper->cancelButton->isEnabled());
        ASSERT_TRUE(loop().runUntil([&] { return cropper->cancelButton->isEnabled(); }, 10));
        settle();
    }
    double decodedLength(const std::string& path) const {
        const auto pcm = media::AudioFile::read(path);
        return pcm ? pcm->durationSeconds() : -1;
    }

    std::string source;
    std::shared_ptr<CropDelegate> delegate = std::make_shared<CropDelegate>();
    std::shared_ptr<PXAudioCropperViewController> cropper;
};

TEST_F(PXAudioCropperTest, OpensIdleOnTheWholeFileWithCropAndDoneDisabled) {
    EXPECT_EQ(cropper->bars().title, "Edit");
    EXPECT_DOUBLE_EQ(begin(), 0);
    EXPECT_DOUBLE_EQ(end(), 4);
    EXPECT_DOUBLE_EQ(cropper->leftCropView()->center().x, kWaveLeft);
    EXPECT_DOUBLE_EQ(cropper->rightCropView()->center().x, kWaveRight);
    EXPECT_DOUBLE_EQ(cropper->leftCropView()->frame().size.height, 210);
    EXPECT_FALSE(cropper->cropButton->isEnabled());
    EXPECT_FALSE(cropper->doneButton->isEnabled());
    EXPECT_FALSE(cropper->stopPlayButton->isEnabled());
    EXPECT_TRUE(cropper->playButton->isEnabled());
    const PXBarItems idle{cropper->stopPlayButton, cropper->flexItem, cropper->playButton, cropper->flexItem,
                          cropper->cropButton};
    EXPECT_EQ(cropper->bars().toolbarItems, idle);
}

TEST_F(PXAudioCropperTest, ATapMovesTheNearerHandleTiesGoingToTheBeginHandle) {
    tapAt((kWaveLeft + kWaveRight) / 2);
    EXPECT_DOUBLE_EQ(begin(), 2) << "halfway along the waveform";
    EXPECT_DOUBLE_EQ(end(), 4);
    EXPECT_TRUE(cropper->cropButton->isEnabled());
    EXPECT_NEAR(cropper->audioPlayer()->currentTime(), 2, 1e-9) << "playback follows the begin handle";

    tapAt(kWaveRight - 30.6);
    EXPECT_DOUBLE_EQ(begin(), 2);
    EXPECT_NEAR(end(), 3.6, 1e-9);
}

TEST_F(PXAudioCropperTest, HandlesStopAtTheWaveformsEndsAndAtEachOther) {
    drag(kWaveRight, 1000);
    EXPECT_DOUBLE_EQ(end(), 4) << "exactly the full duration";
    drag(kWaveLeft, -50);
    EXPECT_DOUBLE_EQ(begin(), 0);
    EXPECT_FALSE(cropper->cropButton->isEnabled()) << "the whole file is selected";

    drag(kWaveLeft, 1000);
    EXPECT_DOUBLE_EQ(cropper->leftCropView()->center().x, cropper->rightCropView()->frame().minX());
    drag(kWaveRight, -50);
    EXPECT_DOUBLE_EQ(cropper->rightCropView()->center().x, cropper->leftCropView()->frame().maxX());
    EXPECT_LT(begin(), end());
    EXPECT_EQ(cropper->gestureState(), PXAudioCropperViewController::none);
}

TEST_F(PXAudioCropperTest, PlaybackRunsFromTheBeginHandleToTheEndHandleThenJumpsBack) {
    tapAt(kWaveLeft + 76.5);  // 1 s
    tapAt(kWaveLeft + 229.5);  // 3 s
    ASSERT_DOUBLE_EQ(begin(), 1);
    ASSERT_DOUBLE_EQ(end(), 3);

    cropper->playButton->tap();
    EXPECT_FALSE(cropper->cancelButton->isEnabled());
    EXPECT_FALSE(cropper->doneButton->isEnabled());
    EXPECT_FALSE(cropper->cropButton->isEnabled());
    EXPECT_TRUE(cropper->stopPlayButton->isEnabled());
    EXPECT_EQ(media::AudioSession::shared().category(), media::AudioSessionCategory::playback);
    advance(1);
    EXPECT_NEAR(cropper->audioPlayer()->currentTime(), 2, 0.02);

    cropper->pauseButton->tap();
    advance(1);
    EXPECT_NEAR(cropper->audioPlayer()->currentTime(), 2, 0.02) << "paused";
    EXPECT_FALSE(cropper->cancelButton->isEnabled()) << "only stop unlocks";
    cropper->playButton->tap();
    advance(1.1);
    EXPECT_FALSE(cropper->audioPlayer()->isPlaying()) << "stopped at the end handle";
    EXPECT_NEAR(cropper->audioPlayer()->currentTime(), 1, 1e-9) << "back at the begin handle";
    EXPECT_FALSE(cropper->hasPlayProgressLink());
    EXPECT_TRUE(cropper->cancelButton->isEnabled());
    EXPECT_TRUE(cropper->cropButton->isEnabled());
    EXPECT_EQ(media::AudioSession::shared().category(), media::AudioSessionCategory::soloAmbient);
}

TEST_F(PXAudioCropperTest, CropsCutTheSelectionIntoNewFilesEachFromThePreviousResult) {
    tapAt(kWaveLeft + 76.5);   // 1 s
    tapAt(kWaveLeft + 229.5);  // 3 s
    cropAndWait();
    const std::string first = cropper->currentAudioFilePath();
    EXPECT_NE(first, source);
    EXPECT_EQ(std::filesystem::path(first).extension(), ".m4a");
    EXPECT_NEAR(decodedLength(first), 2, 0.05);
    EXPECT_TRUE(std::filesystem::exists(source)) << "earlier files stay";
    EXPECT_DOUBLE_EQ(begin(), 0);
    EXPECT_NEAR(end(), 2, 0.05);
    EXPECT_TRUE(cropper->doneButton->isEnabled());
    EXPECT_FALSE(cropper->cropButton->isEnabled());

    tapAt(kWaveLeft + 153);  // half of the new file
    cropAndWait();
    EXPECT_NEAR(decodedLength(cropper->currentAudioFilePath()), 1, 0.05);

    cropper->doneButton->tap();
    advance(0.3 + 0.1);
    EXPECT_EQ(delegate->finished, std::vector<std::string>{cropper->currentAudioFilePath()});
}

TEST_F(PXAudioCropperTest, AFailedCropKeepsTheFileAndDoneDeliversTheOriginalPath) {
    tapAt(kWaveLeft + 76.5);
    std::filesystem::remove(source);
    cropAndWait();
    EXPECT_EQ(cropper->currentAudioFilePath(), source);
    EXPECT_TRUE(cropper->doneButton->isEnabled()) << "after a crop, whatever its outcome";
    cropper->stopPlayButton->tap();
    EXPECT_FALSE(cropper->doneButton->isEnabled()) << "after a stop only a successful crop counts";
}

TEST_F(PXAudioCropperTest, CancelAsksOnlyAfterASuccessfulCrop) {
    cropper->cancelButton->tap();
    advance(0.3 + 0.1);
    EXPECT_EQ(delegate->cancels, 1);

    tapAt(kWaveLeft + 76.5);
    cropAndWait();
    cropper->cancelButton->tap();
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(cropper->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Discard changes?");
    alert->tapAction("Discard");
    advance(0.3 + ui::ViewController::kPresentationDuration + 0.1);
    EXPECT_EQ(delegate->cancels, 2);
}

TEST_F(PXAudioCropperTest, TheRecordersCropItemMakesTheCutTheRecording) {
    auto recorder = std::make_shared<PXAudioRecorderViewController>();
    recorder->allowCropping = true;
    rootScreen->dismiss(false);
    settle();
    presentAudioRecorderViewControllerAnimated(*rootScreen, recorder);
    advance(ui::ViewController::kPresentationDuration + 0.1);
    answerPendingPermissionRequests();
    recorder->startRecordingButton->tap();
    advance(3);
    // The stop item (unlike the limit) ends the take's time display, so the cut's length shows.
    recorder->stopRecordingButton->tap();
    settle();
    ASSERT_TRUE(recorder->cropOrDeleteButton->isEnabled());

    recorder->cropOrDeleteButton->tap();
    advance(ui::ViewController::kPresentationDuration + 0.1);
    auto navigation = recorder->presentedViewController();
    ASSERT_TRUE(navigation);
    auto inner = std::dynamic_pointer_cast<PXAudioCropperViewController>(navigation->children().front());
    ASSERT_TRUE(inner);
    inner->cropTapGesture()->tap({kWaveLeft + 153, 100});
    settle();
    ASSERT_TRUE(inner->cropButton->tap());
    ASSERT_TRUE(loop().runUntil([&] { return inner->doneButton->isEnabled(); }, 10));
    settle();
    inner->doneButton->tap();
    advance(ui::ViewController::kPresentationDuration + 0.1);
    EXPECT_EQ(recorder->recordingFilePath(), inner->currentAudioFilePath());
    EXPECT_EQ(recorder->bars().title, "00:01");
    EXPECT_NEAR(decodedLength(recorder->recordingFilePath()), 1.5, 0.05);
}

}  // namespace
