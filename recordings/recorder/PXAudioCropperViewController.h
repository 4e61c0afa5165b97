#pragma once
// The recorder's optional crop screen: the waveform of one sound file with a begin and an end
// handle. The person taps or drags the handles to select a part, plays the selection, cuts the
// file down to it (as often as wanted, each cut working on the previous result, each into a new
// temporary file), and hands the current file's path to the delegate with Done, or leaves with
// Cancel (asking first when a cut has been made). Playback and cutting lock the other controls;
// the selection is only edited while playback is stopped. Shown as the root of its own
// navigation stack by the present functions below, whose bars it keeps in bars() and draws over
// its content with barsView(). Main thread.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/media/AudioSession.h"
#include "platform/ui/Color.h"
#include "platform/ui/ViewController.h"
#include "recordings/recorder/PXBarButtonItem.h"
#include "recordings/recorder/PXBarsView.h"
#include "recordings/recorder/PX_TGWaveformView.h"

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
class VisualEffectView;
enum class BlurStyle;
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

class PXAudioCropperViewController : public ui::ViewController, public PX_TGWaveformViewDelegate {
public:
    static constexpr double kBlurAnimation = 0.3;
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
    void setBlurrEnabled(bool value) { blurrEnabled_ = value; }
    PXBarStyle barStyle() const { return barStyle_; }
    void setBarStyle(PXBarStyle style);
    void setNormalTintColor(std::optional<ui::Color> color);
    void setHighlightedTintColor(std::optional<ui::Color> color);
    ui::Color effectiveNormalTint() const;
    ui::Color effectiveHighlightedTint() const;

    // ---- bar items ----
    const std::shared_ptr<PXBarButtonItem>& cancelButton() const { return cancelButton_; }
    const std::shared_ptr<PXBarButtonItem>& doneButton() const { return doneButton_; }
    const std::shared_ptr<PXBarButtonItem>& playButton() const { return playButton_; }
    const std::shared_ptr<PXBarButtonItem>& pauseButton() const { return pauseButton_; }
    const std::shared_ptr<PXBarButtonItem>& stopPlayButton() const { return stopPlayButton_; }
    const std::shared_ptr<PXBarButtonItem>& cropButton() const { return cropButton_; }
    const std::shared_ptr<PXBarButtonItem>& flexItem() const { return flexItem_; }

    // ---- state ----
    const std::string& originalAudioFilePath() const { return originalAudioFilePath_; }
    const std::string& currentAudioFilePath() const { return currentAudioFilePath_; }
    unsigned gestureState() const { return gestureState_; }
    PXBars& bars() { return *bars_; }
    const std::shared_ptr<PXBarsView>& barsView() const { return barsView_; }
    std::optional<ui::BlurStyle> rootEffect() const;
    double playerDuration() const;

    const std::shared_ptr<ui::VisualEffectView>& visualEffectView() const { return visualEffectView_; }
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

    void loadView() override;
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
    bool blurrEnabled_ = false;
    std::shared_ptr<PXBarButtonItem> cancelButton_;
    std::shared_ptr<PXBarButtonItem> doneButton_;
    std::shared_ptr<PXBarButtonItem> playButton_;
    std::shared_ptr<PXBarButtonItem> pauseButton_;
    std::shared_ptr<PXBarButtonItem> stopPlayButton_;
    std::shared_ptr<PXBarButtonItem> cropButton_;
    std::shared_ptr<PXBarButtonItem> cropActivityBarButton_;
    std::shared_ptr<PXBarButtonItem> flexItem_;

    void createBarItems();
    void layoutMiddleContainer();
    void placeHandlesAtTimes();
    void openPlayer(const std::string& path);
    void runStopAction();
    void setToolbarItems(PXBarItems items) {
        bars_->toolbarItems = std::move(items);
        bars_->changed();
    }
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
    void restoreSessionAndIdleTimer();
    void exportFinished(const std::optional<std::string>& output);
    // `handOver` says whether the delegate took the ending; see closeHandingOver().
    void closeHandingOverTo(std::function<bool(PXAudioCropperViewController&)> handOver);
    std::string newOutputPath() const;

    std::string originalAudioFilePath_;
    std::string currentAudioFilePath_;
    PXBarStyle barStyle_ = PXBarStyle::defaultStyle;
    std::optional<ui::Color> normalTint_;
    std::optional<ui::Color> highlightedTint_;
    bool isFirstTime_ = true;
    std::optional<media::AudioSessionCategory> oldSessionCategory_;
    bool wasIdleTimerDisabled_ = false;
    unsigned gestureState_ = none;
    double dragCentreY_ = 0;
    std::shared_ptr<PXBars> bars_ = std::make_shared<PXBars>();
    std::shared_ptr<PXBarsView> barsView_;
    std::shared_ptr<ui::VisualEffectView> visualEffectView_;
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
