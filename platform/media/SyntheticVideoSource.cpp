/*
 * Draws the synthetic camera picture and reads it back. drawPicture builds a Scene once per
 * picture, holding one precomputed ramp row, the square's bounds and an optional time stamp, and
 * then paints it row by row. BGRA buffers are painted directly. NV12 buffers are painted two BGRA
 * rows at a time and converted through libyuv, copying any pair that repeats the one above it.
 * readCaptureTimeStamp and lookOf are the readers: they sample pixels from the picture to recover
 * the stamp and the look.
 */
#include "platform/media/SyntheticVideoSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <libyuv.h>

#include "platform/media/ImageOps.h"
#include "platform/media/PixelBuffer.h"

namespace media {

namespace {

// The marker cells come before the time bits. A picture whose first cells do not match this
// pattern is read as having no stamp.
constexpr uint8_t kStampMarker[] = {1, 0, 1, 1};
constexpr int kStampMarkerCells = sizeof kStampMarker;
constexpr int kStampTimeBits = 64;
// There are 4 marker cells and 64 time cells, 68 in all, so stampWidth is 68 * 4 = 272 pixels.
constexpr int kStampCells = kStampMarkerCells + kStampTimeBits;
// Each cell is 4 pixels wide; only its 3 x 3 inner pixels (columns and rows 1-3) are painted.
constexpr int kCellSize = 4;

bool cellIsBright(const PixelBuffer& picture, int cell) {
    // Samples the centre of the cell's painted 3 x 3 block. The cell counts as bright when its
    // channel sum exceeds 381, midway between the 0 and 255 that cells are painted with.
    const Rgba8 color = ImageOps::pixelColor(picture, cell * kCellSize + 2, 2);
    return (int(color.red) + color.green + color.blue) > 3 * 127;
}

// One picture, row by row in BGRA: the ramp, the moving square and the stamp.
class Scene {
public:
    Scene(int width, int height, const uint8_t color[3], double brightness, bool movingObject,
          std::optional<uint64_t> stampMicros, const PictureRequest& request)
        : ramp_(size_t(width) * 4), stampMicros_(stampMicros) {
        // The ramp depends on the column only.
        for (int x = 0; x < width; ++x) {
            // For example, with width 101 column 0 gets a factor of 0.55 and column 100 a factor
            // of 1.0. With a channel value of 220 at full brightness, that gives 121 and 220.
            int column = request.mirrored ? width - 1 - x : x;
            double factor = brightness * (0.55 + 0.45 * column / std::max(1, width - 1));
            for (int channel = 0; channel < 3; ++channel) {
                ramp_[4 * size_t(x) + channel] = static_cast<uint8_t>(std::lround(color[channel] * factor));
            }
            ramp_[4 * size_t(x) + 3] = 255;
        }
        if (movingObject) {
            // For a 640 x 480 picture: side is 80, travel is 560 and step is 7. Frame 100 then
            // gives left = 700 % 560 = 140, or 640 - 80 - 140 = 420 when mirrored.
            int side = std::max(16, height / 6);
            int travel = std::max(1, width - side);
            int step = std::max(4, width / 90);
            // The modulo wraps the square back to the left edge once it has crossed the travel.
            int left = static_cast<int>((request.frameNumber * step) % travel);
            if (request.mirrored) left = width - side - left;
            squareTop_ = (height - side) / 2;
            squareBottom_ = (height + side) / 2;
            squareLeft_ = std::max(0, left);
            squareRight_ = std::min(width, left + side);
            squareValue_ = static_cast<uint8_t>(std::lround(255 * brightness));
        }
    }

    void paintRow(int y, uint8_t* row) const {
        // Every row starts as the ramp. The square and the stamp are painted over it, so alpha
        // stays 255 throughout.
        std::memcpy(row, ramp_.data(), ramp_.size());
        if (inSquare(y)) {
            for (int x = squareLeft_; x < squareRight_; ++x) std::memset(row + 4 * size_t(x), squareValue_, 3);
        }
        // Row 0 is never painted with cells, so with each cell's first column left out, no stamp
        // pixel falls on a row or column that is a multiple of 4.
        if (stampMicros_ && y >= 1 && y < kCellSize) {
            for (int cell = 0; cell < kStampCells; ++cell) paintCell(row, cell, cellBright(cell));
        }
    }

    // Without a moving object, top and bottom both stay 0, so no row is in the square.
    bool inSquare(int y) const { return y >= squareTop_ && y < squareBottom_; }
    // This covers rows 0 to 3, unpainted row 0 included. drawNv12 uses it to keep pairs of rows
    // that touch the stamp from being copied.
    bool inStamp(int y) const { return stampMicros_ && y < kCellSize; }

private:
    bool cellBright(int cell) const {
        if (cell < kStampMarkerCells) return kStampMarker[cell];
        // Time bits go most significant first: cell 4 carries bit 63 and cell 67 carries bit 0.
        return (*stampMicros_ >> (kStampTimeBits - 1 - (cell - kStampMarkerCells))) & 1;
    }

    // Only a cell's 3 x 3 inner pixels are painted.
    static void paintCell(uint8_t* row, int cell, bool bright) {
        for (int x = cell * kCellSize + 1; x < (cell + 1) * kCellSize; ++x) {
            std::memset(row + 4 * x, bright ? 255 : 0, 3);
            row[4 * x + 3] = 255;
        }
    }

    std::vector<uint8_t> ramp_;
    int squareTop_ = 0;
    int squareBottom_ = 0;
    int squareLeft_ = 0;
    int squareRight_ = 0;
    uint8_t squareValue_ = 0;
    std::optional<uint64_t> stampMicros_;
};

void drawBgra(const Scene& scene, PixelBuffer& picture) {
    for (int y = 0; y < picture.height(); ++y) {
        scene.paintRow(y, picture.baseAddress() + size_t(y) * picture.bytesPerRow());
    }
}

// A pair of rows at a time, converted as the encoder converted the BGRA picture; a pair like the
// one above (most are) is copied from it instead.
void drawNv12(const Scene& scene, PixelBuffer& picture) {
    const int width = picture.width();
    const size_t lumaStride = picture.bytesPerRowOfPlane(0);
    const size_t chromaStride = picture.bytesPerRowOfPlane(1);
    const int bgraStride = width * 4;
    // Scratch space for the two BGRA rows of the pair being converted.
    std::vector<uint8_t> rows(size_t(bgraStride) * 2);
    for (int y = 0; y < picture.height(); y += 2) {
        uint8_t* luma = picture.baseAddressOfPlane(0) + size_t(y) * lumaStride;
        uint8_t* chroma = picture.baseAddressOfPlane(1) + size_t(y / 2) * chromaStride;
        // A pair repeats the one above when neither pair touches the stamp and both of its rows
        // have the same square membership as the rows two above. Then the ramp and the square give
        // identical pixels. For example, rows 100 and 101 inside the square, below rows 98 and 99
        // also inside it, are copied.
        const bool likeAbove = y > 0 && !scene.inStamp(y) && !scene.inStamp(y - 2) &&
                               scene.inSquare(y) == scene.inSquare(y - 2) &&
                               scene.inSquare(y + 1) == scene.inSquare(y - 1);
        if (likeAbove) {
            // Luma rows are consecutive, so one copy of 2 strides moves both rows. The pair shares
            // one chroma row.
            std::memcpy(luma, luma - 2 * lumaStride, 2 * lumaStride);
            std::memcpy(chroma, chroma - chromaStride, chromaStride);
            continue;
        }
        scene.paintRow(y, rows.data());
        scene.paintRow(y + 1, rows.data() + bgraStride);
        // libyuv's ARGB is B, G, R, A in memory, which is the byte order of the scene rows.
        libyuv::ARGBToNV12(rows.data(), bgraStride, luma, int(lumaStride), chroma, int(chromaStride), width, 2);
    }
}

}  // namespace

void SyntheticVideoSource::setBrightness(double brightness) { brightness_ = std::clamp(brightness, 0.0, 1.0); }

void SyntheticVideoSource::lookColor(Look look, uint8_t bgr[3]) {
    if (look == Look::back) {
        // Back is blue-dominant and front red-dominant. lookOf depends on this difference.
        bgr[0] = 210, bgr[1] = 130, bgr[2] = 40;
    } else {
        bgr[0] = 50, bgr[1] = 130, bgr[2] = 220;
    }
}

int SyntheticVideoSource::stampWidth() { return kStampCells * kCellSize; }

void SyntheticVideoSource::drawPicture(PixelBuffer& picture, const PictureRequest& request) {
    uint8_t color[3];
    lookColor(look_, color);
    std::optional<uint64_t> stampMicros;
    // The stamp is only drawn when it fits whole; readCaptureTimeStamp applies the same size test.
    if (stampsCaptureTime_ && picture.width() >= stampWidth() && picture.height() >= kCellSize) {
        // Seconds are rounded to whole microseconds; for example, 1.5 becomes 1500000.
        stampMicros = static_cast<uint64_t>(std::llround(request.captureTime * 1e6));
    }
    const Scene scene(picture.width(), picture.height(), color, brightness_, movingObject_, stampMicros, request);
    picture.lockBaseAddress();
    // Any format other than NV12 is drawn as BGRA.
    if (picture.format() == PixelFormat::NV12) {
        drawNv12(scene, picture);
    } else {
        drawBgra(scene, picture);
    }
    picture.unlockBaseAddress();
}

std::optional<double> SyntheticVideoSource::readCaptureTimeStamp(const PixelBuffer& picture) {
    if (picture.width() < stampWidth() || picture.height() < kCellSize) {
        return std::nullopt;
    }
    for (int cell = 0; cell < kStampMarkerCells; ++cell) {
        if (cellIsBright(picture, cell) != bool(kStampMarker[cell])) return std::nullopt;
    }
    uint64_t micros = 0;
    for (int bit = 0; bit < kStampTimeBits; ++bit) {
        // Shifts the bits in most significant first, which is the reverse of the order cellBright
        // hands them out in.
        micros = (micros << 1) | (cellIsBright(picture, kStampMarkerCells + bit) ? 1 : 0);
    }
    return double(micros) / 1e6;
}

SyntheticVideoSource::Look SyntheticVideoSource::lookOf(const PixelBuffer& picture) {
    uint64_t blue = 0;
    uint64_t red = 0;
    // Samples every eighth pixel in both directions. Ties between blue and red go to the front
    // look.
    for (int y = 0; y < picture.height(); y += 8) {
        for (int x = 0; x < picture.width(); x += 8) {
            const Rgba8 color = ImageOps::pixelColor(picture, x, y);
            blue += color.blue;
            red += color.red;
        }
    }
    return blue > red ? Look::back : Look::front;
}

}  // namespace media
