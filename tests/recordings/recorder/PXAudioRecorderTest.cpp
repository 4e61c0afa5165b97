// The voice-message recorder screen as the monitor configures it: its states (ready, recording,
// stopped at the limit, take cancelled, closing), the file it leaves, the delegate calls, the
// microphone permission notice, a device microphone still opening, the file format and the
// default tints.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <span>

#include "platform/media/FilePlayer.h"
#include "platform/media/MachineDevices.h"
#include "platform/media/SoundFileRecorder.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/VisualEffectView.h"
#include "recordings/recorder/PXAudioRecorderViewController.h"
#include "recordings/recorder/LivePlot.h"
#include "tests/recordings/recorder/PressItem.h"
#include "tests/support/Press.h"
#include "tests/recordings/recorder/RecorderFixture.h"

namespace {

// One tint for both the normal and the highlighted state, as the monitor configures the recorder
// on each presentation.
const ui::Color kGreen = ui::Color::rgb255(58, 201, 97);

// Delegate double that keeps every delivered path in order and counts cancels; the two implements
// flags let a test choose which callbacks the recorder sees as present.
struct RecordingDelegate : PXAudioRecorderViewControllerDelegate {
    // True by default, so finished takes reach `delivered`; no test here turns it off.
    bool takesResult = true;
    // False by default, so Cancel falls to the recorder's own dismissal; the cancel test flips it
    // to hand Cancel to the delegate instead.
    bool takesCancel = false;
    std::vector<std::string> delivered;
    int cancels = 0;
    bool implementsDidFinish() const override { return takesResult; }
    bool implementsDidCancel() const override { return takesCancel; }
    void didFinishWithAudioAtPath(ui::ViewController&, const std::string& path) override {
        delivered.push_back(path);
    }
    void audioRecorderControllerDidCancel(ui::ViewController&) override { ++cancels; }
};

// Each presentMonitorRecorder call replaces `recorder` with a fresh controller that shares the
// same delegate, so delivered paths and cancel counts carry over between presentations within one
// test.
class PXAudioRecorderTest : public RecorderTest {
protected:
    // The monitor's configuration, blurred over the root screen.
    std::shared_ptr<PXAudioRecorderViewController> presentMonitorRecorder(const std::string& title = "Record") {
        recorder = std::make_shared<PXAudioRecorderViewController>();
        recorder->setDelegate(delegate);
        recorder->setTitle(title);
        // The 30-second limit is what the limit test runs against: it expects "00:29" at 29.5 s
        // and an automatic stop by 30.1 s.
        recorder->setMaximumRecordDuration(30);
        recorder->setNormalTintColor(kGreen);
        recorder->setHighlightedTintColor(kGreen);
        recorder->setBarStyle(PXBarStyle::black);
        presentBlurredAudioRecorderViewControllerAnimated(*rootScreen, recorder);
        // Permission requests raised by presenting stay pending until answered here, so the screen
        // reaches its granted or refused layout only after this call.
        answerPendingPermissionRequests();
        return recorder;
    }
    Bars& bars() { return recorder->bars(); }
    bool toolbarShows(const std::shared_ptr<BarButtonItem>& item) {
        // An item counts as shown only when it sits alone between two flexible spaces; any other
        // toolbar content fails the comparison.
        const PXBarItems expected{recorder->flexItem(), item, recorder->flexItem()};
        return bars().toolbarItems == expected;
    }
    // Asks the recorder for its path each time, so it also tells whether a cancelled or replaced
    // take was removed from disk.
    bool fileExists() const { return std::filesystem::exists(recorder->recordingFilePath()); }
    // Anything presented over the root screen counts; used to tell a self-dismissal apart from one
    // left to the delegate.
    bool isPresented() const { return rootScreen->presentedViewController() != nullptr; }

    // One delegate per test, shared by every recorder the test presents.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<PXAudioRecorderViewController> recorder;
};

// Ready state: record item alone on the toolbar and enabled, Cancel on the left, the caller's
// title, dark blur, black bars, Done disabled, and an .m4a path with no file written yet.
TEST_F(PXAudioRecorderTest, ReadyShowsTheRecordItemCancelAndTheCallersTitle) {
    presentMonitorRecorder();
    EXPECT_TRUE(toolbarShows(recorder->startRecordingButton()));
    EXPECT_TRUE(recorder->startRecordingButton()->isEnabled());
    EXPECT_EQ(bars().leftItem, recorder->cancelButton());
    EXPECT_EQ(bars().title, "Record");
    EXPECT_FALSE(bars().toolbarHidden);
    EXPECT_EQ(recorder->rootEffect(), ui::BlurStyle::dark);
    EXPECT_EQ(bars().barStyle, PXBarStyle::black);
    EXPECT_FALSE(recorder->doneButton()->isEnabled());
    EXPECT_EQ(std::filesystem::path(recorder->recordingFilePath()).extension(), ".m4a");
    EXPECT_FALSE(fileExists());
}

// The clock shows whole seconds: at 1.5 s it reads "00:01"; 1.5 + 28 = 29.5 s still reads "00:29";
// 0.6 s more reaches 30.1 s, past the 30 s limit, where the take stops by itself.
TEST_F(PXAudioRecorderTest, ATakeCountsWholeSecondsAndStopsByItselfAtTheLimitLeavingTheFile) {
    presentMonitorRecorder();
    pressItem(*recorder, recorder->startRecordingButton());
    EXPECT_TRUE(toolbarShows(recorder->pauseRecordingButton()));
    EXPECT_EQ(recorder->pauseRecordingButton()->title(), "Send");
    EXPECT_EQ(bars().leftItem, recorder->cancelRecordingButton());
    // While a take runs, the session is in the record category and the idle timer is off; both
    // return once the take stops at the limit.
    EXPECT_EQ(media::AudioSession::shared().category(), media::AudioSessionCategory::record);
    EXPECT_TRUE(ui::Application::shared().isIdleTimerDisabled());

    advance(1.5);
    EXPECT_EQ(bars().title, "00:01");
    advance(28);
    EXPECT_EQ(bars().title, "00:29") << "the last second before the limit";

    // 29.5 + 0.6 = 30.1 s, just beyond the limit set in presentMonitorRecorder.
    advance(0.6);
    EXPECT_TRUE(toolbarShows(recorder->startRecordingButton()));
    EXPECT_EQ(bars().leftItem, recorder->cancelButton());
    EXPECT_EQ(bars().title, "00:00");
    EXPECT_TRUE(recorder->doneButton()->isEnabled());
    EXPECT_FALSE(ui::Application::shared().isIdleTimerDisabled());
    EXPECT_EQ(media::AudioSession::shared().category(), media::AudioSessionCategory::playAndRecord);
    ASSERT_TRUE(fileExists());
    // Within 0.05 s of 30, so the automatic stop neither clips the take nor lets it overrun.
    EXPECT_NEAR(media::AudioFile::read(recorder->recordingFilePath())->durationSeconds(), 30, 0.05);
    EXPECT_TRUE(delegate->delivered.empty()) << "nothing is delivered at the limit";

    // Done, on the right of the navigation bar, sends the full take.
    ASSERT_EQ(bars().rightItem, recorder->doneButton());
    ASSERT_TRUE(pressItem(*recorder, recorder->doneButton()));
    // 0.3 s for the fade plus a 0.1 s margin; the blurred send test waits the same 0.3 s before
    // delivery.
    advance(0.3 + 0.1);
    ASSERT_EQ(delegate->delivered, std::vector<std::string>{recorder->recordingFilePath()});
    EXPECT_NEAR(media::AudioFile::read(delegate->delivered.front())->durationSeconds(), 30, 0.05);
}

// The reset removes the permission after the screen opened, so starting fails; the layout must
// fall back to ready with a failure alert instead of staying in the recording layout.
TEST_F(PXAudioRecorderTest, ARecorderThatCannotStartLeavesTheRecordingLayoutAndSaysSo) {
    presentMonitorRecorder();
    // The microphone is taken away in the system settings while the screen stays open.
    media::AudioSession::shared().resetForTesting();
    ASSERT_TRUE(pressItem(*recorder, recorder->startRecordingButton()));
    settle();
    EXPECT_TRUE(toolbarShows(recorder->startRecordingButton()));
    EXPECT_EQ(bars().leftItem, recorder->cancelButton());
    EXPECT_FALSE(recorder->isRecordingPaused());
    EXPECT_FALSE(ui::Application::shared().isIdleTimerDisabled());
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(recorder->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Recording failed");
    EXPECT_EQ(alert->message(), "The recording could not be started.");
    // A second later the title is still the caller's, so no clock was started for the failed take.
    advance(1);
    EXPECT_EQ(bars().title, "Record") << "no clock runs for a take that never started";
    EXPECT_TRUE(delegate->delivered.empty());
}

// "Send" hands over only a take that was written; a lost one is said so and nothing goes out.
TEST_F(PXAudioRecorderTest, SendDeliversOnlyATakeThatWasWritten) {
    presentMonitorRecorder();
    pressItem(*recorder, recorder->startRecordingButton());
    advance(2);
    // Something else takes the file's place, so the take cannot be written there.
    std::filesystem::create_directories(recorder->recordingFilePath() + "/in-the-way");
    // Send with a directory blocking the path: the save fails, nothing is delivered, and the
    // screen keeps its blur, its bars and the record item.
    pressItem(*recorder, recorder->pauseRecordingButton());
    advance(0.3 + 0.1);
    EXPECT_TRUE(delegate->delivered.empty());
    EXPECT_FALSE(bars().toolbarHidden);
    EXPECT_EQ(recorder->rootEffect(), ui::BlurStyle::dark) << "the screen stays as it was";
    EXPECT_TRUE(toolbarShows(recorder->startRecordingButton()));
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(recorder->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "The recording could not be saved.");
    // Removes the directory left in the file's place, so later tests find the path free.
    std::filesystem::remove_all(recorder->recordingFilePath());
}

// With the limit cut to 2 s, the first take ends by itself at 2.1 s; the second take reuses the
// same path and, sent after 1 s, leaves a 1 s file there.
TEST_F(PXAudioRecorderTest, ASecondTakeDeletesTheFirstAndWritesTheSamePath) {
    presentMonitorRecorder();
    recorder->setMaximumRecordDuration(2);
    pressItem(*recorder, recorder->startRecordingButton());
    advance(2.1);
    ASSERT_TRUE(fileExists());
    const std::string path = recorder->recordingFilePath();

    pressItem(*recorder, recorder->startRecordingButton());
    // Checked straight after the press, before any time passes, so the first file goes when the
    // second take starts, not when it is saved.
    EXPECT_FALSE(fileExists()) << "the first take is gone as the second starts";
    advance(1);
    pressItem(*recorder, recorder->pauseRecordingButton());
    advance(0.3 + 0.1);
    ASSERT_EQ(delegate->delivered, std::vector<std::string>{path});
    // About 1 s and not 2 or 3: the second take replaced the first instead of adding to it.
    EXPECT_NEAR(media::AudioFile::read(path)->durationSeconds(), 1, 0.05);
}

// After 3 s of recording, cancelling the take removes its file, resets the clock to "00:00" and
// restores the ready layout; the screen stays presented and nothing is delivered.
TEST_F(PXAudioRecorderTest, CancellingATakeDeletesTheFileAndKeepsTheScreenOpen) {
    presentMonitorRecorder();
    pressItem(*recorder, recorder->startRecordingButton());
    advance(3);
    pressItem(*recorder, recorder->cancelRecordingButton());
    settle();
    EXPECT_FALSE(fileExists());
    EXPECT_EQ(bars().title, "00:00");
    EXPECT_TRUE(toolbarShows(recorder->startRecordingButton()));
    EXPECT_EQ(bars().leftItem, recorder->cancelButton());
    EXPECT_TRUE(isPresented());
    EXPECT_TRUE(delegate->delivered.empty());
}

// Blurred send happens in two steps: bars hide and the blur clears at once, and delivery waits
// until 0.3 s of fade has run.
TEST_F(PXAudioRecorderTest, SendInBlurredModeHidesTheBarsAndFadesTheBlurBeforeDelivering) {
    presentMonitorRecorder();
    pressItem(*recorder, recorder->startRecordingButton());
    advance(2);
    pressItem(*recorder, recorder->pauseRecordingButton());
    settle();
    EXPECT_TRUE(bars().toolbarHidden);
    EXPECT_TRUE(bars().navigationBarHidden);
    EXPECT_FALSE(recorder->visualEffectView()->effect()) << "the blur is gone from the screen";
    EXPECT_TRUE(delegate->delivered.empty()) << "not before the fade has run";

    // 0.3 s lets the fade finish; settle then runs what follows it, including the delivery.
    loop().advance(0.3);
    settle();
    ASSERT_EQ(delegate->delivered.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(delegate->delivered.front()));
    // Delivery does not close the screen; dismissal is the delegate's call.
    EXPECT_TRUE(isPresented()) << "the delegate dismisses it";
}

// Cancel is routed by the delegate: without a cancel handler the recorder dismisses itself and no
// cancel is counted; with one, the delegate gets one cancel and the screen stays.
TEST_F(PXAudioRecorderTest, CancelWithoutACancelHandlerDismissesTheRecorderItself) {
    presentMonitorRecorder();
    pressItem(*recorder, recorder->cancelButton());
    // 0.3 s fade, then the presentation duration for the dismissal, plus a 0.1 s margin.
    advance(0.3 + ui::ViewController::kPresentationDuration + 0.1);
    EXPECT_FALSE(isPresented());
    EXPECT_EQ(delegate->cancels, 0);

    // Set before the second presentation; the new recorder shares the delegate, whose cancel count
    // is still 0 here.
    delegate->takesCancel = true;
    presentMonitorRecorder();
    pressItem(*recorder, recorder->cancelButton());
    advance(0.3 + 0.1);
    EXPECT_EQ(delegate->cancels, 1);
    EXPECT_TRUE(isPresented()) << "a cancel handler closes it itself";
}

// Refused at start: the notice is fully opaque and topmost in the blur's content, record is
// disabled, and the notice's button opens Settings once; after a grant the notice fades to alpha 0
// and record is enabled again.
TEST_F(PXAudioRecorderTest, ARefusedMicrophoneShowsTheNoticeUntilItIsGrantedInSettings) {
    media::AudioSession::shared().resetForTesting();
    media::AudioSession::shared().setRecordPermissionAnswer(false);
    presentMonitorRecorder();
    EXPECT_DOUBLE_EQ(recorder->viewMicrophoneDenied()->alpha(), 1);
    EXPECT_FALSE(recorder->startRecordingButton()->isEnabled());
    EXPECT_EQ(recorder->viewMicrophoneDenied()->title(), "Microphone Access Denied!");
    EXPECT_EQ(recorder->viewMicrophoneDenied()->buttonTitle(), "Go to Settings");
    const auto& content = recorder->visualEffectView()->contentView()->subviews();
    EXPECT_EQ(content.back(), recorder->viewMicrophoneDenied()) << "the notice lies above the plot";

    press(recorder->viewMicrophoneDenied()->buttonAction());
    EXPECT_EQ(sys::SettingsOpener::shared().openCount(), 1);

    // Granted in the system settings; the person comes back.
    media::AudioSession::shared().resetForTesting();
    // Leaving and re-entering the application is what the recorder reacts to; the request it
    // raises is answered right after.
    ui::Application::shared().resignActive();
    ui::Application::shared().becomeActive();
    answerPendingPermissionRequests();
    EXPECT_DOUBLE_EQ(recorder->viewMicrophoneDenied()->alpha(), 0);
    EXPECT_TRUE(recorder->startRecordingButton()->isEnabled());
}

// A device microphone whose stream has not delivered its first sound yet.
struct OpeningMicrophone : media::SoundSource {
    // Every requested sample is silence, so only hearsNow tells an opening stream from a live one.
    void read(double, double, std::span<float> samples) const override { std::fill(samples.begin(), samples.end(), 0.0f); }
    bool hearsNow() const override { return hears; }
    // Flipped by the test between advances to act out the stream arriving, dropping and coming
    // back.
    std::atomic<bool> hears{false};
};

// The process's microphone is `device` while this lives.
class MicrophoneDevice {
public:
    // Saves the installed devices, installs a copy whose sound input opens `device` whatever name
    // is asked for, then points the shared microphone at "device".
    explicit MicrophoneDevice(std::shared_ptr<media::SoundSource> device) : machine_(media::MachineDevices::installed()) {
        auto devices = machine_;
        devices.openSoundInput = [device](const std::string&) { return device; };
        media::MachineDevices::install(devices);
        media::Microphone::shared().listenTo("device");
    }
    // The reverse of the constructor: the microphone stops listening first, then the saved devices
    // are put back.
    ~MicrophoneDevice() {
        media::Microphone::shared().listenTo(std::nullopt);
        media::MachineDevices::install(machine_);
    }

private:
    // Copied at construction and const, so the destructor installs exactly what was there before.
    const media::MachineDevices machine_;
};

// Record waits for sound: while the microphone does not hear, the item is disabled and a press
// leaves both layout and recorder idle; each change to `hears` shows within 0.1 s, and once it
// hears again the press starts a take.
TEST_F(PXAudioRecorderTest, RecordWaitsUntilADeviceMicrophoneHears) {
    const auto microphone = std::make_shared<OpeningMicrophone>();
    const MicrophoneDevice device(microphone);
    presentMonitorRecorder();
    EXPECT_FALSE(recorder->startRecordingButton()->isEnabled());
    pressItem(*recorder, recorder->startRecordingButton());
    EXPECT_TRUE(toolbarShows(recorder->startRecordingButton())) << "no take of what the microphone cannot hear yet";
    EXPECT_FALSE(recorder->audioRecorder()->isRecording());

    microphone->hears = true;
    advance(0.1);
    EXPECT_TRUE(recorder->startRecordingButton()->isEnabled());
    // Lost (the sound server went away) and back.
    microphone->hears = false;
    advance(0.1);
    EXPECT_FALSE(recorder->startRecordingButton()->isEnabled());
    microphone->hears = true;
    advance(0.1);
    ASSERT_TRUE(pressItem(*recorder, recorder->startRecordingButton()));
    EXPECT_TRUE(toolbarShows(recorder->pauseRecordingButton()));
    EXPECT_TRUE(recorder->audioRecorder()->isRecording());
}

// loadViewIfNeeded alone builds the items, with no presentation; a second controller shows that
// lossless gives .caf, cropping swaps trash for the scissor image, and the left-out quality drops
// the encoder setting.
TEST_F(PXAudioRecorderTest, DefaultsForTitleFormatAndTints) {
    auto plain = std::make_shared<PXAudioRecorderViewController>();
    plain->loadViewIfNeeded();
    EXPECT_EQ(plain->bars().title, "Audio Recorder");
    EXPECT_EQ(std::filesystem::path(plain->recordingFilePath()).extension(), ".m4a");
    EXPECT_EQ(plain->startRecordingButton()->tintColor(), ui::Color::rgb(0, 0.5, 1));
    EXPECT_EQ(plain->cancelRecordingButton()->tintColor(), ui::Color::rgb(1, 64 / 255.0, 64 / 255.0));
    EXPECT_EQ(plain->cropOrDeleteButton()->systemItem(), PXSystemItem::trash);
    EXPECT_EQ(plain->audioRecorder()->settings().encoderQuality, 0) << "the lowest quality, as configured";

    auto lossless = std::make_shared<PXAudioRecorderViewController>();
    lossless->setAudioFormat(PXAudioFormat::kAppleLossless);
    lossless->setAllowCropping(true);
    lossless->setAudioQuality(PXAudioRecorderViewController::kAudioQualityLeftOut);
    lossless->loadViewIfNeeded();
    // kAudioQualityLeftOut leaves encoderQuality without a value, rather than passing it on as a
    // number.
    EXPECT_FALSE(lossless->audioRecorder()->settings().encoderQuality) << "the all-ones value leaves it out";
    EXPECT_EQ(std::filesystem::path(lossless->recordingFilePath()).extension(), ".caf");
    EXPECT_EQ(lossless->cropOrDeleteButton()->imageName(), "scissor");
    // The two formats never share a file.
    EXPECT_NE(lossless->recordingFilePath(), plain->recordingFilePath());
}

// The plot follows the microphone with no take running: half a second adds history near the
// fixture's tone amplitude, and after silence the newest value is zero within 1e-6.
TEST_F(PXAudioRecorderTest, TheLivePlotFollowsTheMicrophoneRecordingOrNot) {
    presentMonitorRecorder();
    const size_t before = recorder->audioPlot()->history().size();
    advance(0.5);
    ASSERT_GT(recorder->audioPlot()->history().size(), before);
    EXPECT_NEAR(recorder->audioPlot()->history().back(), kToneAmplitude, 0.02);
    media::Microphone::shared().setSilence();
    advance(0.2);
    EXPECT_NEAR(recorder->audioPlot()->history().back(), 0, 1e-6);
}

// A 2 s take played back: the title view becomes the player's duration view and the left item
// goes; after 1 s the position is about 1 s.
TEST_F(PXAudioRecorderTest, PlaybackOfTheTakeShowsTheBarAndReturnsToTheRecordItemAtTheEnd) {
    presentMonitorRecorder();
    recorder->setMaximumRecordDuration(2);
    pressItem(*recorder, recorder->startRecordingButton());
    advance(2.1);
    ASSERT_TRUE(recorder->playButton()->isEnabled());

    // No layout of the recorder places the play item (as on the phone): only a direct call runs it.
    ASSERT_TRUE(recorder->playButton()->tap());
    EXPECT_EQ(bars().titleView, recorder->viewPlayerDuration());
    EXPECT_FALSE(bars().leftItem);
    EXPECT_NEAR(recorder->viewPlayerDuration()->duration(), 2, 0.05);
    advance(1);
    EXPECT_NEAR(recorder->viewPlayerDuration()->currentTime(), 1, 0.05);
    // 1 + 1.2 = 2.2 s, past the 2 s take, so playback has ended, the player is released and the
    // ready layout is back.
    advance(1.2);
    EXPECT_TRUE(toolbarShows(recorder->startRecordingButton()));
    EXPECT_FALSE(recorder->audioPlayer());
    EXPECT_FALSE(bars().titleView);
    EXPECT_EQ(bars().leftItem, recorder->cancelButton());
}

}  // namespace
