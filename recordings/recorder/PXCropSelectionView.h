#pragma once
// The handles that mark the two ends of the crop screen's selection over the waveform: a thin red
// line, a short red tab pointing into the selection and a red time label. The begin handle shows
// its time above the waveform and its tab at the bottom pointing right; the end handle its time
// below and its tab at the top pointing left. The line starts at the handle's horizontal middle,
// so its left edge marks the position. Handles only draw: the crop screen moves them and reads
// their times; the line and tab take no touches.
#include <memory>

#include "platform/ui/View.h"

namespace ui {
class Label;
}

class PXCropSelectionView : public ui::View {
public:
    static constexpr double kLineWidth = 2;
    static constexpr double kLabelHeight = 20;

    explicit PXCropSelectionView(const ui::Rect& frame);

    double cropTime() const { return cropTime_; }
    // Also shows the time as text.
    void setCropTime(double seconds);

    const std::shared_ptr<ui::View>& lineView() const { return lineView_; }
    const std::shared_ptr<ui::View>& smallLineView() const { return smallLineView_; }
    const std::shared_ptr<ui::Label>& timeLabel() const { return timeLabel_; }

private:
    double cropTime_ = 0;
    std::shared_ptr<ui::View> lineView_;
    std::shared_ptr<ui::View> smallLineView_;
    std::shared_ptr<ui::Label> timeLabel_;
};

class PXCropSelectionBeginView : public PXCropSelectionView {
public:
    explicit PXCropSelectionBeginView(const ui::Rect& frame);

protected:
    void layoutSubviews() override;
};

class PXCropSelectionEndView : public PXCropSelectionView {
public:
    explicit PXCropSelectionEndView(const ui::Rect& frame);

protected:
    void layoutSubviews() override;
};
