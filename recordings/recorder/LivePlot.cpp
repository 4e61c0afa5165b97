/*
 * Turns each microphone buffer into a single peak between 0 and 1, keeps at most
 * kRollingHistoryLength of them, and draws them as bars aligned to the right edge, so the newest
 * peak is always at the right and older ones slide left.
 */
#include "recordings/recorder/LivePlot.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Canvas.h"
#include "platform/ui/Path.h"

LivePlotView::LivePlotView(const ui::Rect& frame) : ui::View(frame) {}

void LivePlotView::updateBuffer(const std::vector<float>& samples) {
    float peak = 0;
    for (const float sample : samples) peak = std::max(peak, std::fabs(sample));
    history_.push_back(std::min(peak, 1.0f));
    while (history_.size() > kRollingHistoryLength) history_.pop_front();
    setNeedsDisplay();
}

void LivePlotView::draw(ui::Canvas& canvas) const {
    ui::View::draw(canvas);
    const ui::Rect area = bounds();
    if (history_.empty() || area.size.width <= 0) return;
    const double step = area.size.width / double(kRollingHistoryLength);
    const double middle = area.size.height / 2;
    // Bars are right-aligned: with width 256 and 3 peaks the step is 2, and the first bar starts
    // at 250.
    double x = area.size.width - step * double(history_.size());
    for (const float peak : history_) {
        const double reach = peak * middle;
        const double top = middle - reach;
        // Unmirrored bars rise from the middle upward only.
        const double height = shouldMirror_ ? 2 * reach : reach;
        // Silence draws nothing.
        if (height > 0) {
            const double width = std::max(step - (shouldFill_ ? 0.0 : 1.0), 1.0);
            canvas.fillRect({x, top, width, std::max(height, 1.0)}, waveformColor_);
        }
        x += step;
    }
}
