#pragma once
// The recorder's live picture of the microphone: MicrophoneInput hears the microphone from the
// moment it is made and hands each buffer (a copy of the first channel's samples) to its callback
// on the main queue; LivePlotView keeps a rolling history of the buffers' peaks and draws it as a
// filled, mirrored wave. The input stops when it is released.
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/base/WeakCalls.h"
#include "platform/ui/View.h"

namespace base {
class Timer;
}

class MicrophoneInput : public std::enable_shared_from_this<MicrophoneInput>, public base::WeakCalls<MicrophoneInput> {
public:
    static constexpr double kBufferInterval = 1.0 / 30;
    using BufferHandler = std::function<void(const std::vector<float>& samples)>;

    // Starts at once.
    static std::shared_ptr<MicrophoneInput> start(double sampleRate, BufferHandler handler);
    ~MicrophoneInput();
    MicrophoneInput(const MicrophoneInput&) = delete;
    MicrophoneInput& operator=(const MicrophoneInput&) = delete;

    MicrophoneInput(double sampleRate, BufferHandler handler);

private:
    void deliverBuffer();

    double sampleRate_;
    BufferHandler handler_;
    double heardUntil_ = 0;
    std::shared_ptr<base::Timer> timer_;
};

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
