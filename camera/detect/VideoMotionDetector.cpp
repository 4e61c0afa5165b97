/*
 * Averages each 16 x 16 sector of a picture, compares the grid with the one kept from the previous
 * call, and keeps the new grid as the next reference whatever the outcome. Both the setter and
 * processImage throw before any state changes, so a rejected input leaves the detector as it was.
 */
#include "camera/detect/VideoMotionDetector.h"

#include <stdexcept>

#include "camera/detect/CVImageBufferWrapper.h"

void VideoMotionDetector::setMotionDetectingPrecision(double precision) {
    // Written as a negated range test so that a NaN precision is rejected too.
    if (!(precision >= 0 && precision <= 1)) throw std::invalid_argument("Incorrect precision: Value must be from 0.0 to 1.0");
    motionDetectingPrecision_ = precision;
}

void VideoMotionDetector::processImage(const CVImageBufferWrapper* image) {
    if (!image) throw std::invalid_argument("Incorrect image: Image wrapper must be not nil");
    if (image->imageWidth() < minimumImageWidth() || image->imageHeight() < minimumImageHeight()) {
        throw std::invalid_argument(
            "Incorrect image: Image size must be more than minimumImageWidth and minimumImageHeight");
    }
    // Integer division drops partial strips: a 100 x 40 picture gives 6 columns and 2 rows, 12
    // sectors.
    const int columns = image->imageWidth() / kSectorSize;
    const int rows = image->imageHeight() / kSectorSize;
    std::vector<ComparableColor> sectors;
    sectors.reserve(size_t(columns) * rows);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) sectors.push_back(sectorAverageColor(*image, row, column));
    }
    motionDetected_ = differsFromPrevious(sectors, columns, rows);
    sectorsAverageColors_ = std::move(sectors);
    sectorColumns_ = columns;
    sectorRows_ = rows;
}

ComparableColor VideoMotionDetector::sectorAverageColor(const CVImageBufferWrapper& image, int row, int column) const {
    int red = 0;
    int green = 0;
    int blue = 0;
    // 16 / 4 gives 4 samples per side, 16 per sector, at offsets 0, 4, 8 and 12 in both
    // directions.
    constexpr int kSamplesPerSide = kSectorSize / kSampleStep;
    for (int sy = 0; sy < kSamplesPerSide; ++sy) {
        for (int sx = 0; sx < kSamplesPerSide; ++sx) {
            ComparableColor sample = image.getColorOfPixelAtX(column * kSectorSize + sx * kSampleStep,
                                                              row * kSectorSize + sy * kSampleStep);
            red += sample.red();
            green += sample.green();
            blue += sample.blue();
        }
    }
    constexpr int kSamples = kSamplesPerSide * kSamplesPerSide;
    // Integer division truncates each channel's average.
    return ComparableColor(uint8_t(red / kSamples), uint8_t(green / kSamples), uint8_t(blue / kSamples));
}

// Sectors are compared only on the same grid: a picture of another size (another preset, or
// turned to portrait with as many sectors) becomes the new reference without reporting motion.
bool VideoMotionDetector::differsFromPrevious(const std::vector<ComparableColor>& sectors, int columns, int rows) const {
    if (sectors.empty() || sectorsAverageColors_.empty()) return false;
    if (columns != sectorColumns_ || rows != sectorRows_) return false;
    // The default precision 0.6 gives an epsilon of 0.4.
    const double epsilon = 1 - motionDetectingPrecision_;
    for (size_t index = 0; index < sectors.size(); ++index) {
        // Stops at the first differing sector; the rest are not compared.
        if (!sectors[index].equalsToColor(sectorsAverageColors_[index], epsilon)) return true;
    }
    return false;
}
