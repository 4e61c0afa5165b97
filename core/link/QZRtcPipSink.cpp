/*
 * Turns received WHEP frames into samples on a picture-in-picture sample-buffer display layer.
 * renderFrame uses the frame's native pixel buffer, or converts its I420 form into a pooled NV12
 * buffer, and reports the first frame once to diagnostics. It then turns the picture a quarter
 * turn into a pooled BGRA buffer, wraps it as a sample timed by the frame's nanosecond stamp, and
 * enqueues it when the layer can take more. One mutex guards the weakly held layer, both pools and
 * their sizes. detach, which the destructor also runs, clears them along with the enqueued block.
 */
#include "core/link/QZRtcPipSink.h"

#include <algorithm>
#include <cstring>

#include "core/QZDiagnostics.h"
#include "platform/base/Queue.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"
#include "platform/ui/SampleBufferDisplayLayer.h"

namespace {

// Every sample of the (even-sized) NV12 buffer is written: the planes of an odd picture are copied
// whole (the last chroma pair and row included), and the spare column and row repeat the edge, so
// no pixel of an earlier picture in a pooled buffer survives.
void copyI420IntoNv12(const media::I420Buffer& i420, media::PixelBuffer& nv12) {
    // Rows past the last source row repeat that row: for height 479 in a 480-row buffer, buffer
    // row 479 copies source row 478.
    const int width = i420.width, height = i420.height;
    for (int row = 0; row < nv12.height(); ++row) {
        uint8_t* luma = nv12.baseAddressOfPlane(0) + row * nv12.bytesPerRowOfPlane(0);
        std::memcpy(luma, i420.dataY() + std::min(row, height - 1) * i420.strideY, width);
        // For width 641 in a 642-wide buffer, byte 641 repeats byte 640.
        if (nv12.width() > width) luma[width] = luma[width - 1];
    }
    // Chroma is half size rounded up: 641x479 gives 321x240 pairs, each one U byte then one V
    // byte.
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    for (int row = 0; row < nv12.heightOfPlane(1); ++row) {
        uint8_t* pairs = nv12.baseAddressOfPlane(1) + row * nv12.bytesPerRowOfPlane(1);
        const int source = std::min(row, chromaHeight - 1);
        const uint8_t* u = i420.dataU() + source * i420.strideU;
        const uint8_t* v = i420.dataV() + source * i420.strideV;
        for (int pair = 0; pair < chromaWidth; ++pair) {
            pairs[2 * pair] = u[pair];
            pairs[2 * pair + 1] = v[pair];
        }
    }
}

}  // namespace

std::shared_ptr<QZRtcPipSink> QZRtcPipSink::create() { return std::make_shared<QZRtcPipSink>(); }

QZRtcPipSink::~QZRtcPipSink() { detach(); }

void QZRtcPipSink::setLayer(const std::shared_ptr<ui::SampleBufferDisplayLayer>& layer) {
    std::lock_guard lock(mutex_);
    layer_ = layer;
}

std::shared_ptr<ui::SampleBufferDisplayLayer> QZRtcPipSink::layer() const {
    std::lock_guard lock(mutex_);
    return layer_.lock();
}

void QZRtcPipSink::setOnFrameEnqueued(Block block) { onFrameEnqueued_.set(std::move(block)); }

void QZRtcPipSink::detach() {
    onFrameEnqueued_.set(nullptr);
    std::lock_guard lock(mutex_);
    layer_.reset();
    outputPool_.reset();
    outputWidth_ = outputHeight_ = 0;
    conversionPool_.reset();
    conversionWidth_ = conversionHeight_ = 0;
}

void QZRtcPipSink::renderFrame(const std::shared_ptr<const media::VideoFrame>& frame) {
    // Without a layer nothing is converted at all.
    if (!frame || !layer()) return;
    std::string bufferClass = "none";
    auto source = copyPixelBufferFromFrame(*frame, bufferClass);
    // exchange makes the diagnostic fire only for the first frame that gets here, even when its
    // conversion failed; that case is reported as none with 0x0.
    if (!firstFrameReported_.exchange(true)) reportFirstFrame(source ? bufferClass : "none", source.get());
    if (!source) return;

    {
        // The lock is taken again here, since the conversion released it, and the layer is looked
        // up again because it may have gone meanwhile.
        std::lock_guard lock(mutex_);
        auto layer = layer_.lock();
        if (!layer) return;
        auto picture = rotatedPicture(*source);
        auto sample = picture ? sampleBufferFrom(picture, frame->timeStampNs()) : nullptr;
        if (!sample) return;
        // A failed layer is flushed before the readiness check. A layer that is not ready drops
        // this frame rather than holding it.
        if (layer->status() == ui::DisplayLayerStatus::failed) layer->flush();
        if (!layer->isReadyForMoreMediaData()) return;
        layer->enqueue(sample);
    }
    // The block is posted to the main queue only after a frame was actually enqueued, and outside
    // the lock.
    if (auto enqueued = onFrameEnqueued_.take()) base::Queue::main()->async(std::move(enqueued));
}

void QZRtcPipSink::reportFirstFrame(const std::string& bufferClass, const media::PixelBuffer* buffer) {
    std::string payload = "{\"buf_class\":\"" + bufferClass + "\",\"w\":" + std::to_string(buffer ? buffer->width() : 0) +
                          ",\"h\":" + std::to_string(buffer ? buffer->height() : 0) + "}";
    QZDiagnostics::report("mon_pip_sink_frame", payload);
}

std::shared_ptr<media::PixelBuffer> QZRtcPipSink::copyPixelBufferFromFrame(const media::VideoFrame& frame,
                                                                            std::string& classOut) {
    // A native buffer is returned as is, with no copy or pool.
    if (frame.nativeBuffer()) {
        classOut = "cv";
        return frame.nativeBuffer();
    }
    classOut = "i420";
    auto i420 = frame.toI420();
    // A failed conversion, or a zero or negative size, yields null.
    if (!i420 || i420->width <= 0 || i420->height <= 0) return nullptr;
    std::lock_guard lock(mutex_);
    auto pool = nv12PoolForWidth(i420->width, i420->height);
    auto buffer = pool ? pool->createPixelBuffer() : nullptr;
    if (!buffer) return nullptr;
    buffer->lockBaseAddress();
    copyI420IntoNv12(*i420, *buffer);
    buffer->unlockBaseAddress();
    return buffer;
}

std::shared_ptr<media::PixelBufferPool> QZRtcPipSink::poolForWidth(uint64_t width, uint64_t height) {
    // The pool is reused while the size matches. Otherwise it is dropped and its size zeroed
    // before a new one is made, so a failed creation leaves no stale size behind.
    if (outputPool_ && width == outputWidth_ && height == outputHeight_) return outputPool_;
    outputPool_.reset();
    outputWidth_ = outputHeight_ = 0;
    if (width == 0 || height == 0) return nullptr;
    outputPool_ = media::PixelBufferPool::create(media::PixelFormat::BGRA, static_cast<int>(width),
                                                 static_cast<int>(height));
    if (outputPool_) {
        outputWidth_ = width;
        outputHeight_ = height;
    }
    return outputPool_;
}

std::shared_ptr<media::PixelBufferPool> QZRtcPipSink::nv12PoolForWidth(int32_t width, int32_t height) {
    if (conversionPool_ && width == conversionWidth_ && height == conversionHeight_) return conversionPool_;
    conversionPool_.reset();
    conversionWidth_ = conversionHeight_ = 0;
    // NV12 buffers here need even sizes: odd pictures get a spare column or row.
    if (width <= 0 || height <= 0) return nullptr;
    // Sizes round up to even, so 641x479 becomes 642x480. The unrounded size is kept as the key,
    // so the same odd picture reuses this pool.
    conversionPool_ = media::PixelBufferPool::create(media::PixelFormat::NV12, (width + 1) & ~1, (height + 1) & ~1);
    if (conversionPool_) {
        conversionWidth_ = width;
        conversionHeight_ = height;
    }
    return conversionPool_;
}

// The picture turned a quarter turn right: the source's left column becomes the top row.
std::shared_ptr<media::PixelBuffer> QZRtcPipSink::rotatedPicture(const media::PixelBuffer& source) {
    // Width and height are swapped for the turned picture: a 640x480 source needs a 480x640 pool.
    auto pool = poolForWidth(static_cast<uint64_t>(source.height()), static_cast<uint64_t>(source.width()));
    auto output = pool ? pool->createPixelBuffer() : nullptr;
    if (!output) return nullptr;
    const int width = source.width(), height = source.height();
    auto pixels = media::copyBgraPixels(source);
    output->lockBaseAddress();
    for (int y = 0; y < output->height(); ++y) {
        uint8_t* out = output->baseAddress() + y * output->bytesPerRow();
        for (int x = 0; x < output->width(); ++x) {
            // Output pixel (x, y) reads source row height-1-x, column y. For a 4x2 source, output
            // (0,0) takes row 1, column 0, so the bottom-left pixel lands at the top left.
            const uint8_t* in = pixels.data() + (static_cast<size_t>(height - 1 - x) * width + y) * 4;
            std::memcpy(out + 4 * x, in, 4);
        }
    }
    output->unlockBaseAddress();
    return output;
}

std::shared_ptr<media::SampleBuffer> QZRtcPipSink::sampleBufferFrom(const std::shared_ptr<media::PixelBuffer>& buffer,
                                                                    int64_t timeNs) {
    if (!buffer) return nullptr;
    // The timestamp uses a timescale of 1e9, so 1,500,000,000 ns is 1.5 s. There is no duration,
    // and each sample is marked to display immediately.
    return media::SampleBuffer::withPixelBuffer(buffer, media::Time::make(timeNs, 1000000000), media::Time::invalid(),
                                                {{{media::kSampleAttachmentDisplayImmediately, true}}});
}
