#pragma once
// Tells whether a picture differs from the previous analysed one. The picture is cut into
// 16 x 16-pixel sectors from the top-left corner (a right or bottom strip narrower than 16 is
// left out); a sector's colour is the average of 16 samples, every 4th pixel of every 4th row.
// Motion is the first sector whose colour moved by more than (1 - precision) x 764 in summed
// channel differences. The first picture, and a picture of another sector grid than the one
// before, only become the reference.
#include <vector>

#include "camera/detect/ComparableColor.h"

class CVImageBufferWrapper;

class VideoMotionDetector {
public:
    static constexpr int minimumImageWidth() { return 16; }
    static constexpr int minimumImageHeight() { return 16; }
    static constexpr int kSectorSize = 16;
    static constexpr int kSampleStep = 4;

    // Throws std::invalid_argument ("Incorrect image: ...") for no picture or one smaller than
    // the minimum size.
    void processImage(const CVImageBufferWrapper* image);
    bool motionDetected() const { return motionDetected_; }
    double motionDetectingPrecision() const { return motionDetectingPrecision_; }
    // Throws std::invalid_argument ("Incorrect precision: ...") outside 0 to 1.
    void setMotionDetectingPrecision(double precision);

private:
    ComparableColor sectorAverageColor(const CVImageBufferWrapper& image, int row, int column) const;
    bool differsFromPrevious(const std::vector<ComparableColor>& sectors, int columns, int rows) const;

    std::vector<ComparableColor> sectorsAverageColors_;
    int sectorColumns_ = 0;
    int sectorRows_ = 0;
    bool motionDetected_ = false;
    double motionDetectingPrecision_ = 0.6;
};
