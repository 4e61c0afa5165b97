#pragma once
// The recorder's playback bar: elapsed time, a position slider and the total (or, after a tap on
// it, the remaining) time. Scrubbing the slider is reported to the delegate only: the owner moves
// the player and reports the new position back through setCurrentTime(). The labels and the
// slider's played track take the view's tint.
#include <memory>

#include "platform/ui/View.h"

namespace ui {
class Label;
class Slider;
class TapGestureRecognizer;
}  // namespace ui

class PXPlaybackDurationView;

class PXPlaybackDurationViewDelegate {
public:
    virtual ~PXPlaybackDurationViewDelegate() = default;
    virtual void didStartScrubbingAtTime(PXPlaybackDurationView& view, double seconds) {}
    virtual void didScrubToTime(PXPlaybackDurationView& view, double seconds) {}
    virtual void didEndScrubbingAtTime(PXPlaybackDurationView& view, double seconds) {}
};

class PXPlaybackDurationView : public ui::View {
public:
    explicit PXPlaybackDurationView(const ui::Rect& frame = {});

    void setDelegate(std::weak_ptr<PXPlaybackDurationViewDelegate> delegate) { delegate_ = std::move(delegate); }
    double duration() const { return duration_; }
    void setDuration(double seconds);
    double currentTime() const { return currentTime_; }
    void setCurrentTime(double seconds) { setCurrentTime(seconds, false); }
    void setCurrentTime(double seconds, bool animated);
    bool isShowingRemainingTime() const { return showRemainingTime_; }
    void setShowRemainingTime(bool show);
    // The right label's tap: flips the right label only when the tap has ended.
    void toggleRemainingTimeDisplay(ui::GestureRecognizer& recognizer);

    const std::shared_ptr<ui::Label>& labelCurrentTime() const { return labelCurrentTime_; }
    const std::shared_ptr<ui::Slider>& playerSlider() const { return playerSlider_; }
    const std::shared_ptr<ui::Label>& labelRemainingTime() const { return labelRemainingTime_; }
    const std::shared_ptr<ui::TapGestureRecognizer>& remainingTimeTap() const { return remainingTimeTap_; }

    ui::Size intrinsicContentSize() const override;

protected:
    void layoutSubviews() override;
    void tintColorDidChange() override;

private:
    void setup();
    void updateRemainingTimeLabel();
    void applyTint();
    void sliderStart();
    void sliderMoved();
    void sliderEnd();

    std::weak_ptr<PXPlaybackDurationViewDelegate> delegate_;
    double duration_ = 0;
    double currentTime_ = 0;
    bool showRemainingTime_ = false;
    std::shared_ptr<ui::Label> labelCurrentTime_;
    std::shared_ptr<ui::Slider> playerSlider_;
    std::shared_ptr<ui::Label> labelRemainingTime_;
    std::shared_ptr<ui::TapGestureRecognizer> remainingTimeTap_;
};
