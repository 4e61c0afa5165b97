#pragma once
// The voice-message recorder, a screen built in code: a live waveform of the microphone, a hint
// text and a record item; while it records the title counts the elapsed time and the toolbar holds
// "Send", which stops the take and hands the file's path to the delegate. Cancel closes it without
// a message. The file is one path in the temporary folder per screen (".m4a" for AAC, ".caf" for
// Apple Lossless); every take overwrites it, and a delivered file belongs to the delegate. The
// record item can be pressed once the microphone is allowed and hears. A refused microphone shows
// a notice with "Go to Settings" and disables recording; the check runs again whenever the
// application becomes active. Done, on the right of the navigation bar, sends a take that stopped
// at the time limit. Playback, trash, crop, continue and stop items exist with their actions, but
// no layout places them.
//
// Shown as a sheet, the root of its own navigation stack (see the present functions below). Main
// thread only.
#include <memory>
#include <string>

#include "core/AudioRecorderScreen.h"
#include "recordings/recorder/PXAudioCropperViewController.h"
#include "recordings/recorder/BarButtonItem.h"
#include "recordings/recorder/PXMessageDisplayView.h"
#include "recordings/recorder/PXPlaybackDurationView.h"
#include "recordings/recorder/RecorderSheetViewController.h"

namespace media {
class FilePlayer;
class MicrophoneInput;
class SoundFileRecorder;
}  // namespace media
namespace ui {
class DisplayLink;
class Label;
}  // namespace ui
class LivePlotView;

// Four-character format codes of the recorder's file formats.
namespace PXAudioFormat {
inline constexpr uint32_t kMPEG4AAC = 0x61616320;      // 'aac '
inline constexpr uint32_t kAppleLossless = 0x616c6163;  // 'alac'
inline constexpr uint32_t kLinearPCM = 0x6c70636d;      // 'lpcm'
}  // namespace PXAudioFormat

class PXAudioRecorderViewController : public RecorderSheetViewController,
                                      public AudioRecorderScreen,
                                      public PXMessageDisplayViewDelegate,
                                      public PXPlaybackDurationViewDelegate,
                                      public PXAudioCropperViewControllerDelegate {
public:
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
    // The opener's choice of the above, and its see-through presentation.
    void configure(std::weak_ptr<PXAudioRecorderViewControllerDelegate> delegate,
                   const AudioRecorderOptions& options) override;
    void presentBlurredFrom(ui::ViewController& presenter) override;

    // ---- state ----
    const std::string& recordingFilePath() const { return recordingFilePath_; }
    bool isRecordingPaused() const { return isRecordingPaused_; }
    const std::shared_ptr<PXMessageDisplayView>& viewMicrophoneDenied() const { return viewMicrophoneDenied_; }
    const std::shared_ptr<PXPlaybackDurationView>& viewPlayerDuration() const { return viewPlayerDuration_; }
    const std::shared_ptr<LivePlotView>& audioPlot() const { return audioPlot_; }
    const std::shared_ptr<ui::Label>& hintLabel() const { return hintLabel_; }
    const std::shared_ptr<media::SoundFileRecorder>& audioRecorder() const { return audioRecorder_; }
    const std::shared_ptr<media::FilePlayer>& audioPlayer() const { return audioPlayer_; }

    // ---- bar items ----
    const std::shared_ptr<BarButtonItem>& cancelButton() const { return cancelButton_; }
    const std::shared_ptr<BarButtonItem>& doneButton() const { return doneButton_; }
    const std::shared_ptr<BarButtonItem>& startRecordingButton() const { return startRecordingButton_; }
    const std::shared_ptr<BarButtonItem>& pauseRecordingButton() const { return pauseRecordingButton_; }
    const std::shared_ptr<BarButtonItem>& cancelRecordingButton() const { return cancelRecordingButton_; }
    const std::shared_ptr<BarButtonItem>& stopRecordingButton() const { return stopRecordingButton_; }
    const std::shared_ptr<BarButtonItem>& playButton() const { return playButton_; }
    const std::shared_ptr<BarButtonItem>& pauseButton() const { return pauseButton_; }
    const std::shared_ptr<BarButtonItem>& stopPlayButton() const { return stopPlayButton_; }
    const std::shared_ptr<BarButtonItem>& cropOrDeleteButton() const { return cropOrDeleteButton_; }
    const std::shared_ptr<BarButtonItem>& flexItem() const { return flexItem_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // ---- actions ----
    void stopRecordingButtonAction();
    void playAction();

    // ---- callbacks ----
    void messageDisplayViewDidTapOnButton(PXMessageDisplayView& view) override;
    void didStartScrubbingAtTime(PXPlaybackDurationView& view, double seconds) override;
    void didScrubToTime(PXPlaybackDurationView& view, double seconds) override;
    void didEndScrubbingAtTime(PXPlaybackDurationView& view, double seconds) override;
    // The crop screen's result: its file becomes the recording.
    void didFinishWithAudioAtPath(PXAudioCropperViewController& cropper, const std::string& path) override;
    void audioCropperControllerDidCancel(PXAudioCropperViewController& cropper) override;

private:
    void cancelAction();
    void doneAction();
    void recordingButtonAction();
    // "Send".
    void pauseRecordingButtonAction();
    void cancelRecordingAction();
    void continueRecordingButtonAction();
    void pausePlayingAction();
    void stopPlayingButtonAction();
    void deleteAction();
    void cropAction();
    void showNavigationButton(bool show);
    void audioRecorderDidFinishRecording(bool successfully);
    void audioPlayerDidFinishPlaying(bool successfully);
    void validateMicrophoneAccess();

    void createBarItems();
    void buildMicrophoneDeniedView();
    void prepareRecordingFile();
    void buildDurationView();
    void setUpAudioSession();
    void buildLivePlot();
    void buildHintLabel();
    void applyMicrophoneAccess(bool granted);
    void updateRecordItem();
    void startUpdatingMeter();
    void stopUpdatingMeter();
    void updateMeters();
    void startPlayProgress();
    void stopPlayProgress();
    void deleteRecordingFile();
    void recordingFailed(const std::string& message);
    void notifySuccessDelegate();
    void notifyCancelDelegate();
    // `handOver` says whether the delegate took the ending; see closeHandingOver().
    void closeHandingOverTo(std::function<bool(PXAudioRecorderViewController&)> handOver);
    void retintNormalItems() override;
    void retintHighlightedItems() override;
    void restyle(bool dark) override;

    std::weak_ptr<PXAudioRecorderViewControllerDelegate> delegate_;
    double maximumRecordDuration_ = 0;
    bool allowCropping_ = false;
    uint32_t audioFormat_ = 0;
    double sampleRate_ = 0;
    long numberOfChannels_ = 0;
    uint32_t audioQuality_ = 0;
    long bitRate_ = 0;
    std::shared_ptr<BarButtonItem> cancelButton_;
    std::shared_ptr<BarButtonItem> doneButton_;
    std::shared_ptr<BarButtonItem> startRecordingButton_;
    std::shared_ptr<BarButtonItem> pauseRecordingButton_;
    std::shared_ptr<BarButtonItem> cancelRecordingButton_;
    std::shared_ptr<BarButtonItem> continueRecordingButton_;
    std::shared_ptr<BarButtonItem> stopRecordingButton_;
    std::shared_ptr<BarButtonItem> playButton_;
    std::shared_ptr<BarButtonItem> pauseButton_;
    std::shared_ptr<BarButtonItem> stopPlayButton_;
    std::shared_ptr<BarButtonItem> cropOrDeleteButton_;
    std::shared_ptr<BarButtonItem> flexItem_;
    bool isRecordingPaused_ = false;
    bool microphoneAllowed_ = false;
    // "Send" waits for the stopped take to be written before it delivers it.
    bool deliverOnFinish_ = false;
    bool wasPlaying_ = false;
    std::string navigationTitle_;
    std::string recordingFilePath_;
    std::shared_ptr<PXMessageDisplayView> viewMicrophoneDenied_;
    std::shared_ptr<PXPlaybackDurationView> viewPlayerDuration_;
    std::shared_ptr<LivePlotView> audioPlot_;
    std::shared_ptr<media::MicrophoneInput> microphone_;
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
