#pragma once
// The recorder's optional crop screen: the waveform of one sound file with a begin and an end
// handle. The person taps or drags the handles to select a part, plays the selection, cuts the
// file down to it (as often as wanted, each cut working on the previous result, each into a new
// temporary file), and hands the current file's path to the delegate with Done, or leaves with
// Cancel (asking first when a cut has been made). Playback and cutting lock the other controls;
// the selection is only edited while playback is stopped. Shown as a sheet, the root of its own
// navigation stack, by the present functions below. Main thread.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "recordings/recorder/BarButtonItem.h"
#include "recordings/recorder/PX_TGWaveformView.h"
#include "recordings/recorder/RecorderSheetViewController.h"

namespace base {
class SerialQueue;
}
namespace media {
class FilePlayer;
}
namespace ui {
class ActivityIndicator;
class DisplayLink;
class PanGestureRecognizer;
class TapGestureRecognizer;
}  // namespace ui
class PXAudioCropperViewController;
class PXCropSelectionView;

class PXAudioCropperViewControllerDelegate {
public:
    virtual ~PXAudioCropperViewControllerDelegate() = default;
    virtual void didFinishWithAudioAtPath(PXAudioCropperViewController& cropper, const std::string& path) = 0;
    // False: the screen dismisses itself on cancel.
    virtual bool implementsCropperDidCancel() const { return true; }
    virtual void audioCropperControllerDidCancel(PXAudioCropperViewController& cropper) {}
};

class PXAudioCropperViewController : public RecorderSheetViewController, public PX_TGWaveformViewDelegate {
public:
    static constexpr double kHandleAnimation = 0.2;
    static constexpr double kRenderFade = 0.1;
    static constexpr double kContainerHeight = 200;
    static constexpr double kWaveformHeight = 150;
    static constexpr double kWaveformInset = 22;
    static constexpr double kWaveformTop = 25;
    static constexpr double kHandleWidth = 45;
    static constexpr double kHandleOverhang = 30;

    // Drag state: which handle follows the finger.
    enum GestureState : unsigned { none = 0, begin = 1, end = 2 };

    static std::shared_ptr<PXAudioCropperViewController> withFilePath(const std::string& path);
    explicit PXAudioCropperViewController(std::string path);
    ~PXAudioCropperViewController() override;

    // ---- configuration ----
    void setDelegate(std::weak_ptr<PXAudioCropperViewControllerDelegate> value) { delegate_ = std::move(value); }

    // ---- bar items ----
    const std::shared_ptr<BarButtonItem>& cancelButton() const { return cancelButton_; }
    const std::shared_ptr<BarButtonItem>& doneButton() const { return doneButton_; }
    const std::shared_ptr<BarButtonItem>& playButton() const { return playButton_; }
    const std::shared_ptr<BarButtonItem>& pauseButton() const { return pauseButton_; }
    const std::shared_ptr<BarButtonItem>& stopPlayButton() const { return stopPlayButton_; }
    const std::shared_ptr<BarButtonItem>& cropButton() const { return cropButton_; }
    const std::shared_ptr<BarButtonItem>& flexItem() const { return flexItem_; }

    // ---- state ----
    const std::string& originalAudioFilePath() const { return originalAudioFilePath_; }
    const std::string& currentAudioFilePath() const { return currentAudioFilePath_; }
    unsigned gestureState() const { return gestureState_; }
    double playerDuration() const;

    const std::shared_ptr<ui::View>& middleContainerView() const { return middleContainerView_; }
    const std::shared_ptr<PX_TGWaveformView>& waveformView() const { return waveformView_; }
    const std::shared_ptr<ui::ActivityIndicator>& waveLoadingIndicatorView() const { return waveLoadingIndicatorView_; }
    const std::shared_ptr<ui::ActivityIndicator>& cropActivityIndicatorView() const { return cropActivityIndicatorView_; }
    const std::shared_ptr<PXCropSelectionView>& leftCropView() const { return leftCropView_; }
    const std::shared_ptr<PXCropSelectionView>& rightCropView() const { return rightCropView_; }
    const std::shared_ptr<ui::PanGestureRecognizer>& cropPanGesture() const { return cropPanGesture_; }
    const std::shared_ptr<ui::TapGestureRecognizer>& cropTapGesture() const { return cropTapGesture_; }
    const std::shared_ptr<media::FilePlayer>& audioPlayer() const { return audioPlayer_; }
    bool hasPlayProgressLink() const { return playProgressDisplayLink_ != nullptr; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillTransitionToSize(ui::Size size) override;

    // ---- actions ----
    void cancelAction();
    void doneAction();
    void playAction();
    void pauseAction();
    void stopPlayingButtonAction();
    void cropAction();
    void cropTapRecognizer(ui::TapGestureRecognizer& recognizer);
    void cropPanRecognizer(ui::PanGestureRecognizer& recognizer);
    void updatePlayProgress();
    void notifyCancelDelegate();
    void notifySuccessDelegate();
    void audioPlayerDidFinishPlaying(bool successfully);

    // ---- waveform callbacks ----
    void waveformViewWillRender(PX_TGWaveformView& view) override;
    void waveformViewDidRender(PX_TGWaveformView& view) override;
    void waveformViewFailedToRender(PX_TGWaveformView& view) override;

private:
    std::weak_ptr<PXAudioCropperViewControllerDelegate> delegate_;
    // 0 or AAC: ".m4a"; linear PCM: ".wav"; Apple Lossless: ".caf" (PXAudioFormat codes).
    uint32_t audioFormat_ = 0;
    std::shared_ptr<BarButtonItem> cancelButton_;
    std::shared_ptr<BarButtonItem> doneButton_;
    std::shared_ptr<BarButtonItem> playButton_;
    std::shared_ptr<BarButtonItem> pauseButton_;
    std::shared_ptr<BarButtonItem> stopPlayButton_;
    std::shared_ptr<BarButtonItem> cropButton_;
    std::shared_ptr<BarButtonItem> cropActivityBarButton_;
    std::shared_ptr<BarButtonItem> flexItem_;

    void retintNormalItems() override;
    void retintHighlightedItems() override;
    void restyle(bool dark) override;
    void createBarItems();
    void layoutMiddleContainer();
    void placeHandlesAtTimes();
    void openPlayer(const std::string& path);
    void runStopAction();
    bool selectionIsWholeFile() const;
    void updateCropButton();
    std::shared_ptr<PXCropSelectionView> handleNearest(double x) const;
    // Keeps the handle on the waveform and off the other handle.
    double clampedX(const PXCropSelectionView& handle, double x) const;
    void moveHandle(PXCropSelectionView& handle, double x, double y, bool animated);
    void applyHandleTime(PXCropSelectionView& handle);
    double timeOfHandle(const PXCropSelectionView& handle) const;
    int64_t samplesForTime(double seconds) const;
    void movePlaybackTo(double seconds);
    void exportFinished(const std::optional<std::string>& output);
    // `handOver` says whether the delegate took the ending; see closeHandingOver().
    void closeHandingOverTo(std::function<bool(PXAudioCropperViewController&)> handOver);
    std::string newOutputPath() const;

    std::string originalAudioFilePath_;
    std::string currentAudioFilePath_;
    unsigned gestureState_ = none;
    double dragCentreY_ = 0;
    std::shared_ptr<ui::View> middleContainerView_;
    std::shared_ptr<PX_TGWaveformView> waveformView_;
    std::shared_ptr<ui::ActivityIndicator> waveLoadingIndicatorView_;
    std::shared_ptr<ui::ActivityIndicator> cropActivityIndicatorView_;
    std::shared_ptr<PXCropSelectionView> leftCropView_;
    std::shared_ptr<PXCropSelectionView> rightCropView_;
    std::shared_ptr<ui::PanGestureRecognizer> cropPanGesture_;
    std::shared_ptr<ui::TapGestureRecognizer> cropTapGesture_;
    std::shared_ptr<media::FilePlayer> audioPlayer_;
    std::shared_ptr<ui::DisplayLink> playProgressDisplayLink_;
    std::shared_ptr<base::SerialQueue> exportQueue_;
};

void presentAudioCropperViewControllerAnimated(ui::ViewController& presenter,
                                               const std::shared_ptr<PXAudioCropperViewController>& cropper);
void presentBlurredAudioCropperViewControllerAnimated(ui::ViewController& presenter,
                                                      const std::shared_ptr<PXAudioCropperViewController>& cropper);
