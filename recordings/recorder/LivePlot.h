#pragma once
// The recorder's live picture of the microphone: LivePlotView keeps a rolling history of the peaks
// of the buffers a media::MicrophoneInput hands it and draws it as a filled, mirrored wave.
#include <deque>
#include <vector>

#include "platform/ui/View.h"

class LivePlotView : public ui::View {
public:
    static constexpr size_t kRollingHistoryLength = 128;

    explicit LivePlotView(const ui::Rect& frame = {});

    void setWaveformColor(const ui::Color& color) { changeDrawn(waveformColor_, color); }
    void setShouldFill(bool fill) { changeDrawn(shouldFill_, fill); }
    void setShouldMirror(bool mirror) { changeDrawn(shouldMirror_, mirror); }

    // One buffer of samples between -1 and 1; its peak joins the history.
    void updateBuffer(const std::vector<float>& samples);
    // Peaks, oldest first.
    const std::deque<float>& history() const { return history_; }

    void draw(ui::Canvas& canvas) const override;

private:
    ui::Color waveformColor_ = ui::Color::white();
    bool shouldFill_ = false;
    bool shouldMirror_ = false;
    std::deque<float> history_;
};
