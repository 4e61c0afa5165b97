/*
 * Lets a person choose a stretch of an audio file with two handles over its waveform, play it, and
 * cut the file down to that stretch. A handle's x position maps to a time through the waveform's
 * width and the player's duration, and times map to waveform samples through totalSamples; the
 * waveform's crop and progress marks come from those times. Playing swaps play for pause, drives
 * the progress mark from a display link and stops at the end handle; stopping resets the bar items
 * and moves back to the begin handle. Cropping writes the selection to a new temporary file on a
 * serial queue, then reloads the player and waveform from it and spreads the handles over the
 * whole new file. Done hands the current path to the delegate, and Cancel asks first when a
 * cropped file would be dropped.
 */
#include "recordings/recorder/PXAudioCropperViewController.h"

#include <algorithm>
#include <cmath>

#include "core/QZLocalizationSystem.h"
#include "platform/base/Crypto.h"
#include "platform/base/Paths.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/media/AudioFile.h"
#include "platform/media/FilePlayer.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/VisualEffectView.h"
#include "recordings/recorder/PXAudioRecorderViewController.h"
#include "recordings/recorder/PXCropSelectionView.h"
#include "recordings/recorder/RecorderLayout.h"

namespace {

// The extension goes on the end of the temporary output path, and the format tells the writer how
// to encode it.
struct OutputFormat {
    const char* extension;
    media::AudioFileFormat format;
};

// A value of 0 is treated as AAC. Any other unlisted value gives nullopt, which makes cropAction
// do nothing and gives newOutputPath no extension.
std::optional<OutputFormat> outputFormatFor(uint32_t audioFormat_) {
    switch (audioFormat_) {
        case 0:
        case PXAudioFormat::kMPEG4AAC: return OutputFormat{".m4a", media::AudioFileFormat::m4aAac};
        case PXAudioFormat::kLinearPCM: return OutputFormat{".wav", media::AudioFileFormat::wavPcm};
        case PXAudioFormat::kAppleLossless: return OutputFormat{".caf", media::AudioFileFormat::cafAppleLossless};
        default: return std::nullopt;
    }
}

// Samples [begin × T, end × T) of the file, T its rate, written as a new file.
bool exportRange(const std::string& source, const std::string& output, media::AudioFileFormat format, double begin,
                 double end) {
    auto pcm = media::AudioFile::read(source);
    if (!pcm) return false;
    const double rate = pcm->sampleRate;
    // Times become frame indices by truncation and are clamped to the file. At 44100 Hz, begin 1.5
    // and end 2.0 give frames 66150 to 88200. An end before begin collapses to an empty range, and
    // the export reports failure.
    const auto first = std::clamp<int64_t>(int64_t(begin * rate), 0, pcm->frameCount());
    const auto last = std::clamp<int64_t>(int64_t(end * rate), first, pcm->frameCount());
    if (last <= first) return false;
    const auto channels = size_t(pcm->channels);
    media::PcmSamples cut{.sampleRate = rate, .channels = pcm->channels, .samples = {}};
    // Samples are interleaved, so frame f starts at index f × channels. The cut keeps the source's
    // rate and channel count.
    cut.samples.assign(pcm->samples.begin() + long(size_t(first) * channels),
                       pcm->samples.begin() + long(size_t(last) * channels));
    return media::AudioFile::write(output, format, cut);
}

}  // namespace

std::shared_ptr<PXAudioCropperViewController> PXAudioCropperViewController::withFilePath(const std::string& path) {
    return std::make_shared<PXAudioCropperViewController>(path);
}

// Both paths start out equal. They differ only after a crop succeeds, and that difference is what
// enables Done in stopPlayingButtonAction and makes cancelAction ask before closing.
PXAudioCropperViewController::PXAudioCropperViewController(std::string path)
    : originalAudioFilePath_(path), currentAudioFilePath_(std::move(path)) {}

PXAudioCropperViewController::~PXAudioCropperViewController() {
    // Stops any display link that playAction left running.
    if (playProgressDisplayLink_) playProgressDisplayLink_->invalidate();
}

// Reads 0 when there is no player, which the time and sample mappings below treat as an empty
// file.
double PXAudioCropperViewController::playerDuration() const { return audioPlayer_ ? audioPlayer_->duration() : 0; }

// ---- colours and bar style ----

void PXAudioCropperViewController::retintNormalItems() {
    // Items not yet built are skipped, so retinting works before and after createBarItems.
    for (const auto& item : {stopPlayButton_, playButton_, pauseButton_, cropButton_}) {
        if (item) item->setTintColor(effectiveNormalTint());
    }
    if (waveformView_) waveformView_->setWavesColor(effectiveNormalTint());
}

void PXAudioCropperViewController::retintHighlightedItems() {
    if (waveformView_) waveformView_->setProgressColor(effectiveHighlightedTint());
}

void PXAudioCropperViewController::restyle(bool dark) {
    for (const auto& indicator : {waveLoadingIndicatorView_, cropActivityIndicatorView_}) {
        if (indicator) indicator->setColor(dark ? ui::Color::white() : ui::Color::lightGray());
    }
}

// ---- building ----

void PXAudioCropperViewController::viewDidLoad() {
    // An empty title falls back to the localized "Edit".
    bars_->title = title().empty() ? localized("Edit") : title();
    const double width = visualEffectView_->bounds().size.width;
    middleContainerView_ = std::make_shared<ui::View>(ui::Rect{0, 0, width, kContainerHeight});
    // The container starts invisible; waveformViewDidRender fades it in once the waveform has
    // drawn.
    middleContainerView_->setAlpha(0);
    waveLoadingIndicatorView_ = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::large);
    waveLoadingIndicatorView_->setColor(ui::Color::white());
    cropActivityIndicatorView_ = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::medium);
    cropActivityIndicatorView_->setColor(ui::Color::white());
    visualEffectView_->contentView()->addSubview(middleContainerView_);
    visualEffectView_->contentView()->addSubview(waveLoadingIndicatorView_);

    waveformView_ = PX_TGWaveformView::create(ui::Rect{0, 0, width, kWaveformHeight});
    waveformView_->setUserInteractionEnabled(false);
    waveformView_->setDelegate(weakSelf(this));
    waveformView_->setWavesColor(effectiveNormalTint());
    waveformView_->setProgressColor(effectiveHighlightedTint());
    waveformView_->setCropColor(ui::Color::yellow());
    middleContainerView_->addSubview(waveformView_);
    // The container and waveform get their real frames before the file is handed to the waveform.
    layoutMiddleContainer();
    waveformView_->setAudioURL(currentAudioFilePath_);

    // The player must exist before the handles below are set, because the end handle's starting
    // time is the player's duration.
    openPlayer(currentAudioFilePath_);
    createBarItems();
    bars_->leftItem = cancelButton_;
    bars_->rightItem = doneButton_;
    bars_->toolbarHidden = false;
    setToolbarItems({stopPlayButton_, flexItem_, playButton_, flexItem_, cropButton_});

    const ui::Rect wave = waveformView_->frame();
    // Each handle overhangs the waveform by kHandleOverhang above and below. They are centred on
    // its left and right edges, in container coordinates.
    const double handleHeight = wave.size.height + 2 * kHandleOverhang;
    const auto handleFrame = [&](double centreX) {
        return ui::Rect{centreX - kHandleWidth / 2, wave.midY() - handleHeight / 2, kHandleWidth, handleHeight};
    };
    leftCropView_ = std::make_shared<PXCropSelectionBeginView>(handleFrame(wave.minX()));
    rightCropView_ = std::make_shared<PXCropSelectionEndView>(handleFrame(wave.maxX()));
    for (const auto& handle : {leftCropView_, rightCropView_}) {
        handle->setAutoresizingMask(ui::Autoresizing::flexibleLeftMargin | ui::Autoresizing::flexibleRightMargin);
        middleContainerView_->addSubview(handle);
    }
    leftCropView_->setCropTime(0);
    rightCropView_->setCropTime(playerDuration());
    // The crop marks start from the handles' times, which cover the whole file.
    waveformView_->setCropStartSamples(samplesForTime(leftCropView_->cropTime()));
    waveformView_->setCropEndSamples(samplesForTime(rightCropView_->cropTime()));

    cropPanGesture_ = std::make_shared<ui::PanGestureRecognizer>(
        weakly([](PXAudioCropperViewController& self, ui::GestureRecognizer& recognizer) {
            self.cropPanRecognizer(static_cast<ui::PanGestureRecognizer&>(recognizer));
        }));
    cropTapGesture_ = std::make_shared<ui::TapGestureRecognizer>(
        weakly([](PXAudioCropperViewController& self, ui::GestureRecognizer& recognizer) {
            self.cropTapRecognizer(static_cast<ui::TapGestureRecognizer&>(recognizer));
        }));
    // A drag is never also taken for a tap.
    cropTapGesture_->requireToFail(cropPanGesture_);
    middleContainerView_->addGestureRecognizer(cropPanGesture_);
    middleContainerView_->addGestureRecognizer(cropTapGesture_);
    addBarsView();
}

void PXAudioCropperViewController::layoutMiddleContainer() {
    const ui::Rect content = visualEffectView_->bounds();
    // The container spans the content minus a margin on each side, never narrower than zero, and
    // is centred vertically. The waveform sits inside it, inset on both sides.
    const double width = std::max(0.0, content.size.width - 2 * kStandardMargin);
    middleContainerView_->setFrame(
        {kStandardMargin, (content.size.height - kContainerHeight) / 2, width, kContainerHeight});
    waveformView_->setFrame({kWaveformInset, kWaveformTop, std::max(0.0, width - 2 * kWaveformInset), kWaveformHeight});
    const ui::Rect container = middleContainerView_->frame();
    // The container and the spinner share the effect view's content view, so the container's frame
    // centre is the right place for the spinner.
    waveLoadingIndicatorView_->sizeToFit();
    waveLoadingIndicatorView_->setCenter({container.midX(), container.midY()});
}

void PXAudioCropperViewController::openPlayer(const std::string& path) {
    // This replaces any earlier player. On failure audioPlayer_ stays null, every use below checks
    // it, and playerDuration then reads 0.
    audioPlayer_ = media::FilePlayer::withContentsOfFile(path);
    if (!audioPlayer_) return;
    audioPlayer_->setFinishHandler(weakly(&PXAudioCropperViewController::audioPlayerDidFinishPlaying));
}

void PXAudioCropperViewController::createBarItems() {
    cancelButton_ = BarButtonItem::system(PXSystemItem::cancel, weakly(&PXAudioCropperViewController::cancelAction));
    doneButton_ = BarButtonItem::system(PXSystemItem::done, weakly(&PXAudioCropperViewController::doneAction));
    // Done starts off until a crop changes the file, stop until playback starts, and crop until
    // the selection is narrower than the whole file.
    doneButton_->setEnabled(false);
    flexItem_ = BarButtonItem::flexibleSpace();
    stopPlayButton_ =
        BarButtonItem::imaged("stop_playing", weakly(&PXAudioCropperViewController::stopPlayingButtonAction));
    stopPlayButton_->setEnabled(false);
    playButton_ = BarButtonItem::system(PXSystemItem::play, weakly(&PXAudioCropperViewController::playAction));
    pauseButton_ = BarButtonItem::system(PXSystemItem::pause, weakly(&PXAudioCropperViewController::pauseAction));
    cropButton_ = BarButtonItem::imaged("scissor", weakly(&PXAudioCropperViewController::cropAction));
    cropButton_->setEnabled(false);
    // This item shows the spinner in the crop button's place while an export runs.
    cropActivityBarButton_ = BarButtonItem::custom(cropActivityIndicatorView_);
    for (const auto& item : {stopPlayButton_, playButton_, pauseButton_, cropButton_}) {
        item->setTintColor(effectiveNormalTint());
    }
}

void PXAudioCropperViewController::viewWillAppear(bool animated) {
    noteIdleTimer();
    appearFirstTime();
}

// ---- mapping between handles, times and samples ----

double PXAudioCropperViewController::timeOfHandle(const PXCropSelectionView& handle) const {
    // The handle's centre, in waveform coordinates, is taken as a fraction of the waveform's width
    // and scaled by the duration. A centre at x 150 on a 300-wide waveform of a 10 s file gives 5
    // s; a zero width gives 0.
    const double width = waveformView_->bounds().size.width;
    if (width <= 0) return 0;
    const ui::Point centre = middleContainerView_->convertPoint(handle.center(), waveformView_.get());
    return centre.x / width * playerDuration();
}

int64_t PXAudioCropperViewController::samplesForTime(double seconds) const {
    const double duration = playerDuration();
    if (duration <= 0) return 0;
    // The time's share of the duration, multiplied by the waveform's sample count and truncated.
    // For example, 5 s of a 10 s file with 441000 samples gives 220500.
    return int64_t(seconds / duration * double(waveformView_->totalSamples()));
}

void PXAudioCropperViewController::movePlaybackTo(double seconds) {
    if (audioPlayer_) audioPlayer_->setCurrentTime(seconds);
    // The progress mark uses the time the player reports after the seek, not the time that was
    // asked for.
    const double current = audioPlayer_ ? audioPlayer_->currentTime() : 0;
    waveformView_->setProgressSamples(samplesForTime(current));
}

void PXAudioCropperViewController::applyHandleTime(PXCropSelectionView& handle) {
    handle.setCropTime(timeOfHandle(handle));
    // Only the begin handle moves playback, so the next play starts from the selection's start.
    if (&handle == leftCropView_.get()) {
        waveformView_->setCropStartSamples(samplesForTime(handle.cropTime()));
        movePlaybackTo(handle.cropTime());
    } else {
        waveformView_->setCropEndSamples(samplesForTime(handle.cropTime()));
    }
}

bool PXAudioCropperViewController::selectionIsWholeFile() const {
    // Compares exactly against 0 and the duration, the values the handles are given at load and
    // after a crop, so the crop button stays off until a handle's time differs from them.
    return leftCropView_->cropTime() == 0 && rightCropView_->cropTime() == playerDuration();
}

void PXAudioCropperViewController::updateCropButton() { cropButton_->setEnabled(!selectionIsWholeFile()); }

// Ties go to the begin handle.
std::shared_ptr<PXCropSelectionView> PXAudioCropperViewController::handleNearest(double x) const {
    // Distances are measured to the handles' centres, in container coordinates.
    const double toBegin = std::fabs(x - leftCropView_->center().x);
    const double toEnd = std::fabs(x - rightCropView_->center().x);
    return toBegin > toEnd ? rightCropView_ : leftCropView_;
}

// The end handle stays left of the waveform's right edge but never left of the begin handle's
// right side. The begin handle stays right of the left edge but never right of the end handle's
// left side. So the handles can meet but cannot cross.
double PXAudioCropperViewController::clampedX(const PXCropSelectionView& handle, double x) const {
    const ui::Rect wave = waveformView_->frame();
    if (&handle == rightCropView_.get()) {
        return std::max(std::min(wave.maxX(), x), leftCropView_->frame().maxX());
    }
    return std::min(std::max(wave.minX(), x), rightCropView_->frame().minX());
}

void PXAudioCropperViewController::moveHandle(PXCropSelectionView& handle, double x, double y, bool animated) {
    const ui::Point target{clampedX(handle, x), y};
    if (animated) {
        ui::animate(kHandleAnimation, [&] { handle.setCenter(target); });
    } else {
        handle.setCenter(target);
    }
    // The time is read back from the handle's new centre, which also updates its crop mark and,
    // for the begin handle, the playback position.
    applyHandleTime(handle);
}

// ---- taps and drags ----

void PXAudioCropperViewController::runStopAction() { stopPlayButton_->sendAction(); }

void PXAudioCropperViewController::cropTapRecognizer(ui::TapGestureRecognizer& recognizer) {
    if (recognizer.state() != ui::GestureState::ended) return;
    runStopAction();
    // The nearest handle jumps to the tap with an animation and keeps its height.
    const double x = recognizer.locationIn(middleContainerView_.get()).x;
    auto handle = handleNearest(x);
    moveHandle(*handle, x, handle->center().y, true);
    updateCropButton();
}

void PXAudioCropperViewController::cropPanRecognizer(ui::PanGestureRecognizer& recognizer) {
    const auto state = recognizer.state();
    const double x = recognizer.locationIn(middleContainerView_.get()).x;
    // When a drag starts, playback stops, the nearest handle is picked for the whole drag, and its
    // y is remembered so the drag moves it only sideways.
    if (state == ui::GestureState::began) {
        runStopAction();
        const auto handle = handleNearest(x);
        gestureState_ = handle == leftCropView_ ? begin : end;
        dragCentreY_ = handle->center().y;
    }
    if ((state == ui::GestureState::began || state == ui::GestureState::changed) && gestureState_ != none) {
        auto& handle = gestureState_ == begin ? *leftCropView_ : *rightCropView_;
        // Only the first move of a drag is animated: the handle glides to the finger once, then
        // follows it directly.
        moveHandle(handle, x, dragCentreY_, state == ui::GestureState::began);
    }
    // Every way a drag can end clears the chosen handle and rechecks whether cropping is possible.
    if (state == ui::GestureState::ended || state == ui::GestureState::failed ||
        state == ui::GestureState::cancelled) {
        dragCentreY_ = 0;
        updateCropButton();
        gestureState_ = none;
    }
}

// ---- playback ----

void PXAudioCropperViewController::playAction() {
    // The current session category is saved so that pause and stop can restore it. The session
    // then switches to playback, and the screen is kept awake while the audio plays.
    saveSessionCategory();
    media::AudioSession::shared().setCategory(media::AudioSessionCategory::playback, 0);
    ui::Application::shared().setIdleTimerDisabled(true);
    if (audioPlayer_) {
        audioPlayer_->prepareToPlay();
        audioPlayer_->play();
    }
    // While playing, pause takes the place of play, and crop, Cancel and Done are turned off; only
    // stop stays usable.
    setToolbarItems({stopPlayButton_, flexItem_, pauseButton_, flexItem_, cropButton_});
    stopPlayButton_->setEnabled(true);
    cropButton_->setEnabled(false);
    cancelButton_->setEnabled(false);
    doneButton_->setEnabled(false);
    // Any earlier link is invalidated before a new one is made, so that each play has a single
    // link driving the progress mark.
    if (playProgressDisplayLink_) playProgressDisplayLink_->invalidate();
    playProgressDisplayLink_ = ui::DisplayLink::create(weakly(&PXAudioCropperViewController::updatePlayProgress));
    playProgressDisplayLink_->addToMainRunLoop();
}

void PXAudioCropperViewController::updatePlayProgress() {
    const double current = audioPlayer_ ? audioPlayer_->currentTime() : 0;
    waveformView_->setProgressSamples(samplesForTime(current));
    // Playback stops on reaching the end handle's time; the player's finish handler covers the
    // file's own end.
    if (current >= rightCropView_->cropTime()) runStopAction();
}

void PXAudioCropperViewController::pauseAction() {
    // Pause leaves the display link running and the items still disabled; only stop puts them
    // back.
    restoreSessionAndIdleTimer();
    if (audioPlayer_) audioPlayer_->pause();
    setToolbarItems({stopPlayButton_, flexItem_, playButton_, flexItem_, cropButton_});
}

void PXAudioCropperViewController::stopPlayingButtonAction() {
    setToolbarItems({stopPlayButton_, flexItem_, playButton_, flexItem_, cropButton_});
    stopPlayButton_->setEnabled(false);
    cancelButton_->setEnabled(true);
    // Done is enabled only once a crop has produced a different file.
    doneButton_->setEnabled(currentAudioFilePath_ != originalAudioFilePath_);
    updateCropButton();
    if (playProgressDisplayLink_) playProgressDisplayLink_->invalidate();
    playProgressDisplayLink_.reset();
    if (audioPlayer_) audioPlayer_->stop();
    // Playback moves back to the begin handle, so the next play starts at the selection.
    movePlaybackTo(leftCropView_->cropTime());
    restoreSessionAndIdleTimer();
}

void PXAudioCropperViewController::audioPlayerDidFinishPlaying(bool) { runStopAction(); }

// ---- cropping ----

std::string PXAudioCropperViewController::newOutputPath() const {
    const auto format = outputFormatFor(audioFormat_);
    // Each call gives a fresh name in the temporary directory, so a crop never writes over the
    // file it is reading.
    return base::Paths::temporary() + "/" + base::crypto::uuidString() + (format ? format->extension : "");
}

void PXAudioCropperViewController::cropAction() {
    const auto format = outputFormatFor(audioFormat_);
    // Unknown formats are outside the interface; nothing starts.
    if (!format) return;
    // During the export the spinner replaces the crop button, the other bar items are turned off,
    // and the effect view takes no touches.
    cropActivityIndicatorView_->startAnimating();
    setToolbarItems({stopPlayButton_, flexItem_, playButton_, flexItem_, cropActivityBarButton_});
    for (const auto& item : {stopPlayButton_, playButton_, cancelButton_, doneButton_}) item->setEnabled(false);
    visualEffectView_->setUserInteractionEnabled(false);
    if (!exportQueue_) exportQueue_ = base::SerialQueue::create("PXAudioCropper.export");
    // The worker gets copies of the path and times taken now, so moving the handles later does not
    // change what is exported.
    const std::string source = currentAudioFilePath_;
    const std::string output = newOutputPath();
    const double begin = leftCropView_->cropTime();
    const double end = rightCropView_->cropTime();
    // The export holds the screen until it has reported.
    auto self = std::static_pointer_cast<PXAudioCropperViewController>(shared_from_this());
    // The worker hands its hold over to the main queue, so the screen is never released off it.
    exportQueue_->async([self = std::move(self), source, output, begin, end, fileFormat = format->format]() mutable {
        const bool written = exportRange(source, output, fileFormat, begin, end);
        base::RunLoop::main().post([self = std::move(self), written, output] {
            self->exportFinished(written ? std::optional<std::string>(output) : std::nullopt);
        });
    });
}

// On success the screen moves to the new file: the waveform and player reload from it, and the
// handles slide back to the waveform's edges with times 0 and the new duration. On failure the old
// file stays and only the controls are restored.
void PXAudioCropperViewController::exportFinished(const std::optional<std::string>& output) {
    if (output) {
        currentAudioFilePath_ = *output;
        waveformView_->setAudioURL(currentAudioFilePath_);
        // The old player is stopped before openPlayer replaces it.
        if (audioPlayer_) audioPlayer_->stop();
        openPlayer(currentAudioFilePath_);
        const ui::Rect wave = waveformView_->frame();
        ui::animate(kHandleAnimation, [&] {
            leftCropView_->setCenter({wave.minX(), wave.midY()});
            rightCropView_->setCenter({wave.maxX(), wave.midY()});
        });
        leftCropView_->setCropTime(0);
        rightCropView_->setCropTime(playerDuration());
    }
    cropActivityIndicatorView_->stopAnimating();
    setToolbarItems({stopPlayButton_, flexItem_, playButton_, flexItem_, cropButton_});
    for (const auto& item : {stopPlayButton_, playButton_, cancelButton_, doneButton_}) item->setEnabled(true);
    // Crop stays off until a handle moves again.
    cropButton_->setEnabled(false);
    visualEffectView_->setUserInteractionEnabled(true);
}

// ---- rendering feedback ----

void PXAudioCropperViewController::waveformViewWillRender(PX_TGWaveformView&) {
    // The fade-out and spinner are posted to the main run loop instead of running inside the
    // callback.
    base::RunLoop::main().post(weakly([](PXAudioCropperViewController& self) {
        ui::animate(kRenderFade, [&] { self.middleContainerView_->setAlpha(0); });
        self.waveLoadingIndicatorView_->startAnimating();
    }));
}

void PXAudioCropperViewController::waveformViewDidRender(PX_TGWaveformView&) {
    // Once the waveform has drawn, the container fades back in and the spinner stops.
    ui::animate(kRenderFade, [this] { middleContainerView_->setAlpha(1); });
    waveLoadingIndicatorView_->stopAnimating();
}

void PXAudioCropperViewController::waveformViewFailedToRender(PX_TGWaveformView&) {
    // The spinner stops inside the fade. Then an alert offers Retry, which loads the same file
    // into the waveform again, or Cancel, which closes the screen through the cancel delegate.
    ui::animate(
        kRenderFade, [this] { waveLoadingIndicatorView_->stopAnimating(); },
        weakly([](PXAudioCropperViewController& self) {
            auto alert = ui::AlertController::make(
                localized("Failed?"), localized("An error occured and rendering failed. Would you like to retry?"));
            alert->addAction(ui::AlertAction::make(
                localized("Retry"), ui::AlertActionStyle::standard, self.weakly([](PXAudioCropperViewController& screen) {
                    screen.waveformView_->setAudioURL(screen.waveformView_->audioURL());
                })));
            alert->addAction(ui::AlertAction::make(localized("Cancel"), ui::AlertActionStyle::cancel,
                                                   self.weakly(&PXAudioCropperViewController::notifyCancelDelegate)));
            self.present(alert, true);
        }));
}

// ---- rotation ----

void PXAudioCropperViewController::viewWillTransitionToSize(ui::Size size) {
    // Nothing happens before the view is loaded. After that, the layout follows the new size, and
    // the handles are placed at their stored times across the new waveform width. Their times are
    // then read back from where they landed, and playback and the crop marks follow.
    ui::ViewController::viewWillTransitionToSize(size);
    if (!isViewLoaded()) return;
    visualEffectView_->setFrame({0, 0, size.width, size.height});
    layoutMiddleContainer();
    placeHandlesAtTimes();
    for (const auto& handle : {leftCropView_, rightCropView_}) handle->setCropTime(timeOfHandle(*handle));
    movePlaybackTo(leftCropView_->cropTime());
    waveformView_->setCropStartSamples(samplesForTime(leftCropView_->cropTime()));
    waveformView_->setCropEndSamples(samplesForTime(rightCropView_->cropTime()));
}

void PXAudioCropperViewController::placeHandlesAtTimes() {
    const ui::Rect wave = waveformView_->frame();
    const double duration = playerDuration();
    for (const auto& handle : {leftCropView_, rightCropView_}) {
        // A handle at 5 s of a 10 s file, on a waveform starting at x 20 and 300 wide, is centred
        // at 170. With zero duration both handles go to the left edge.
        const double fraction = duration > 0 ? handle->cropTime() / duration : 0;
        handle->setCenter({wave.minX() + fraction * wave.size.width, handle->center().y});
    }
}

// ---- closing ----

void PXAudioCropperViewController::cancelAction() {
    // An unchanged file closes at once. A cropped file asks first: Discard closes through the
    // cancel delegate, and the alert's Cancel does nothing.
    if (currentAudioFilePath_ == originalAudioFilePath_) {
        notifyCancelDelegate();
        return;
    }
    auto alert = ui::AlertController::make(
        localized("Discard changes?"),
        localized("You have some unsaved changes. Audio will not be saved. Are you sure you want to discard?"));
    alert->addAction(ui::AlertAction::make(localized("Cancel"), ui::AlertActionStyle::standard));
    alert->addAction(ui::AlertAction::make(localized("Discard"), ui::AlertActionStyle::destructive,
                                           weakly(&PXAudioCropperViewController::notifyCancelDelegate)));
    present(alert, true);
}

void PXAudioCropperViewController::doneAction() { notifySuccessDelegate(); }

void PXAudioCropperViewController::notifySuccessDelegate() {
    closeHandingOverTo([](PXAudioCropperViewController& self) {
        auto target = self.delegate_.lock();
        // The hand-over reports whether a delegate was there to receive the path.
        if (target) target->didFinishWithAudioAtPath(self, self.currentAudioFilePath_);
        return target != nullptr;
    });
}

void PXAudioCropperViewController::notifyCancelDelegate() {
    closeHandingOverTo([](PXAudioCropperViewController& self) {
        auto target = self.delegate_.lock();
        // Cancel is reported only to a delegate that says it implements it; otherwise the
        // hand-over reports false.
        if (!target || !target->implementsCropperDidCancel()) return false;
        target->audioCropperControllerDidCancel(self);
        return true;
    });
}

void PXAudioCropperViewController::closeHandingOverTo(std::function<bool(PXAudioCropperViewController&)> handOver) {
    // The hand-over keeps a strong reference to the screen, so it stays alive until the delegate
    // has been told. The first closure clears the blur and hides the container.
    auto self = std::static_pointer_cast<PXAudioCropperViewController>(shared_from_this());
    closeHandingOver(
        [&] {
            visualEffectView_->setEffect(std::nullopt);
            middleContainerView_->setAlpha(0);
        },
        [self, handOver = std::move(handOver)] { return handOver(*self); });
}

// ---- presentation ----

void presentAudioCropperViewControllerAnimated(ui::ViewController& presenter,
                                               const std::shared_ptr<PXAudioCropperViewController>& cropper) {
    // The plain and blurred presenters differ only in the flag passed to presentSheet.
    RecorderSheetViewController::presentSheet(presenter, cropper, false);
}

void presentBlurredAudioCropperViewControllerAnimated(ui::ViewController& presenter,
                                                      const std::shared_ptr<PXAudioCropperViewController>& cropper) {
    RecorderSheetViewController::presentSheet(presenter, cropper, true);
}
