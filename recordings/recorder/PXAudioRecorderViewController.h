#pragma once
// The voice-message recorder, a screen built in code: a live waveform of the microphone, a hint
// text and a record item; while it records the title counts the elapsed time and the toolbar holds
// "Send", which stops the take and hands the file's path to the delegate. Cancel closes it without
// a message. The file is one path in the temporary folder per screen (".m4a" for AAC, ".caf" for
// Apple Lossless); every take overwrites it, and a delivered file belongs to the delegate. A
// refused microphone shows a notice with "Go to Settings" and disables recording; the check runs
// again whenever the application becomes active. Done, on the right of the navigation bar, sends
// a take that stopped at the time limit. Playback, trash, crop, continue and stop items exist with
// their actions, but no layout places them.
//
// Shown as the root of its own navigation stack (see the present functions below), whose bars it
// keeps in bars() and draws over its content with barsView(). Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "core/AudioRecorderScreen.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Color.h"
#include "platform/ui/ViewController.h"
#include "recordings/recorder/PXAudioCropperViewController.h"
#include "recordings/recorder/PXBarButtonItem.h"
#include "recordings/recorder/PXBarsView.h"
#include "recordings/recorder/PXMessageDisplayView.h"
#include "recordings/recorder/PXPlaybackDurationView.h"

namespace media {
class FilePlayer;
class SoundFileRecorder;
}  // namespace media
namespace ui {
class DisplayLink;
class Label;
class VisualEffectView;
enum class BlurStyle;
}  // namespace ui
class PXLivePlotView;
class PXMicrophoneInput;

// Four-character format codes of the recorder's file formats.
namespace PXAudioFormat {
inline constexpr uint32_t kMPEG4AAC = 0x61616320;      // 'aac '
inline constexpr uint32_t kAppleLossless = 0x616c6163;  // 'alac'
inline constexpr uint32_t kLinearPCM = 0x6c70636d;      // 'lpcm'
}  // namespace PXAudioFormat

class PXAudioRecorderViewController : public ui::ViewController,
                                      public AudioRecorderScreen,
                                      public PXMessageDisplayViewDelegate,
                                      public PXPlaybackDurationViewDelegate,
                                      public PXAudioCropperViewControllerDelegate {
public:
    static constexpr double kBlurAnimation = 0.3;

    PXAudioRecorderViewController();
    ~PXAudioRecorderViewController() override;

    // ---- configuration, set before presenting ----
    void setDelegate(std::weak_ptr<PXAudioRecorderViewControllerDelegate> value) { delegate_ = std::move(value); }
    double maximumRecordDuration() const { return maximumRecordDuration_; }
    void setMaximumRecordDuration(double value) { maximumRecordDuration_ = value; }
    bool allowCropping() const { return allowCropping_; }
    void setAllowCropping(bool value) { allowCropping_ = value; }
    void setAudioFormat(uint32_t value) { audioFormat_ = value; }
    // The encoder's quality (0 lowest to 127 highest); kAudioQualityLeftOut leaves it out.
    static constexpr uint32_t kAudioQualityLeftOut = 0xFFFFFFFF;
    void setAudioQuality(uint32_t value) { audioQuality_ = value; }
    bool blurrEnabled() const { return blurrEnabled_; }
    void setBlurrEnabled(bool value) { blurrEnabled_ = value; }

    PXBarStyle barStyle() const { return barStyle_; }
    void setBarStyle(PXBarStyle style);
    const std::optional<ui::Color>& normalTintColor() const { return normalTint_; }
    void setNormalTintColor(std::optional<ui::Color> color);
    const std::optional<ui::Color>& highlightedTintColor() const { return highlightedTint_; }
    void setHighlightedTintColor(std::optional<ui::Color> color);
    // The tints in use: the set colour, else the bar style's default.
    ui::Color effectiveNormalTint() const;
    ui::Color effectiveHighlightedTint() const;
    // The opener's choice of the above, and its see-through presentation.
    void configure(std::weak_ptr<PXAudioRecorderViewControllerDelegate> delegate,
                   const AudioRecorderOptions& options) override;
    void presentBlurredFrom(ui::ViewController& presenter) override;

    // ---- state ----
    const std::string& recordingFilePath() const { return recordingFilePath_; }
    bool isRecordingPaused() const { return isRecordingPaused_; }
    const std::string& navigationTitle() const { return navigationTitle_; }
    PXBars& bars() { return *bars_; }
    const std::shared_ptr<PXBarsView>& barsView() const { return barsView_; }
    // The root's blur: none, or the style it fades to.
    std::optional<ui::BlurStyle> rootEffect() const;
    const std::shared_ptr<ui::VisualEffectView>& visualEffectView() const { return visualEffectView_; }
    const std::shared_ptr<PXMessageDisplayView>& viewMicrophoneDenied() const { return viewMicrophoneDenied_; }
    const std::shared_ptr<PXPlaybackDurationView>& viewPlayerDuration() const { return viewPlayerDuration_; }
    const std::shared_ptr<PXLivePlotView>& audioPlot() const { return audioPlot_; }
    const std::shared_ptr<ui::Label>& hintLabel() const { return hintLabel_; }
    const std::shared_ptr<media::SoundFileRecorder>& audioRecorder() const { return audioRecorder_; }
    const std::shared_ptr<media::FilePlayer>& audioPlayer() const { return audioPlayer_; }

    // ---- bar items ----
    const std::shared_ptr<PXBarButtonItem>& cancelButton() const { return cancelButton_; }
    const std::shared_ptr<PXBarButtonItem>& doneButton() const { return doneButton_; }
    const std::shared_ptr<PXBarButtonItem>& startRecordingButton() const { return startRecordingButton_; }
    const std::shared_ptr<PXBarButtonItem>& pauseRecordingButton() const { return pauseRecordingButton_; }
    const std::shared_ptr<PXBarButtonItem>& cancelRecordingButton() const { return cancelRecordingButton_; }
    const std::shared_ptr<PXBarButtonItem>& stopRecordingButton() const { return stopRecordingButton_; }
    const std::shared_ptr<PXBarButtonItem>& playButton() const { return playButton_; }
    const std::shared_ptr<PXBarButtonItem>& pauseButton() const { return pauseButton_; }
    const std::shared_ptr<PXBarButtonItem>& stopPlayButton() const { return stopPlayButton_; }
    const std::shared_ptr<PXBarButtonItem>& cropOrDeleteButton() const { return cropOrDeleteButton_; }
    const std::shared_ptr<PXBarButtonItem>& flexItem() const { return flexItem_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // ---- actions ----
    void cancelAction();
    void doneAction();
    void recordingButtonAction();
    // "Send".
    void pauseRecordingButtonAction();
    void cancelRecordingAction();
    void continueRecordingButtonAction();
    void stopRecordingButtonAction();
    void playAction();
    void pausePlayingAction();
    void stopPlayingButtonAction();
    void deleteAction();
    void cropAction();
    void showNavigationButton(bool show);

    // ---- callbacks ----
    void audioRecorderDidFinishRecording(bool successfully);
    void audioPlayerDidFinishPlaying(bool successfully);
    void validateMicrophoneAccess();
    void messageDisplayViewDidTapOnButton(PXMessageDisplayView& view) override;
    void didStartScrubbingAtTime(PXPlaybackDurationView& view, double seconds) override;
    void didScrubToTime(PXPlaybackDurationView& view, double seconds) override;
    void didEndScrubbingAtTime(PXPlaybackDurationView& view, double seconds) override;
    // The crop screen's result: its file becomes the recording.
    void didFinishWithAudioAtPath(PXAudioCropperViewController& cropper, const std::string& path) override;
    void audioCropperControllerDidCancel(PXAudioCropperViewController& cropper) override;

    // Looks an English text up in the application's default string table.
    static std::string localizedText(const std::string& english);

private:
    void createBarItems();
    void buildMicrophoneDeniedView();
    void prepareRecordingFile();
    void buildDurationView();
    void setUpAudioSession();
    void buildLivePlot();
    void buildHintLabel();
    void applyFirstAppearance();
    void applyMicrophoneAccess(bool granted);
    void startUpdatingMeter();
    void stopUpdatingMeter();
    void updateMeters();
    void startPlayProgress();
    void stopPlayProgress();
    void setToolbarItems(PXBarItems items);
    void deleteRecordingFile();
    void recordingFailed(const std::string& message);
    void restoreSessionAndIdleTimer();
    void saveSessionCategory();
    void notifySuccessDelegate();
    void notifyCancelDelegate();
    // `handOver` says whether the delegate took the ending; see closeHandingOver().
    void closeHandingOverTo(std::function<bool(PXAudioRecorderViewController&)> handOver);
    void retintNormalItems();
    void retintHighlightedItems();

    std::weak_ptr<PXAudioRecorderViewControllerDelegate> delegate_;
    double maximumRecordDuration_ = 0;
    bool allowCropping_ = false;
    uint32_t audioFormat_ = 0;
    double sampleRate_ = 0;
    long numberOfChannels_ = 0;
    uint32_t audioQuality_ = 0;
    long bitRate_ = 0;
    bool blurrEnabled_ = false;
    std::shared_ptr<PXBarButtonItem> cancelButton_;
    std::shared_ptr<PXBarButtonItem> doneButton_;
    std::shared_ptr<PXBarButtonItem> startRecordingButton_;
    std::shared_ptr<PXBarButtonItem> pauseRecordingButton_;
    std::shared_ptr<PXBarButtonItem> cancelRecordingButton_;
    std::shared_ptr<PXBarButtonItem> continueRecordingButton_;
    std::shared_ptr<PXBarButtonItem> stopRecordingButton_;
    std::shared_ptr<PXBarButtonItem> playButton_;
    std::shared_ptr<PXBarButtonItem> pauseButton_;
    std::shared_ptr<PXBarButtonItem> stopPlayButton_;
    std::shared_ptr<PXBarButtonItem> cropOrDeleteButton_;
    std::shared_ptr<PXBarButtonItem> flexItem_;
    PXBarStyle barStyle_ = PXBarStyle::defaultStyle;
    std::optional<ui::Color> normalTint_;
    std::optional<ui::Color> highlightedTint_;
    bool isFirstTime_ = true;
    bool isRecordingPaused_ = false;
    // "Send" waits for the stopped take to be written before it delivers it.
    bool deliverOnFinish_ = false;
    std::optional<media::AudioSessionCategory> oldSessionCategory_;
    bool wasIdleTimerDisabled_ = false;
    bool wasPlaying_ = false;
    std::string navigationTitle_;
    std::string recordingFilePath_;
    std::shared_ptr<PXBars> bars_ = std::make_shared<PXBars>();
    std::shared_ptr<PXBarsView> barsView_;
    std::shared_ptr<ui::VisualEffectView> visualEffectView_;
    std::shared_ptr<PXMessageDisplayView> viewMicrophoneDenied_;
    std::shared_ptr<PXPlaybackDurationView> viewPlayerDuration_;
    std::shared_ptr<PXLivePlotView> audioPlot_;
    std::shared_ptr<PXMicrophoneInput> microphone_;
    std::shared_ptr<ui::Label> hintLabel_;
    std::shared_ptr<media::SoundFileRecorder> audioRecorder_;
    std::shared_ptr<media::FilePlayer> audioPlayer_;
    std::shared_ptr<ui::DisplayLink> meterUpdateDisplayLink_;
    std::shared_ptr<ui::DisplayLink> playProgressDisplayLink_;
};

// Presents the recorder over the presenter, see-through, with a blur that the recorder fades in.
void presentBlurredAudioRecorderViewControllerAnimated(ui::ViewController& presenter,
                                                       const std::shared_ptr<PXAudioRecorderViewController>& recorder);
void presentAudioRecorderViewControllerAnimated(ui::ViewController& presenter,
                                                const std::shared_ptr<PXAudioRecorderViewController>& recorder);
