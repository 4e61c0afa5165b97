#include "platform/media/SyntheticVideoSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/media/PixelBuffer.h"

namespace media {

namespace {

constexpr uint8_t kStampMarker[] = {1, 0, 1, 1};
constexpr int kStampMarkerCells = sizeof kStampMarker;
constexpr int kStampTimeBits = 64;
constexpr int kStampCells = kStampMarkerCells + kStampTimeBits;
// Each cell is 4 pixels wide; only its 3 x 3 inner pixels (columns and rows 1-3) are painted.
constexpr int kCellSize = 4;

void paintCell(PixelBuffer& picture, int cell, bool bright) {
    uint8_t value = bright ? 255 : 0;
    for (int y = 1; y < kCellSize; ++y) {
        uint8_t* row = picture.baseAddress() + size_t(y) * picture.bytesPerRow();
        for (int x = cell * kCellSize + 1; x < (cell + 1) * kCellSize; ++x) {
            std::memset(row + 4 * x, value, 3);
            row[4 * x + 3] = 255;
        }
    }
}

bool cellIsBright(const PixelBuffer& picture, int cell) {
    const uint8_t* pixel = picture.baseAddressOfPlane(0) + 2 * picture.bytesPerRow() + 4 * size_t(cell * kCellSize + 2);
    return (int(pixel[0]) + pixel[1] + pixel[2]) > 3 * 127;
}

}  // namespace

void SyntheticVideoSource::setBrightness(double brightness) { brightness_ = std::clamp(brightness, 0.0, 1.0); }

void SyntheticVideoSource::lookColor(Look look, uint8_t bgr[3]) {
    if (look == Look::back) {
        bgr[0] = 210, bgr[1] = 130, bgr[2] = 40;
    } else {
        bgr[0] = 50, bgr[1] = 130, bgr[2] = 220;
    }
}

int SyntheticVideoSource::stampWidth() { return kStampCells * kCellSize; }

void SyntheticVideoSource::drawPicture(PixelBuffer& picture, const PictureRequest& request) {
    const int width = picture.width();
    const int height = picture.height();
    const double brightness = brightness_;
    uint8_t color[3];
    lookColor(look_, color);

    // The ramp depends on the column only: draw one row and copy it down.
    std::vector<uint8_t> row(size_t(width) * 4);
    for (int x = 0; x < width; ++x) {
        int column = request.mirrored ? width - 1 - x : x;
        double factor = brightness * (0.55 + 0.45 * column / std::max(1, width - 1));
        for (int channel = 0; channel < 3; ++channel) {
            row[4 * size_t(x) + channel] = static_cast<uint8_t>(std::lround(color[channel] * factor));
        }
        row[4 * size_t(x) + 3] = 255;
    }
    picture.lockBaseAddress();
    for (int y = 0; y < height; ++y) {
        std::memcpy(picture.baseAddress() + size_t(y) * picture.bytesPerRow(), row.data(), row.size());
    }

    if (movingObject_) {
        int side = std::max(16, height / 6);
        int travel = std::max(1, width - side);
        int step = std::max(4, width / 90);
        int left = static_cast<int>((request.frameNumber * step) % travel);
        if (request.mirrored) left = width - side - left;
        auto value = static_cast<uint8_t>(std::lround(255 * brightness));
        for (int y = (height - side) / 2; y < (height + side) / 2; ++y) {
            uint8_t* line = picture.baseAddress() + size_t(y) * picture.bytesPerRow();
            for (int x = std::max(0, left); x < std::min(width, left + side); ++x) {
                std::memset(line + 4 * size_t(x), value, 3);
            }
        }
    }

    if (stampsCaptureTime_ && width >= stampWidth() && height >= kCellSize) drawStamp(picture, request.captureTime);
    picture.unlockBaseAddress();
}

void SyntheticVideoSource::drawStamp(PixelBuffer& picture, double captureTime) const {
    auto micros = static_cast<uint64_t>(std::llround(captureTime * 1e6));
    for (int cell = 0; cell < kStampMarkerCells; ++cell) paintCell(picture, cell, kStampMarker[cell]);
    for (int bit = 0; bit < kStampTimeBits; ++bit) {
        paintCell(picture, kStampMarkerCells + bit, (micros >> (kStampTimeBits - 1 - bit)) & 1);
    }
}

std::optional<double> SyntheticVideoSource::readCaptureTimeStamp(const PixelBuffer& picture) {
    if (picture.format() != PixelFormat::BGRA || picture.width() < stampWidth() || picture.height() < kCellSize) {
        return std::nullopt;
    }
    for (int cell = 0; cell < kStampMarkerCells; ++cell) {
        if (cellIsBright(picture, cell) != bool(kStampMarker[cell])) return std::nullopt;
    }
    uint64_t micros = 0;
    for (int bit = 0; bit < kStampTimeBits; ++bit) {
        micros = (micros << 1) | (cellIsBright(picture, kStampMarkerCells + bit) ? 1 : 0);
    }
    return double(micros) / 1e6;
}

SyntheticVideoSource::Look SyntheticVideoSource::lookOf(const PixelBuffer& picture) {
    uint64_t blue = 0;
    uint64_t red = 0;
    for (int y = 0; y < picture.height(); y += 8) {
        const uint8_t* row = picture.baseAddressOfPlane(0) + size_t(y) * picture.bytesPerRow();
        for (int x = 0; x < picture.width(); x += 8) {
            blue += row[4 * size_t(x)];
            red += row[4 * size_t(x) + 2];
        }
    }
    return blue > red ? Look::back : Look::front;
}

}  // namespace media
