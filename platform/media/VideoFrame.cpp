/*
 * Holds a picture either as a native pixel buffer or as an I420 copy, and converts between the
 * two. toI420 returns the stored copy, or builds a new one on each call from the native buffer.
 * BGRA is converted pixel by pixel, taking chroma from the top-left pixel of each 2 x 2 block. Any
 * other format is copied plane by plane through ChromaRow, which hides whether chroma is
 * interleaved or split into two planes. copyBgraPixels goes the other way for display, repeating
 * each chroma sample over two columns and two rows.
 */
#include "platform/media/VideoFrame.h"

#include <algorithm>

#include "platform/media/PixelBuffer.h"
#include "platform/media/YuvColor.h"

namespace media {

namespace {

void bgraToYuv(const uint8_t* p, uint8_t& y, int& u, int& v) {
    y = lumaOfBgr(p[0], p[1], p[2]);
    u = blueDifferenceOfBgr(p[0], p[1], p[2]);
    v = redDifferenceOfBgr(p[0], p[1], p[2]);
}

// The chroma of a row of a 4:2:0 buffer (NV12 or I420): sample `pair` of each difference.
struct ChromaRow {
    const uint8_t* blue;
    const uint8_t* red;
    int step;  // NV12 interleaves the two

    ChromaRow(const PixelBuffer& buffer, int row) {
        // Two picture rows share one chroma row: rows 6 and 7 both read chroma row 3.
        const size_t chromaRow = size_t(row / 2);
        blue = buffer.baseAddressOfPlane(1) + chromaRow * buffer.bytesPerRowOfPlane(1);
        if (buffer.format() == PixelFormat::NV12) {
            // Interleaved chroma stores the blue difference and then the red, so red sits one byte
            // further on and both advance by 2.
            red = blue + 1;
            step = 2;
        } else {
            // Any format other than NV12 is read as having separate U and V planes.
            red = buffer.baseAddressOfPlane(2) + chromaRow * buffer.bytesPerRowOfPlane(2);
            step = 1;
        }
    }
    uint8_t blueAt(int pair) const { return blue[pair * step]; }
    uint8_t redAt(int pair) const { return red[pair * step]; }
};

std::shared_ptr<I420Buffer> fromPlanar(const PixelBuffer& buffer) {
    auto out = I420Buffer::create(buffer.width(), buffer.height());
    for (int row = 0; row < buffer.height(); ++row) {
        // Copies exactly width bytes per row, which drops any stride padding in the source.
        std::copy_n(buffer.baseAddressOfPlane(0) + row * buffer.bytesPerRowOfPlane(0), buffer.width(),
                    out->y.data() + row * out->strideY);
    }
    // Odd sizes round up: a width of 5 gives 3 chroma columns.
    int chromaWidth = (buffer.width() + 1) / 2;
    for (int row = 0; row < (buffer.height() + 1) / 2; ++row) {
        // Passes the even picture row of the pair, which maps back to this chroma row.
        const ChromaRow chroma(buffer, 2 * row);
        for (int column = 0; column < chromaWidth; ++column) {
            out->u[row * out->strideU + column] = chroma.blueAt(column);
            out->v[row * out->strideV + column] = chroma.redAt(column);
        }
    }
    return out;
}

std::shared_ptr<I420Buffer> fromBgra(const PixelBuffer& buffer) {
    auto out = I420Buffer::create(buffer.width(), buffer.height());
    for (int row = 0; row < buffer.height(); ++row) {
        const uint8_t* pixels = buffer.baseAddressOfPlane(0) + row * buffer.bytesPerRow();
        for (int column = 0; column < buffer.width(); ++column) {
            int u, v;
            bgraToYuv(pixels + 4 * column, out->y[row * out->strideY + column], u, v);
            // Chroma comes from one pixel per 2 x 2 block, without averaging. For example, the
            // pixel at column 4, row 6 fills chroma entry (2, 3), and its three neighbours add
            // nothing.
            if (row % 2 == 0 && column % 2 == 0) {
                out->u[(row / 2) * out->strideU + column / 2] = clampToByte(u);
                out->v[(row / 2) * out->strideV + column / 2] = clampToByte(v);
            }
        }
    }
    return out;
}

void yuvToBgra(int y, int u, int v, uint8_t* out) {
    yuvToBgr(y, u, v, out);
    out[3] = 255;
}

}  // namespace

std::vector<uint8_t> copyBgraPixels(const PixelBuffer& buffer) {
    const int width = buffer.width(), height = buffer.height();
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (int row = 0; row < height; ++row) {
        uint8_t* out = pixels.data() + static_cast<size_t>(row) * width * 4;
        if (buffer.format() == PixelFormat::BGRA) {
            const uint8_t* in = buffer.baseAddressOfPlane(0) + row * buffer.bytesPerRow();
            for (int column = 0; column < width; ++column) {
                // Colour is copied but alpha is forced to 255 whatever the source held, and row
                // padding is dropped.
                std::copy_n(in + 4 * column, 3, out + 4 * column);
                out[4 * column + 3] = 255;
            }
            continue;
        }
        const uint8_t* luma = buffer.baseAddressOfPlane(0) + row * buffer.bytesPerRowOfPlane(0);
        const ChromaRow chroma(buffer, row);
        for (int column = 0; column < width; ++column) {
            // column / 2 picks the chroma sample shared by each pair of columns.
            yuvToBgra(luma[column], chroma.blueAt(column / 2), chroma.redAt(column / 2), out + 4 * column);
        }
    }
    return pixels;
}

std::shared_ptr<I420Buffer> I420Buffer::create(int width, int height) {
    auto buffer = std::make_shared<I420Buffer>();
    buffer->width = width;
    buffer->height = height;
    buffer->strideY = width;
    // Strides equal the plane widths. For 5 x 3 the Y plane holds 15 bytes, and U and V hold 3 * 2
    // = 6 bytes each.
    buffer->strideU = buffer->strideV = (width + 1) / 2;
    buffer->y.assign(static_cast<size_t>(width) * height, 0);
    size_t chroma = static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
    buffer->u.assign(chroma, 128);
    buffer->v.assign(chroma, 128);
    return buffer;
}

VideoFrame::VideoFrame(std::shared_ptr<PixelBuffer> nativeBuffer, int rotation, int64_t timeStampNs)
    : native_(std::move(nativeBuffer)), rotation_(rotation), timeStampNs_(timeStampNs) {}

VideoFrame::VideoFrame(std::shared_ptr<const I420Buffer> i420, int64_t timeStampNs)
    : i420_(std::move(i420)), timeStampNs_(timeStampNs) {}

// A native buffer wins over an I420 copy. A frame holding neither reports 0.
int VideoFrame::width() const { return native_ ? native_->width() : (i420_ ? i420_->width : 0); }

int VideoFrame::height() const { return native_ ? native_->height() : (i420_ ? i420_->height : 0); }

std::shared_ptr<const I420Buffer> VideoFrame::toI420() const {
    if (i420_) return i420_;
    if (!native_) return nullptr;
    // Any format other than BGRA goes through the planar path. The result is not stored, so every
    // call converts again.
    return native_->format() == PixelFormat::BGRA ? fromBgra(*native_) : fromPlanar(*native_);
}

}  // namespace media
