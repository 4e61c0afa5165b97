/*
 * Records one take from the microphone into a temporary sound file, shows it live as a mirrored
 * plot, and hands the file's path to the delegate with Send or Done, or leaves with Cancel.
 * viewDidLoad builds the views and bar items and prepares the recorder, and viewWillAppear starts
 * the meter link and the permission check. The record item starts a take; Send stops it with a
 * delivery pending, and the recorder's finish callback either delivers or fails.
 * recordingFilePath_ is shared by the recorder, player, cropper and delegate, and a crop replaces
 * it with the cropper's output path. Bar items are swapped as whole toolbar sets per state.
 */
#include "recordings/recorder/PXAudioRecorderViewController.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <utility>

#include "core/QZLocalizationSystem.h"
#include "core/Palette.h"
#include "platform/base/Crypto.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Paths.h"
#include "platform/media/FilePlayer.h"
#include "platform/media/Microphone.h"
#include "platform/media/MicrophoneInput.h"
#include "platform/media/SoundFileRecorder.h"
#include "platform/system/SettingsOpener.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/VisualEffectView.h"
#include "recordings/recorder/PXAudioCropperViewController.h"
#include "recordings/recorder/LivePlot.h"
#include "recordings/recorder/PXTimeIntervalFormatter.h"

namespace {

// Used when no positive sampleRate_ is configured, and as the live input's rate when no recorder
// could be made.
constexpr double kDefaultSampleRate = 44100;
// Height of the duration view that replaces the title while playing.
constexpr double kNavigationBarHeight = 44;
constexpr double kDurationFadeIn = 0.2;
constexpr double kDurationFadeInDelay = 0.1;
constexpr double kDurationFadeOut = 0.1;
constexpr double kHintWidth = 300;
constexpr double kHintTop = 50;
constexpr double kHintHeight = 200;

// Tint of the items shown while a take is running (Send, continue, stop).
const ui::Color kSystemRed = ui::Color::rgb255(255, 59, 48);

// Apple Lossless records into a .caf file; any other format code records AAC into .m4a.
bool isAppleLossless(uint32_t format) { return format == PXAudioFormat::kAppleLossless; }

}  // namespace

PXAudioRecorderViewController::PXAudioRecorderViewController() = default;

PXAudioRecorderViewController::~PXAudioRecorderViewController() {
    // Observers go first, and both links are detached from the run loop so neither fires after the
    // controller is gone.
    base::NotificationCenter::defaultCenter().removeObserver(this);
    if (meterUpdateDisplayLink_) meterUpdateDisplayLink_->invalidate();
    if (playProgressDisplayLink_) playProgressDisplayLink_->invalidate();
}

// ---- colours and bar style ----

void PXAudioRecorderViewController::retintNormalItems() {
    const ui::Color tint = effectiveNormalTint();
    // Items not created yet are null and are skipped, so this is harmless before createBarItems.
    for (const auto& item : {startRecordingButton_, playButton_, pauseButton_, stopPlayButton_, cropOrDeleteButton_}) {
        if (item) item->setTintColor(tint);
    }
}

void PXAudioRecorderViewController::retintHighlightedItems() {
    const ui::Color tint = effectiveHighlightedTint();
    if (cancelRecordingButton_) cancelRecordingButton_->setTintColor(tint);
    if (viewPlayerDuration_) viewPlayerDuration_->setTintColor(tint);
}

// The dark flag is not used; only the denied view takes the current normal tint, replacing the
// bar-style colour it was built with.
void PXAudioRecorderViewController::restyle(bool) {
    if (viewMicrophoneDenied_) viewMicrophoneDenied_->setTintColor(effectiveNormalTint());
}

// ---- loading ----

void PXAudioRecorderViewController::viewDidLoad() {
    // Kept in navigationTitle_ so deleting a take can put it back after the timer has overwritten
    // the title.
    navigationTitle_ = title().empty() ? localized("Audio Recorder") : title();
    buildMicrophoneDeniedView();
    createBarItems();
    setToolbarItems({flexItem_, startRecordingButton_, flexItem_});
    playButton_->setEnabled(false);
    cropOrDeleteButton_->setEnabled(false);
    // Must run before buildLivePlot, which reads the recorder's sample rate for the live input.
    prepareRecordingFile();
    bars_->title = navigationTitle_;
    bars_->leftItem = cancelButton_;
    // Done sends a take that stopped at the time limit.
    bars_->rightItem = doneButton_;
    buildDurationView();
    // The playAndRecord category is set before buildLivePlot opens the microphone input.
    setUpAudioSession();
    buildLivePlot();
    buildHintLabel();
    // The denied view is added after the plot and hint, so it is the last subview over them.
    const auto& content = visualEffectView_->contentView();
    content->addSubview(audioPlot_);
    content->addSubview(hintLabel_);
    content->addSubview(viewMicrophoneDenied_);
    addBarsView();
}

void PXAudioRecorderViewController::buildMicrophoneDeniedView() {
    const ui::Rect content = visualEffectView_->bounds();
    // Starts invisible; applyMicrophoneAccess shows it only when permission is refused.
    viewMicrophoneDenied_ = std::make_shared<PXMessageDisplayView>(content);
    viewMicrophoneDenied_->setDelegate(weakSelf(this));
    viewMicrophoneDenied_->setAlpha(0);
    viewMicrophoneDenied_->setTintColor(barStyle() != PXBarStyle::defaultStyle ? ui::Color::white() : ui::Color::darkGray());
    // The image is optional; rendered as a template so it takes the view's tint.
    if (auto image = ui::Image::named("microphone_access")) {
        viewMicrophoneDenied_->setImage(image->withRenderingMode(ui::ImageRenderingMode::alwaysTemplate));
    }
    viewMicrophoneDenied_->setTitle(localized("Microphone Access Denied!"));
    viewMicrophoneDenied_->setMessage(
        localized("Unable to access microphone. Please enable microphone access in Settings."));
    viewMicrophoneDenied_->setButtonTitle(localized("Go to Settings"));
    // As high as its stack, centred vertically in the content.
    const double height = viewMicrophoneDenied_->sizeThatFits(content.size).height;
    const double top = content.minY() + (content.height() - height) / 2;
    // Worked example: content 600 high at minY 0 with a fitted height of 200 gives top = 0 + (600
    // - 200) / 2 = 200.
    viewMicrophoneDenied_->setFrame({content.minX(), top, content.width(), height});
}

void PXAudioRecorderViewController::createBarItems() {
    cancelButton_ = BarButtonItem::system(PXSystemItem::cancel, weakly(&PXAudioRecorderViewController::cancelAction));
    doneButton_ = BarButtonItem::system(PXSystemItem::done, weakly(&PXAudioRecorderViewController::doneAction));
    // Stays off until a finished take exists on disk.
    doneButton_->setEnabled(false);
    startRecordingButton_ =
        BarButtonItem::imaged("audio_record", weakly(&PXAudioRecorderViewController::recordingButtonAction));
    startRecordingButton_->setTintColor(effectiveNormalTint());
    // Titled Send: it stops the take and delivers it once written.
    pauseRecordingButton_ =
        BarButtonItem::titled(localized("Send"), weakly(&PXAudioRecorderViewController::pauseRecordingButtonAction));
    pauseRecordingButton_->setTintColor(kSystemRed);
    cancelRecordingButton_ =
        BarButtonItem::system(PXSystemItem::cancel, weakly(&PXAudioRecorderViewController::cancelRecordingAction));
    cancelRecordingButton_->setTintColor(effectiveHighlightedTint());
    continueRecordingButton_ =
        BarButtonItem::imaged("audio_record", weakly(&PXAudioRecorderViewController::continueRecordingButtonAction));
    continueRecordingButton_->setTintColor(kSystemRed);
    stopRecordingButton_ =
        BarButtonItem::imaged("stop_recording", weakly(&PXAudioRecorderViewController::stopRecordingButtonAction));
    stopRecordingButton_->setTintColor(kSystemRed);
    playButton_ = BarButtonItem::system(PXSystemItem::play, weakly(&PXAudioRecorderViewController::playAction));
    playButton_->setEnabled(false);
    pauseButton_ = BarButtonItem::system(PXSystemItem::stop, weakly(&PXAudioRecorderViewController::pausePlayingAction));
    stopPlayButton_ =
        BarButtonItem::imaged("stop_playing", weakly(&PXAudioRecorderViewController::stopPlayingButtonAction));
    // allowCropping_ is read only here, so configure must run before the view loads for it to
    // matter.
    cropOrDeleteButton_ = allowCropping_
                             ? BarButtonItem::imaged("scissor", weakly(&PXAudioRecorderViewController::cropAction))
                             : BarButtonItem::system(PXSystemItem::trash, weakly(&PXAudioRecorderViewController::deleteAction));
    cropOrDeleteButton_->setEnabled(false);
    flexItem_ = BarButtonItem::flexibleSpace();
    retintNormalItems();
}

void PXAudioRecorderViewController::prepareRecordingFile() {
    const bool lossless = isAppleLossless(audioFormat_);
    // A fresh random name in the temporary directory; the same path is reused by every later take
    // on this screen.
    recordingFilePath_ = base::Paths::temporary() + "/" + base::crypto::uuidString() + (lossless ? ".caf" : ".m4a");
    media::SoundFileRecorderSettings settings;
    settings.format = lossless ? media::AudioFileFormat::cafAppleLossless : media::AudioFileFormat::m4aAac;
    // Non-positive rates fall back to 44100; fewer than one channel becomes one (0 gives 1, 2
    // stays 2).
    settings.sampleRate = sampleRate_ > 0 ? sampleRate_ : kDefaultSampleRate;
    settings.channels = numberOfChannels_ < 1 ? 1 : int(numberOfChannels_);
    if (bitRate_ > 0) settings.bitRate = bitRate_;
    // The unsigned quality is capped before the int cast, so 3000000000 becomes 2147483647.
    if (audioQuality_ != kAudioQualityLeftOut) settings.encoderQuality = int(std::min<uint32_t>(audioQuality_, INT32_MAX));
    std::string refused;
    audioRecorder_ = media::SoundFileRecorder::create(recordingFilePath_, settings, &refused);
    // Without a recorder only a log remains; recordingButtonAction then reports the take as
    // failed.
    if (!audioRecorder_) {
        base::Log::log("Audio recorder cannot be made: " + refused);
        return;
    }
    // The finish callback is where a take becomes playable and where Send's delivery happens.
    audioRecorder_->setFinishHandler(weakly(&PXAudioRecorderViewController::audioRecorderDidFinishRecording));
}

void PXAudioRecorderViewController::buildDurationView() {
    viewPlayerDuration_ = std::make_shared<PXPlaybackDurationView>(
        ui::Rect{0, 0, visualEffectView_->bounds().size.width, kNavigationBarHeight});
    viewPlayerDuration_->setDelegate(weakSelf(this));
    viewPlayerDuration_->setTintColor(effectiveHighlightedTint());
    viewPlayerDuration_->setBackgroundColor(ui::Color::clear());
}

void PXAudioRecorderViewController::setUpAudioSession() {
    auto& session = media::AudioSession::shared();
    media::AudioSessionError error;
    // Failures are only logged; the screen carries on with whatever session state exists.
    if (!session.setCategory(media::AudioSessionCategory::playAndRecord, 0, &error)) {
        base::Log::log("Error setting up audio session category: " + error.description);
    }
    if (!session.setActive(true, 0, &error)) {
        base::Log::log("Error setting up audio session active: " + error.description);
    }
}

void PXAudioRecorderViewController::buildLivePlot() {
    audioPlot_ = std::make_shared<LivePlotView>(visualEffectView_->bounds());
    audioPlot_->setBackgroundColor(Palette::darkSurface());
    audioPlot_->setWaveformColor(Palette::accentGreen());
    audioPlot_->setShouldFill(true);
    audioPlot_->setShouldMirror(true);
    const double rate = audioRecorder_ ? audioRecorder_->settings().sampleRate : kDefaultSampleRate;
    // Each sample buffer redraws the plot and re-checks whether Record can be enabled, so the item
    // turns on as soon as the microphone hears.
    microphone_ = media::MicrophoneInput::start(rate, weakly([](PXAudioRecorderViewController& self, const std::vector<float>& samples) {
        self.audioPlot_->updateBuffer(samples);
        self.updateRecordItem();
    }));
    // Initial check, before any buffer has arrived.
    updateRecordItem();
}

void PXAudioRecorderViewController::buildHintLabel() {
    const double width = visualEffectView_->bounds().size.width;
    // Centred horizontally: with a 375-wide content, x = (375 - 300) / 2 = 37.5.
    hintLabel_ = std::make_shared<ui::Label>(ui::Rect{(width - kHintWidth) / 2, kHintTop, kHintWidth, kHintHeight});
    hintLabel_->setText(localized("monitoring.record_text"));
    hintLabel_->setNumberOfLines(0);
    hintLabel_->setTextAlignment(ui::TextAlignment::center);
    hintLabel_->setTextColor(ui::Color::white());
}

// ---- appearing and disappearing ----

void PXAudioRecorderViewController::viewWillAppear(bool animated) {
    startUpdatingMeter();
    noteIdleTimer();
    // Removing before adding keeps repeated appearances from stacking observers; access is
    // re-checked each time the app becomes active, since permission may have changed in Settings.
    base::NotificationCenter::defaultCenter().removeObserver(this, ui::ApplicationNotification::kDidBecomeActive);
    observe(ui::ApplicationNotification::kDidBecomeActive, nullptr, &PXAudioRecorderViewController::validateMicrophoneAccess);
    validateMicrophoneAccess();
    appearFirstTime();
}

void PXAudioRecorderViewController::viewWillDisappear(bool animated) {
    base::NotificationCenter::defaultCenter().removeObserver(this, ui::ApplicationNotification::kDidBecomeActive);
    if (audioPlayer_) {
        // Finish handlers are cleared before stopping so the stop cannot run the delivery or
        // failure paths while the screen leaves.
        audioPlayer_->setFinishHandler({});
        audioPlayer_->stop();
        audioPlayer_.reset();
    }
    if (audioRecorder_) {
        audioRecorder_->setFinishHandler({});
        audioRecorder_->stop();
        audioRecorder_.reset();
    }
    stopUpdatingMeter();
    restoreIdleTimer();
}

// ---- microphone permission ----

void PXAudioRecorderViewController::validateMicrophoneAccess() {
    media::AudioSession::shared().requestRecordPermission(
        weaklyOnMain(&PXAudioRecorderViewController::applyMicrophoneAccess));
}

void PXAudioRecorderViewController::applyMicrophoneAccess(bool granted) {
    microphoneAllowed_ = granted;
    // Shown or hidden by alpha only; it stays in the view tree.
    viewMicrophoneDenied_->setAlpha(granted ? 0 : 1);
    updateRecordItem();
}

// A take is the sound from the press on, so Record waits until the microphone hears: a device
// stream that is still opening would leave the take's first moments silent, however soon the
// person speaks. A device that is lost disables it again until it is back. Asked only once the
// microphone is allowed: asking opens the device.
void PXAudioRecorderViewController::updateRecordItem() {
    const bool ready = microphoneAllowed_ && media::Microphone::shared().hearsNow();
    // Runs per sample buffer, so the item is only touched when its state actually changes.
    if (startRecordingButton_->isEnabled() != ready) startRecordingButton_->setEnabled(ready);
}

void PXAudioRecorderViewController::messageDisplayViewDidTapOnButton(PXMessageDisplayView&) {
    sys::SettingsOpener::shared().openApplicationSettings();
}

// ---- meter link ----

void PXAudioRecorderViewController::startUpdatingMeter() {
    // Stops any running link first, so at most one meter link exists.
    stopUpdatingMeter();
    meterUpdateDisplayLink_ = ui::DisplayLink::create(weakly(&PXAudioRecorderViewController::updateMeters));
    meterUpdateDisplayLink_->addToMainRunLoop();
}

void PXAudioRecorderViewController::stopUpdatingMeter() {
    if (meterUpdateDisplayLink_) meterUpdateDisplayLink_->invalidate();
    meterUpdateDisplayLink_.reset();
}

void PXAudioRecorderViewController::updateMeters() {
    if (!audioRecorder_) return;
    // The title becomes the recorder's elapsed time while a take runs or is flagged paused.
    if (audioRecorder_->isRecording() || isRecordingPaused_) {
        bars_->title = PXTimeIntervalFormatter::timeStringForTimeInterval(audioRecorder_->currentTime());
        bars_->changed();
    }
}

// ---- recording ----

void PXAudioRecorderViewController::recordingButtonAction() {
    // The toolbar holds only Send while recording, and the left item becomes cancel-recording.
    setToolbarItems({flexItem_, pauseRecordingButton_, flexItem_});
    cropOrDeleteButton_->setEnabled(false);
    bars_->leftItem = cancelRecordingButton_;
    bars_->changed();
    doneButton_->setEnabled(false);
    // The previous take shares this path, so it is removed before the new one is written.
    deleteRecordingFile();
    // The current category is saved so restoreSessionAndIdleTimer can put it back after the take.
    saveSessionCategory();
    media::AudioSession::shared().setCategory(media::AudioSessionCategory::record, 0);
    ui::Application::shared().setIdleTimerDisabled(true);
    if (!audioRecorder_ || !audioRecorder_->prepareToRecord()) {
        recordingFailed(localized("The recording could not be started."));
        return;
    }
    // Set before starting and cleared again if the start fails.
    isRecordingPaused_ = true;
    // With a positive limit the recorder stops by itself; that finish comes without a pending
    // delivery, leaving the take for Done.
    const bool started = maximumRecordDuration_ > 0 ? audioRecorder_->recordForDuration(maximumRecordDuration_)
                                                   : audioRecorder_->record();
    if (!started) {
        isRecordingPaused_ = false;
        recordingFailed(localized("The recording could not be started."));
    }
}

// Back to the record item, with the reason in an alert: a take that never started or was lost
// must not look like one on its way.
void PXAudioRecorderViewController::recordingFailed(const std::string& message) {
    // Clears any pending Send so no later finish delivers.
    deliverOnFinish_ = false;
    setToolbarItems({flexItem_, startRecordingButton_, flexItem_});
    bars_->leftItem = cancelButton_;
    bars_->changed();
    restoreSessionAndIdleTimer();
    auto alert = ui::AlertController::make(localized("Recording failed"), message);
    alert->addAction(ui::AlertAction::make(localized("OK"), ui::AlertActionStyle::cancel));
    present(alert, true);
}

// The take goes to the delegate_ once the recorder has reported it written.
void PXAudioRecorderViewController::pauseRecordingButtonAction() {
    isRecordingPaused_ = false;
    // When nothing is recording, nothing is stopped and no delivery is armed.
    if (!audioRecorder_ || !audioRecorder_->isRecording()) return;
    deliverOnFinish_ = true;
    audioRecorder_->stop();
}

void PXAudioRecorderViewController::cancelRecordingAction() {
    isRecordingPaused_ = false;
    // Cleared before stopping so the finish this stop triggers never hands the discarded take
    // over.
    deliverOnFinish_ = false;
    if (audioRecorder_) audioRecorder_->stop();
    deleteRecordingFile();
    // A missing recorder shows zero.
    bars_->title = PXTimeIntervalFormatter::timeStringForTimeInterval(audioRecorder_ ? audioRecorder_->currentTime() : 0);
    bars_->changed();
}

void PXAudioRecorderViewController::continueRecordingButtonAction() {
    setToolbarItems({flexItem_, pauseRecordingButton_, flexItem_});
    isRecordingPaused_ = false;
    // Resumes into the same file; Send is shown again.
    if (audioRecorder_) audioRecorder_->record();
}

void PXAudioRecorderViewController::stopRecordingButtonAction() {
    isRecordingPaused_ = false;
    // Stops without arming delivery, so the take stays for play, crop or Done.
    if (audioRecorder_) audioRecorder_->stop();
}

void PXAudioRecorderViewController::audioRecorderDidFinishRecording(bool successfully) {
    // Delivery starts only from here, after the finish: a failed finish never deletes a file that
    // is on its way to the delegate_.
    const bool deliver = std::exchange(deliverOnFinish_, false);
    if (!successfully) {
        // A failed file is always removed; the alert appears only when a Send was waiting on it.
        deleteRecordingFile();
        if (deliver) recordingFailed(localized("The recording could not be saved."));
        return;
    }
    setToolbarItems({flexItem_, startRecordingButton_, flexItem_});
    bars_->leftItem = cancelButton_;
    bars_->changed();
    std::error_code error;
    // The error_code overload turns a filesystem error into false instead of an exception, which
    // disables play, crop and Done.
    const bool exists = std::filesystem::exists(recordingFilePath_, error);
    playButton_->setEnabled(exists);
    cropOrDeleteButton_->setEnabled(exists);
    doneButton_->setEnabled(exists);
    restoreSessionAndIdleTimer();
    // Delivery comes last, after the toolbar and session are back to rest.
    if (deliver) notifySuccessDelegate();
}

void PXAudioRecorderViewController::deleteRecordingFile() {
    std::error_code error;
    // The error_code overload makes a file that is already gone a quiet no-op.
    std::filesystem::remove(recordingFilePath_, error);
}

// ---- closing ----

void PXAudioRecorderViewController::cancelAction() { notifyCancelDelegate(); }

// Done hands over whatever take is currently at recordingFilePath_.
void PXAudioRecorderViewController::doneAction() { notifySuccessDelegate(); }

void PXAudioRecorderViewController::notifySuccessDelegate() {
    closeHandingOverTo([](PXAudioRecorderViewController& self) {
        auto target = self.delegate_.lock();
        // Returning false means the delegate did not take the ending, leaving it to
        // closeHandingOver.
        if (!target || !target->implementsDidFinish()) return false;
        target->didFinishWithAudioAtPath(self, self.recordingFilePath_);
        return true;
    });
}

void PXAudioRecorderViewController::notifyCancelDelegate() {
    closeHandingOverTo([](PXAudioRecorderViewController& self) {
        auto target = self.delegate_.lock();
        if (!target || !target->implementsDidCancel()) return false;
        target->audioRecorderControllerDidCancel(self);
        return true;
    });
}

void PXAudioRecorderViewController::closeHandingOverTo(std::function<bool(PXAudioRecorderViewController&)> handOver) {
    // The closure holds a shared pointer, keeping the controller alive until the hand-over has
    // run.
    auto self = std::static_pointer_cast<PXAudioRecorderViewController>(shared_from_this());
    // The first closure clears the blur effect as part of closing.
    closeHandingOver([&] { visualEffectView_->setEffect(std::nullopt); },
                     [self, handOver = std::move(handOver)] { return handOver(*self); });
}

void PXAudioRecorderViewController::showNavigationButton(bool show) {
    if (show) {
        bars_->leftItem = cancelButton_;
        bars_->rightItem = doneButton_;
    } else {
        bars_->leftItem.reset();
        bars_->rightItem.reset();
    }
    bars_->changed();
}

// ---- playback (no layout places these items) ----

void PXAudioRecorderViewController::playAction() {
    saveSessionCategory();
    media::AudioSession::shared().setCategory(media::AudioSessionCategory::playback, 0);
    ui::Application::shared().setIdleTimerDisabled(true);
    // The player is made once per play session and kept through pause; if the file cannot be
    // opened it stays null and the duration reads 0.
    if (!audioPlayer_) {
        audioPlayer_ = media::FilePlayer::withContentsOfFile(recordingFilePath_);
        if (audioPlayer_) {
            audioPlayer_->setFinishHandler(weakly(&PXAudioRecorderViewController::audioPlayerDidFinishPlaying));
        }
    }
    if (audioPlayer_) {
        audioPlayer_->prepareToPlay();
        audioPlayer_->play();
    }
    // Only the stop item shows while playing, at the left.
    setToolbarItems({pauseButton_, flexItem_, flexItem_});
    showNavigationButton(false);
    cropOrDeleteButton_->setEnabled(false);
    viewPlayerDuration_->setDuration(audioPlayer_ ? audioPlayer_->duration() : 0);
    viewPlayerDuration_->setCurrentTime(audioPlayer_ ? audioPlayer_->currentTime() : 0);
    bars_->titleView = viewPlayerDuration_;
    bars_->changed();
    viewPlayerDuration_->setAlpha(0);
    // Fades in over 0.2 s after a 0.1 s delay.
    ui::animate(kDurationFadeIn, kDurationFadeInDelay, [this] { viewPlayerDuration_->setAlpha(1); });
    startPlayProgress();
}

void PXAudioRecorderViewController::startPlayProgress() {
    // Any earlier progress link is dropped first, so only one drives the duration view.
    stopPlayProgress();
    playProgressDisplayLink_ = ui::DisplayLink::create(weakly([](PXAudioRecorderViewController& self, ui::DisplayLink&) {
        if (self.audioPlayer_) self.viewPlayerDuration_->setCurrentTime(self.audioPlayer_->currentTime(), true);
    }));
    playProgressDisplayLink_->addToMainRunLoop();
}

void PXAudioRecorderViewController::stopPlayProgress() {
    if (playProgressDisplayLink_) playProgressDisplayLink_->invalidate();
    playProgressDisplayLink_.reset();
}

void PXAudioRecorderViewController::pausePlayingAction() {
    // Paused, the toolbar offers only the stop-playing item; the saved session category is
    // restored meanwhile.
    setToolbarItems({flexItem_, stopPlayButton_, flexItem_});
    if (audioPlayer_) audioPlayer_->pause();
    restoreSessionAndIdleTimer();
}

void PXAudioRecorderViewController::stopPlayingButtonAction() {
    setToolbarItems({flexItem_, startRecordingButton_, flexItem_});
    // Crop or delete is usable again once playback ends.
    cropOrDeleteButton_->setEnabled(true);
    stopPlayProgress();
    ui::animate(
        kDurationFadeOut, [this] { viewPlayerDuration_->setAlpha(0); },
        weakly([](PXAudioRecorderViewController& self, bool) {
            // The title view is removed only if it is still the duration view when the fade ends.
            if (self.bars_->titleView == self.viewPlayerDuration_) {
                self.bars_->titleView.reset();
                self.bars_->changed();
            }
            self.showNavigationButton(true);
        }));
    if (audioPlayer_) {
        // Handler cleared before stopping so this stop does not call back into this method; the
        // next play reopens the file from its start.
        audioPlayer_->setFinishHandler({});
        audioPlayer_->stop();
        audioPlayer_.reset();
    }
    restoreSessionAndIdleTimer();
}

// Playback ending goes through the stop item's action, so a natural end and a tap take one path.
void PXAudioRecorderViewController::audioPlayerDidFinishPlaying(bool) { stopPlayButton_->sendAction(); }

void PXAudioRecorderViewController::didStartScrubbingAtTime(PXPlaybackDurationView&, double) {
    // Scrubbing pauses a playing player and remembers that, so the end of the scrub resumes only
    // what was playing.
    wasPlaying_ = audioPlayer_ && audioPlayer_->isPlaying();
    if (wasPlaying_) audioPlayer_->pause();
}

void PXAudioRecorderViewController::didScrubToTime(PXPlaybackDurationView&, double seconds) {
    if (audioPlayer_) audioPlayer_->setCurrentTime(seconds);
}

void PXAudioRecorderViewController::didEndScrubbingAtTime(PXPlaybackDurationView&, double) {
    if (wasPlaying_ && audioPlayer_) audioPlayer_->play();
}

// ---- trash and crop (no layout places these items) ----

void PXAudioRecorderViewController::deleteAction() {
    // An action sheet with no title or message; only the destructive choice changes anything.
    auto sheet = ui::AlertController::make("", "", ui::AlertStyle::actionSheet);
    sheet->addAction(ui::AlertAction::make(localized("Delete Recording"), ui::AlertActionStyle::destructive,
                                           weakly([](PXAudioRecorderViewController& self, ui::AlertAction&) {
                                               self.deleteRecordingFile();
                                               self.playButton_->setEnabled(false);
                                               self.cropOrDeleteButton_->setEnabled(false);
                                               self.doneButton_->setEnabled(false);
                                               // The title goes back from the elapsed time to the
                                               // screen title.
                                               self.bars_->title = self.navigationTitle_;
                                               self.bars_->changed();
                                           })));
    sheet->addAction(ui::AlertAction::make(localized("Cancel"), ui::AlertActionStyle::cancel));
    present(sheet, true);
}

void PXAudioRecorderViewController::cropAction() {
    // The cropper works on the current take and inherits this screen's bar style and both tints.
    auto cropper = PXAudioCropperViewController::withFilePath(recordingFilePath_);
    cropper->setDelegate(weakSelf(this));
    cropper->setBarStyle(barStyle());
    cropper->setNormalTintColor(normalTintColor());
    cropper->setHighlightedTintColor(highlightedTintColor());
    if (blurrEnabled()) {
        presentBlurredAudioCropperViewControllerAnimated(*this, cropper);
    } else {
        presentAudioCropperViewControllerAnimated(*this, cropper);
    }
    // The meter link stays off while the cropper is up; both cropper callbacks restart it.
    stopUpdatingMeter();
}

void PXAudioRecorderViewController::didFinishWithAudioAtPath(PXAudioCropperViewController&, const std::string& path) {
    // The cropped file's path replaces the take's path; the previous file is not removed here.
    recordingFilePath_ = path;
    const auto info = media::AudioFile::info(path);
    // The title shows the new duration, or zero when the file's information cannot be read.
    bars_->title = PXTimeIntervalFormatter::timeStringForTimeInterval(info ? info->durationSeconds : 0);
    bars_->changed();
    dismiss(true);
    startUpdatingMeter();
}

void PXAudioRecorderViewController::audioCropperControllerDidCancel(PXAudioCropperViewController&) {
    // Cancelling keeps the current take and path unchanged.
    dismiss(true);
    startUpdatingMeter();
}

// ---- presentation ----

void PXAudioRecorderViewController::configure(std::weak_ptr<PXAudioRecorderViewControllerDelegate> recorderDelegate,
                                              const AudioRecorderOptions& options) {
    // Must come before the view loads: the title and allowCropping_ are read in viewDidLoad and
    // createBarItems.
    delegate_ = std::move(recorderDelegate);
    setTitle(options.title);
    maximumRecordDuration_ = options.maximumRecordDuration;
    allowCropping_ = options.allowCropping;
    setNormalTintColor(options.normalTintColor);
    setHighlightedTintColor(options.highlightedTintColor);
    setBarStyle(options.barStyle);
}

void PXAudioRecorderViewController::presentBlurredFrom(ui::ViewController& presenter) {
    presentBlurredAudioRecorderViewControllerAnimated(
        presenter, std::static_pointer_cast<PXAudioRecorderViewController>(shared_from_this()));
}

void presentBlurredAudioRecorderViewControllerAnimated(ui::ViewController& presenter,
                                                       const std::shared_ptr<PXAudioRecorderViewController>& recorder) {
    // Both presenters go through presentSheet; the flag chooses the blurred background.
    RecorderSheetViewController::presentSheet(presenter, recorder, true);
}

void presentAudioRecorderViewControllerAnimated(ui::ViewController& presenter,
                                                const std::shared_ptr<PXAudioRecorderViewController>& recorder) {
    RecorderSheetViewController::presentSheet(presenter, recorder, false);
}
