#pragma once
// Draws the waveform of a sound file: one vertical line per picture column, as long as the mean
// level (in dB, floored at -50) of the samples it covers, scaled so the loudest column fills the
// height. Beside the plain picture it keeps a copy in the progress colour, shown from the left
// edge up to the play position, and a copy in the crop colour, shown outside the selected range,
// so progress and selection move without redrawing. The file's first channel is read and drawn on
// a background queue, decoding only the range drawn; pictures cover the visible range plus half
// its length on either side and are reused while the visible range and the view's size stay within
// margins. Touch options
// (pinch zoom, scrolling, scrubbing) are off unless asked for.
//
// Sample positions count sample frames from the start of the file. Property changes, layout and
// gestures run on the main thread; the delegate hears of loading and rendering on the main thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"

namespace base {
class SerialQueue;
}
namespace media {
struct PcmSamples;
}
namespace ui {
class Image;
}

class PX_TGWaveformView;

class PX_TGWaveformViewDelegate {
public:
    virtual ~PX_TGWaveformViewDelegate() = default;
    virtual void waveformViewWillLoad(PX_TGWaveformView& view) {}
    virtual void waveformViewDidLoad(PX_TGWaveformView& view) {}
    virtual void waveformViewWillRender(PX_TGWaveformView& view) {}
    virtual void waveformViewDidRender(PX_TGWaveformView& view) {}
    virtual void waveformViewFailedToRender(PX_TGWaveformView& view) {}
    virtual void waveformDidBeginPanning(PX_TGWaveformView& view) {}
    virtual void waveformDidEndPanning(PX_TGWaveformView& view) {}
};

// An image view that shows only parts of itself: the rects (in its own coordinates) when set.
class MaskedImageView : public ui::ImageView {
public:
    using ui::ImageView::ImageView;
    const std::optional<std::vector<ui::Rect>>& maskRects() const { return maskRects_; }
    void setMaskRects(std::optional<std::vector<ui::Rect>> rects) { changeDrawn(maskRects_, std::move(rects)); }
    void draw(ui::Canvas& canvas) const override;

private:
    std::optional<std::vector<ui::Rect>> maskRects_;
};

class PX_TGWaveformView : public ui::View, public ui::GestureRecognizerDelegate {
public:
    static constexpr float kFloorDecibels = -50;

    // One level per column, in dB, and the loudest column (at least the floor).
    struct Columns {
        std::vector<float> levels;
        float maximum = kFloorDecibels;
    };
    struct Pictures {
        std::shared_ptr<ui::Image> plain;
        std::shared_ptr<ui::Image> progress;
        std::shared_ptr<ui::Image> cropped;
    };

    // A view with its three picture views and its gesture recognisers.
    static std::shared_ptr<PX_TGWaveformView> create(const ui::Rect& frame = {});
    explicit PX_TGWaveformView(const ui::Rect& frame);
    ~PX_TGWaveformView() override;

    void setDelegate(std::weak_ptr<PX_TGWaveformViewDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::string& audioURL() const { return audioURL_; }
    // Loads the file (again, also for the same path) and redraws once its length is known.
    void setAudioURL(const std::string& path);
    bool hasAssetTrack() const { return hasAssetTrack_; }

    int64_t totalSamples() const { return totalSamples_; }
    int64_t zoomStartSamples() const { return zoomStartSamples_; }
    int64_t zoomEndSamples() const { return zoomEndSamples_; }
    void setZoomStartSamples(int64_t samples);
    void setZoomEndSamples(int64_t samples);
    int64_t progressSamples() const { return progressSamples_; }
    void setProgressSamples(int64_t samples);
    int64_t cropStartSamples() const { return cropStartSamples_; }
    void setCropStartSamples(int64_t samples);
    int64_t cropEndSamples() const { return cropEndSamples_; }
    void setCropEndSamples(int64_t samples);
    int64_t cachedStartSamples() const { return cachedStartSamples_; }
    int64_t cachedEndSamples() const { return cachedEndSamples_; }

    ui::Color wavesColor() const { return wavesColor_; }
    void setWavesColor(const ui::Color& color) { wavesColor_ = color; }
    ui::Color progressColor() const { return progressColor_; }
    void setProgressColor(const ui::Color& color) { progressColor_ = color; }
    const std::optional<ui::Color>& cropColor() const { return cropColor_; }
    void setCropColor(std::optional<ui::Color> color) { cropColor_ = std::move(color); }

    bool doesAllowScrubbing = false;
    bool doesAllowStretch = false;
    bool doesAllowScroll = false;

    const std::shared_ptr<MaskedImageView>& image() const { return image_; }
    const std::shared_ptr<MaskedImageView>& highlightedImage() const { return highlightedImage_; }
    const std::shared_ptr<MaskedImageView>& croppedImage() const { return croppedImage_; }
    const std::shared_ptr<ui::PinchGestureRecognizer>& pinchRecognizer() const { return pinchRecognizer_; }
    const std::shared_ptr<ui::PanGestureRecognizer>& panRecognizer() const { return panRecognizer_; }
    const std::shared_ptr<ui::TapGestureRecognizer>& tapRecognizer() const { return tapRecognizer_; }
    bool isRenderingInProgress() const { return renderingInProgress_; }

    // Reads the first channel of samples [start, end) into `target` columns of their mean level;
    // a last column left unfinished is dropped. None when there is nothing to read.
    static std::optional<Columns> sliceAndDownsample(const media::PcmSamples& pcm, uint64_t startSamples,
                                                     uint64_t endSamples, uint64_t targetSamples);
    // The three pictures, one pixel column per level and `imageHeight` pixels high; the floor of
    // the scale is fixed at -50 dB.
    Pictures plotLogGraph(const Columns& columns, int imageHeight) const;
    // The same with the colours given (for the rendering queue, which must not read the view's).
    static Pictures plotLogGraph(const Columns& columns, int imageHeight, const ui::Color& waves,
                                 const ui::Color& progress, const std::optional<ui::Color>& crop);

    void handlePinchGesture(ui::PinchGestureRecognizer& recognizer);
    void handlePanGesture(ui::PanGestureRecognizer& recognizer);
    void handleTapGesture(ui::TapGestureRecognizer& recognizer);
    bool shouldRecognizeSimultaneously(ui::GestureRecognizer&, ui::GestureRecognizer&) override { return true; }

protected:
    // Reuses the pictures while they still fit, else starts a new render.
    void layoutSubviews() override;

private:
    struct RenderJob {
        std::string path;
        int64_t start = 0;
        int64_t end = 0;
        uint64_t targetColumns = 0;
        int imageHeight = 0;
        ui::Color waves;
        ui::Color progress;
        std::optional<ui::Color> crop;
    };

    void initialize();
    void didLoad(uint64_t loadNumber, std::optional<double> sampleRate, std::optional<double> duration,
                 const std::string& failure);
    bool needsNewPictures() const;
    int64_t limited(double samples) const;
    void placePictures();
    void renderAsset();
    static Pictures render(const RenderJob& job);
    void didRender(const Pictures& pictures, const RenderJob& job);
    void installPictures(const Pictures& pictures, int64_t start, int64_t end, uint64_t targetColumns);
    // Columns a picture of the view's width asks for: three per screen pixel.
    uint64_t targetColumns() const;
    void clearPictures();
    void failedToRender();
    void updateProgressMask();
    void updateCropMask();

    std::weak_ptr<PX_TGWaveformViewDelegate> delegate_;
    std::string audioURL_;
    bool hasAssetTrack_ = false;
    uint64_t loadNumber_ = 0;
    int64_t totalSamples_ = 0;
    int64_t zoomStartSamples_ = 0;
    int64_t zoomEndSamples_ = 0;
    int64_t progressSamples_ = 0;
    int64_t cropStartSamples_ = 0;
    int64_t cropEndSamples_ = 0;
    int64_t cachedStartSamples_ = 0;
    int64_t cachedEndSamples_ = 0;
    // The column count the pictures were drawn for.
    uint64_t cachedTargetColumns_ = 0;
    ui::Color wavesColor_ = ui::Color::black();
    ui::Color progressColor_ = ui::Color::blue();
    std::optional<ui::Color> cropColor_;
    std::shared_ptr<MaskedImageView> image_;
    std::shared_ptr<MaskedImageView> highlightedImage_;
    std::shared_ptr<MaskedImageView> croppedImage_;
    std::shared_ptr<ui::PinchGestureRecognizer> pinchRecognizer_;
    std::shared_ptr<ui::PanGestureRecognizer> panRecognizer_;
    std::shared_ptr<ui::TapGestureRecognizer> tapRecognizer_;
    std::atomic<bool> loadingInProgress_{false};
    std::atomic<bool> renderingInProgress_{false};
    std::shared_ptr<base::SerialQueue> workQueue_;
};
