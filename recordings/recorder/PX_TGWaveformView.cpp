/*
 * Loads a sound file's length on a serial background queue. It then renders three waveform
 * pictures (plain, progress-coloured and crop-coloured) for the zoomed range plus half its span on
 * each side, and lays them out under the view. setAudioURL bumps a load number so that didLoad
 * ignores stale results, and didLoad resets crop, zoom and progress to the whole file, which asks
 * for layout. layoutSubviews either re-places the cached pictures or, when they no longer fit,
 * calls renderAsset, which copies every input into a job so the static render reads nothing from
 * the view; didRender then installs the pictures or clears them. Mask rects on the progress and
 * crop picture views let those layers change without redrawing, and the gestures move the zoom
 * range or the progress.
 */
#include "recordings/recorder/PX_TGWaveformView.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/media/AudioFile.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/Path.h"
#include "platform/ui/Screen.h"

namespace {

// Cached pictures are kept while each cached edge lies between 0.1 and 3 visible spans outside the
// matching visible edge; see needsNewPictures.
constexpr double kCacheNearMargin = 0.1;
constexpr double kCacheFarMargin = 3;
// Picture width must stay between 2 and 5 times the view's pixel width, and height between 1 and 3
// times its pixel height, or a new picture may be drawn.
constexpr double kMinWidthFactor = 2;
constexpr double kMaxWidthFactor = 5;
constexpr double kMinHeightFactor = 1;
constexpr double kMaxHeightFactor = 3;
// Columns asked for per screen pixel of width, and picture rows per screen pixel of height.
constexpr double kColumnsPerPixel = 3;
constexpr double kHeightPerPixel = 2;
// Largest int16 magnitude, so a full-scale sample reads 0 dB.
constexpr float kFullScale = 32767.0f;

// A level in dB of one sample, within the floor and 0 dB.
float levelOf(int16_t sample) {
    // A zero sample gives log10(0), which is minus infinity, and a NaN fails the > test too, so
    // both fall to the floor. Sample 327 gives about -40 dB. Sample -32768 gives just above 0 dB,
    // which min caps at 0.
    const float level = 20.0f * std::log10(std::fabs(float(sample)) / kFullScale);
    if (!(level > PX_TGWaveformView::kFloorDecibels)) return PX_TGWaveformView::kFloorDecibels;
    return std::min(level, 0.0f);
}

std::array<uint8_t, 4> premultipliedBgra(const ui::Color& color) {
    // Channels are multiplied by alpha and stored in B, G, R, A order; red at alpha 0.5 becomes
    // {0, 0, 128, 128}.
    const auto byte = [](double value) { return uint8_t(std::lround(std::clamp(value, 0.0, 1.0) * 255)); };
    return {byte(color.b * color.a), byte(color.g * color.a), byte(color.r * color.a), byte(color.a)};
}

// The same picture with every drawn pixel in another colour.
std::shared_ptr<ui::Image> recoloured(const std::vector<uint8_t>& drawn, int width, int height, const ui::Color& color) {
    const auto paint = premultipliedBgra(color);
    std::vector<uint8_t> pixels(drawn.size(), 0);
    // A pixel counts as drawn when its alpha byte is non-zero; all other pixels stay zero, that is
    // transparent.
    for (size_t i = 0; i + 3 < drawn.size(); i += 4) {
        if (drawn[i + 3] != 0) std::copy(paint.begin(), paint.end(), pixels.begin() + long(i));
    }
    return ui::Image::fromPixels(width, height, std::move(pixels));
}

}  // namespace

void MaskedImageView::draw(ui::Canvas& canvas) const {
    // With no mask rects the whole image draws; with an empty list nothing draws at all.
    if (!maskRects_) {
        ui::ImageView::draw(canvas);
        return;
    }
    for (const auto& rect : *maskRects_) {
        // Each rect is clipped and drawn on its own, and save/restore keeps one clip from
        // narrowing the next, so the picture shows inside every rect.
        canvas.save();
        canvas.clip(ui::Path::rect(rect));
        ui::ImageView::draw(canvas);
        canvas.restore();
    }
}

std::shared_ptr<PX_TGWaveformView> PX_TGWaveformView::create(const ui::Rect& frame) {
    // initialize runs after the shared_ptr exists, since it passes strongSelf(this) to the
    // recognisers. A view made with the constructor alone has no picture views or gestures.
    auto view = std::make_shared<PX_TGWaveformView>(frame);
    view->initialize();
    return view;
}

PX_TGWaveformView::PX_TGWaveformView(const ui::Rect& frame)
    : ui::View(frame), workQueue_(base::SerialQueue::create("PX_TGWaveformView.render")) {}

PX_TGWaveformView::~PX_TGWaveformView() = default;

void PX_TGWaveformView::initialize() {
    // The picture views start at the view's full size; placePictures later moves and stretches
    // them over the cached range.
    const ui::Rect whole{0, 0, bounds().size.width, bounds().size.height};
    // The views are added plain, then progress, then crop; if later subviews draw above, the crop
    // picture covers the progress picture, which covers the plain one.
    for (auto* picture : {&image_, &highlightedImage_, &croppedImage_}) {
        *picture = std::make_shared<MaskedImageView>(whole);
        (*picture)->setContentMode(ui::ContentMode::scaleToFill);
        addSubview(*picture);
    }
    // Pictures are usually wider than the view, so clipping hides the parts outside the visible
    // range.
    setClipsToBounds(true);
    pinchRecognizer_ = std::make_shared<ui::PinchGestureRecognizer>(
        weakly([](PX_TGWaveformView& self, ui::GestureRecognizer& recognizer) {
            self.handlePinchGesture(static_cast<ui::PinchGestureRecognizer&>(recognizer));
        }));
    panRecognizer_ = std::make_shared<ui::PanGestureRecognizer>(
        weakly([](PX_TGWaveformView& self, ui::GestureRecognizer& recognizer) {
            self.handlePanGesture(static_cast<ui::PanGestureRecognizer&>(recognizer));
        }));
    tapRecognizer_ = std::make_shared<ui::TapGestureRecognizer>(
        weakly([](PX_TGWaveformView& self, ui::GestureRecognizer& recognizer) {
            self.handleTapGesture(static_cast<ui::TapGestureRecognizer&>(recognizer));
        }));
    // Only pinch and pan get the view as their delegate, whose shouldRecognizeSimultaneously lets
    // them run together; the tap recogniser has none.
    const auto self = strongSelf(this);
    pinchRecognizer_->setDelegate(std::static_pointer_cast<ui::GestureRecognizerDelegate>(self));
    panRecognizer_->setDelegate(std::static_pointer_cast<ui::GestureRecognizerDelegate>(self));
    addGestureRecognizer(pinchRecognizer_);
    addGestureRecognizer(panRecognizer_);
    addGestureRecognizer(tapRecognizer_);
}

// ---- loading ----

void PX_TGWaveformView::setAudioURL(const std::string& path) {
    audioURL_ = path;
    // Set before the work starts and cleared in didLoad, but only for the newest load.
    loadingInProgress_ = true;
    if (auto delegate = delegate_.lock()) delegate->waveformViewWillLoad(*this);
    // Each call bumps loadNumber_, so the result of an earlier, slower load that arrives later is
    // dropped in didLoad.
    const uint64_t load = ++loadNumber_;
    // Only the sample rate and duration are read here. The failure text is always passed, and
    // didLoad logs it only when either value is missing.
    workQueue_->async([loaded = weaklyOnMain(&PX_TGWaveformView::didLoad), load, path] {
        const auto info = media::AudioFile::info(path);
        std::optional<double> rate;
        std::optional<double> duration;
        if (info) {
            rate = info->sampleRate;
            duration = info->durationSeconds;
        }
        loaded(load, rate, duration, std::string("The file could not be opened."));
    });
}

void PX_TGWaveformView::didLoad(uint64_t loadNumber, std::optional<double> sampleRate, std::optional<double> duration,
                                const std::string& failure) {
    // A newer file was asked for meanwhile.
    if (loadNumber != loadNumber_) return;
    loadingInProgress_ = false;
    // hasAssetTrack_ follows the sample rate alone, and the delegate hears DidLoad for failures
    // too, before the check below.
    hasAssetTrack_ = sampleRate.has_value();
    if (auto delegate = delegate_.lock()) delegate->waveformViewDidLoad(*this);
    if (!sampleRate || !duration) {
        base::Log::log("PX_TGWaveformView could not load asset: " + failure);
        return;
    }
    // Clearing the old pictures makes needsNewPictures see no image, so the next layout renders.
    for (const auto& picture : {image_, highlightedImage_, croppedImage_}) picture->setImage(nullptr);
    // Length in sample frames: 44100 Hz for 2.5 s gives 110250.
    const auto total = int64_t(*sampleRate * *duration);
    // The ends are set before totalSamples_, so setCropEndSamples still sees the previous total
    // (zero on first load). The crop mask gets the new total only from setCropStartSamples below.
    setCropEndSamples(total);
    setZoomEndSamples(total);
    totalSamples_ = total;
    setCropStartSamples(0);
    setZoomStartSamples(0);
    setProgressSamples(0);
    setNeedsLayout();
}

// ---- masks and zoom ----

void PX_TGWaveformView::setZoomStartSamples(int64_t samples) {
    // The zoom setters store values unchecked; layout decides from them whether the pictures still
    // fit.
    zoomStartSamples_ = samples;
    setNeedsLayout();
}

void PX_TGWaveformView::setZoomEndSamples(int64_t samples) {
    zoomEndSamples_ = samples;
    setNeedsLayout();
}

void PX_TGWaveformView::setProgressSamples(int64_t samples) {
    progressSamples_ = samples;
    // Before a load only the value is kept, since the mask divides by totalSamples_.
    if (totalSamples_ == 0) return;
    updateProgressMask();
    setNeedsLayout();
}

void PX_TGWaveformView::setCropStartSamples(int64_t samples) {
    cropStartSamples_ = samples;
    if (totalSamples_ == 0) return;
    updateCropMask();
    setNeedsLayout();
}

void PX_TGWaveformView::setCropEndSamples(int64_t samples) {
    cropEndSamples_ = samples;
    if (totalSamples_ == 0) return;
    updateCropMask();
    setNeedsLayout();
}

void PX_TGWaveformView::updateProgressMask() {
    const ui::Size size = frame().size;
    // Progress 25000 of 100000 on a 320-wide view shows the progress picture from x 0 to 80.
    const float fraction = float(progressSamples_) / float(totalSamples_);
    highlightedImage_->setMaskRects(std::vector<ui::Rect>{{0, 0, size.width * fraction, size.height}});
}

// The crop colour shows everywhere but between crop start and crop end.
void PX_TGWaveformView::updateCropMask() {
    // Two rects, left and right of the gap, in the crop picture's own coordinates, with widths
    // clamped at zero. A width of 300 with a crop from 0.2 to 0.5 leaves a gap from 60 to 150.
    const ui::Rect whole = croppedImage_->bounds();
    const double width = frame().size.width;
    const float start = float(cropStartSamples_) / float(totalSamples_);
    const float end = float(cropEndSamples_) / float(totalSamples_);
    const double gapLeft = width * start;
    const double gapRight = gapLeft + width * (end - start);
    croppedImage_->setMaskRects(std::vector<ui::Rect>{
        {whole.origin.x, whole.origin.y, std::max(0.0, gapLeft - whole.origin.x), whole.size.height},
        {gapRight, whole.origin.y, std::max(0.0, whole.origin.x + whole.size.width - gapRight), whole.size.height}});
}

// ---- layout and rendering ----

int64_t PX_TGWaveformView::limited(double samples) const {
    // Clamps a sample position into [0, totalSamples_]: NaN and negatives give 0, and the cast
    // truncates fractions.
    if (!(samples > 0)) return 0;
    if (samples >= double(totalSamples_)) return totalSamples_;
    return int64_t(samples);
}

bool PX_TGWaveformView::needsNewPictures() const {
    const auto picture = image_->image();
    if (!picture) return true;
    // The cached start must lie between 3 and 0.1 spans before the zoom start, and the cached end
    // between 0.1 and 3 spans after the zoom end, both clamped to the file. For zoom 1000 to 2000
    // the start must be in [0, 900] and the end in [2100, 5000]. A fresh render's half-span
    // margins fall inside these bounds.
    const double span = double(zoomEndSamples_ - zoomStartSamples_);
    if (cachedStartSamples_ < limited(double(zoomStartSamples_) - kCacheFarMargin * span) ||
        cachedStartSamples_ > limited(double(zoomStartSamples_) - kCacheNearMargin * span)) {
        return true;
    }
    if (cachedEndSamples_ < limited(double(zoomEndSamples_) + kCacheNearMargin * span) ||
        cachedEndSamples_ > limited(double(zoomEndSamples_) + kCacheFarMargin * span)) {
        return true;
    }
    const double scale = ui::Screen::main().scale();
    const double widthPixels = bounds().size.width * scale;
    const double heightPixels = bounds().size.height * scale;
    const double pictureWidth = picture->pixelWidth();
    const double pictureHeight = picture->pixelHeight();
    // A range with fewer samples than columns makes a narrower picture (one column a sample), and
    // some ranges a wider one: drawing it again at the same size would give the same picture.
    const bool widthOff = pictureWidth < kMinWidthFactor * widthPixels || pictureWidth > kMaxWidthFactor * widthPixels;
    if (widthOff && targetColumns() != cachedTargetColumns_) return true;
    // Height has no such check: a picture outside 1 to 3 times the view's pixel height is always
    // redrawn.
    return pictureHeight < kMinHeightFactor * heightPixels || pictureHeight > kMaxHeightFactor * heightPixels;
}

uint64_t PX_TGWaveformView::targetColumns() const {
    // 320 points at scale 2 gives 1920 columns; a negative width gives 0.
    return uint64_t(std::max(0.0, bounds().size.width * ui::Screen::main().scale() * kColumnsPerPixel));
}

void PX_TGWaveformView::layoutSubviews() {
    // No layout happens before a successful load, during a render (installPictures lays out again
    // when it ends), or while the zoom end is 0.
    if (!hasAssetTrack_ || renderingInProgress_ || zoomEndSamples_ == 0) return;
    if (needsNewPictures()) {
        renderAsset();
        return;
    }
    placePictures();
}

void PX_TGWaveformView::placePictures() {
    const double span = double(zoomEndSamples_ - zoomStartSamples_);
    float x = 0;
    float w = 1;
    // x and w are the cached range's start and length as fractions of the visible span. Cached 500
    // to 2500 with zoom 1000 to 2000 gives x -0.5 and w 2, so the pictures span from -0.5 to 1.5
    // view widths. With no cached range or an empty span, the pictures fill the view.
    if (cachedEndSamples_ > cachedStartSamples_ && span > 0) {
        x = float(double(cachedStartSamples_ - zoomStartSamples_) / span);
        w = float(double(cachedEndSamples_ - zoomStartSamples_) / span) - x;
    }
    const ui::Size size = bounds().size;
    for (const auto& picture : {image_, highlightedImage_, croppedImage_}) {
        picture->setFrame({x * size.width, 0, w * size.width, size.height});
    }
    // Masks are recomputed after the frames move, since the crop mask reads the crop picture's new
    // bounds.
    if (totalSamples_ > 0) {
        updateProgressMask();
        updateCropMask();
    }
}

void PX_TGWaveformView::renderAsset() {
    // exchange makes this a no-op while a render is running; only installPictures or
    // failedToRender clears the flag.
    if (renderingInProgress_.exchange(true)) return;
    if (auto delegate = delegate_.lock()) delegate->waveformViewWillRender(*this);
    const double span = double(zoomEndSamples_ - zoomStartSamples_);
    const double scale = ui::Screen::main().scale();
    // The job copies the path, range, size and colours, so render reads nothing from the view on
    // the work queue.
    RenderJob job;
    job.path = audioURL_;
    // The render range adds half the visible span on each side, clamped to the file; zoom 1000 to
    // 2000 of 10000 renders 500 to 2500.
    job.start = limited(double(zoomStartSamples_) - span / 2);
    job.end = limited(double(zoomEndSamples_) + span / 2);
    job.targetColumns = targetColumns();
    // 100 points at scale 2 gives 400 rows.
    job.imageHeight = int(bounds().size.height * scale * kHeightPerPixel);
    job.waves = wavesColor_;
    job.progress = progressColor_;
    job.crop = cropColor_;
    workQueue_->async([rendered = weaklyOnMain(&PX_TGWaveformView::didRender), job] { rendered(render(job), job); });
}

// Only the render range is decoded.
PX_TGWaveformView::Pictures PX_TGWaveformView::render(const RenderJob& job) {
    std::optional<Columns> columns;
    if (job.end > job.start) {
        const auto pcm = media::AudioFile::readRange(job.path, job.start, job.end);
        // Positions passed to sliceAndDownsample are relative to the decoded range, hence 0 up to
        // end minus start.
        if (pcm) columns = sliceAndDownsample(*pcm, 0, uint64_t(job.end - job.start), job.targetColumns);
    }
    Pictures pictures;
    // A failed read, no columns or a zero height leaves the pictures empty, which didRender treats
    // as a failure.
    if (columns && !columns->levels.empty() && job.imageHeight > 0) {
        pictures = plotLogGraph(*columns, job.imageHeight, job.waves, job.progress, job.crop);
    }
    return pictures;
}

void PX_TGWaveformView::didRender(const Pictures& pictures, const RenderJob& job) {
    // Success is judged by the plain picture alone.
    if (pictures.plain) {
        installPictures(pictures, job.start, job.end, job.targetColumns);
    } else {
        failedToRender();
    }
}

void PX_TGWaveformView::installPictures(const Pictures& pictures, int64_t start, int64_t end,
                                        uint64_t targetColumns) {
    image_->setImage(pictures.plain);
    highlightedImage_->setImage(pictures.progress);
    croppedImage_->setImage(pictures.cropped);
    cachedStartSamples_ = start;
    cachedEndSamples_ = end;
    cachedTargetColumns_ = targetColumns;
    // The flag is cleared before the layout below, so layoutSubviews may start another render if
    // the zoom or size changed meanwhile.
    renderingInProgress_ = false;
    setNeedsLayout();
    layoutIfNeeded();
    if (auto delegate = delegate_.lock()) delegate->waveformViewDidRender(*this);
}

void PX_TGWaveformView::clearPictures() {
    for (const auto& picture : {image_, highlightedImage_, croppedImage_}) picture->setImage(nullptr);
}

void PX_TGWaveformView::failedToRender() {
    // With the images gone, the next layout asks for a render again.
    clearPictures();
    cachedStartSamples_ = 0;
    cachedEndSamples_ = 0;
    renderingInProgress_ = false;
    if (auto delegate = delegate_.lock()) delegate->waveformViewFailedToRender(*this);
}

std::optional<PX_TGWaveformView::Columns> PX_TGWaveformView::sliceAndDownsample(const media::PcmSamples& pcm,
                                                                                uint64_t startSamples,
                                                                                uint64_t endSamples,
                                                                                uint64_t targetSamples) {
    // No channels or an empty range gives none; the range end is also capped at the frames
    // decoded.
    if (pcm.channels < 1 || endSamples <= startSamples) return std::nullopt;
    const uint64_t frames = uint64_t(pcm.frameCount());
    const uint64_t end = std::min(endSamples, frames);
    // Samples per column, at least 1, and the division truncates. 88200 samples for 1920 columns
    // gives 45 per column, so 1960 columns, more than were asked for.
    const uint64_t perColumn = std::max<uint64_t>(1, targetSamples > 0 ? (endSamples - startSamples) / targetSamples : 1);
    Columns columns;
    double sum = 0;
    uint64_t count = 0;
    const auto channels = size_t(pcm.channels);
    for (uint64_t frame = startSamples; frame < end; ++frame) {
        // Only the first channel is read; frames are indexed as frame times channels.
        sum += levelOf(pcm.samples[size_t(frame) * channels]);
        if (++count < perColumn) continue;
        // The column is the mean of the dB levels, not of the amplitudes.
        const auto level = float(sum / double(count));
        columns.levels.push_back(level);
        columns.maximum = std::max(columns.maximum, level);
        sum = 0;
        count = 0;
    }
    return columns;
}

PX_TGWaveformView::Pictures PX_TGWaveformView::plotLogGraph(const Columns& columns, int imageHeight) const {
    return plotLogGraph(columns, imageHeight, wavesColor_, progressColor_, cropColor_);
}

PX_TGWaveformView::Pictures PX_TGWaveformView::plotLogGraph(const Columns& columns, int imageHeight,
                                                            const ui::Color& waves, const ui::Color& progress,
                                                            const std::optional<ui::Color>& crop) {
    const int width = int(columns.levels.size());
    const int height = imageHeight;
    std::vector<uint8_t> drawn(size_t(width) * size_t(height) * 4, 0);
    const auto paint = premultipliedBgra(waves);
    const float middle = float(height) / 2;
    const float headroom = columns.maximum - kFloorDecibels;
    // The scale maps the floor to no reach and the loudest column to half the height. Height 400
    // with a maximum of -10 dB gives a factor of 200/40 = 5, so a -30 dB column reaches 100 rows
    // each side of the middle. With every column at the floor, the headroom is 0 and the factor is
    // half the height, which avoids dividing by zero.
    const float factor = headroom == 0 ? float(height) / 2 : float(height) / headroom / 2;
    for (int column = 0; column < width; ++column) {
        float reach = (columns.levels[size_t(column)] - kFloorDecibels) * factor;
        // A silent column still gets a thin line: with height 400 and reach 1, only rows 199 and
        // 200 are drawn.
        if (reach == 0) reach = 1;
        for (int row = 0; row < height; ++row) {
            const float centre = float(row) + 0.5f;
            if (centre < middle - reach || centre > middle + reach) continue;
            // Pixels are row-major, four bytes each.
            std::copy(paint.begin(), paint.end(), drawn.begin() + (long(row) * width + column) * 4);
        }
    }
    Pictures pictures;
    pictures.progress = recoloured(drawn, width, height, progress);
    // Without a crop colour, the crop picture uses the progress colour.
    pictures.cropped = recoloured(drawn, width, height, crop.value_or(progress));
    // drawn is moved last, after both recolourings have read it.
    pictures.plain = ui::Image::fromPixels(width, height, std::move(drawn));
    return pictures;
}

// ---- touch options ----

void PX_TGWaveformView::handlePinchGesture(ui::PinchGestureRecognizer& recognizer) {
    // The scale is reset to 1 below, so each call applies only the change since the previous one,
    // and a scale of 1 means nothing moved.
    if (!doesAllowStretch || recognizer.scale() == 1) return;
    const int64_t span = zoomEndSamples_ - zoomStartSamples_;
    // The new span is the old one divided by the scale, centred on the old middle, with each end
    // clamped to the file on its own. Zoom 1000 to 3000 at scale 2 becomes 1500 to 2500.
    const int64_t middle = (zoomStartSamples_ + zoomEndSamples_) / 2;
    const double half = double(span) * 0.5 / recognizer.scale();
    zoomStartSamples_ = half > double(middle) ? 0 : int64_t(double(middle) - half);
    zoomEndSamples_ = double(middle) + half > double(totalSamples_) ? totalSamples_ : int64_t(double(middle) + half);
    recognizer.setScale(1);
    setNeedsLayout();
}

void PX_TGWaveformView::handlePanGesture(ui::PanGestureRecognizer& recognizer) {
    const int64_t span = zoomEndSamples_ - zoomStartSamples_;
    const double width = bounds().size.width;
    if (doesAllowScroll) {
        if (recognizer.state() == ui::GestureState::began) {
            if (auto delegate = delegate_.lock()) delegate->waveformDidBeginPanning(*this);
        }
        // Translation is reset after each read, so each call sees only the latest drag. With width
        // 300 and span 3000, dragging 30 points right moves the range 300 samples earlier.
        auto shift = int64_t(recognizer.translationIn(this).x * double(span) / width);
        recognizer.setTranslation({0, 0}, this);
        // The shift is capped so the range neither starts before 0 nor ends past the file, and its
        // length stays the same.
        if (zoomStartSamples_ < shift) shift = zoomStartSamples_;
        if (zoomEndSamples_ - shift > totalSamples_) shift = zoomEndSamples_ - totalSamples_;
        zoomStartSamples_ -= shift;
        zoomEndSamples_ -= shift;
        setNeedsLayout();
        if (recognizer.state() == ui::GestureState::ended) {
            if (auto delegate = delegate_.lock()) delegate->waveformDidEndPanning(*this);
        }
    } else if (doesAllowScrubbing) {
        setProgressSamples(zoomStartSamples_ + int64_t(recognizer.locationIn(this).x * double(span) / width));
    }
}

void PX_TGWaveformView::handleTapGesture(ui::TapGestureRecognizer& recognizer) {
    // Same mapping as pan scrubbing: x 150 of 300 over zoom 1000 to 3000 sets the progress to
    // 2000.
    if (!doesAllowScrubbing) return;
    const int64_t span = zoomEndSamples_ - zoomStartSamples_;
    setProgressSamples(zoomStartSamples_ + int64_t(recognizer.locationIn(this).x * double(span) / bounds().size.width));
}
