#pragma once
// The engine of the file-based H.264 encoder: pictures are written into short movie files, and
// the H.264 NAL units are read back out of the current file while it grows. A one-picture probe
// file ("params.mp4") gives the avcC record with the SPS and PPS; the capture files
// ("capture1.mp4" to "capture5.mp4", in rotation) carry the stream. A new capture file takes over
// after a bit-rate change or at 50 MiB; the old one is read to the end of its media data and
// deleted. The units read are cut into access units, and each access unit is paired with the
// time of the oldest picture not yet matched.
//
// Threads: pictures on the caller's queue (under the encoder's lock); the probe and old-file
// completions on the writers' threads; reading, cutting and both callbacks on the serial read
// queue. Callbacks hold the encoder weakly.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/WeakCalls.h"

class YMVideoEncoder;
namespace base {
class SerialQueue;
}
namespace media {
class FileChangeSource;
class SampleBuffer;
}  // namespace media

using YMNALUnits = std::vector<std::vector<uint8_t>>;

// Cuts a stream of NAL units into access units: a unit begins a new one when its reference bits
// or IDR-ness differ from the previous unit's in the ways that mark a new picture, or when it is a
// slice whose first_mb_in_slice is 0.
// The last access unit stays open until the next one begins.
class AccessUnitCutter {
public:
    // Adds the unit; returns the access unit it closed, if it began a new one.
    std::optional<YMNALUnits> onNALU(std::vector<uint8_t> unit);

private:
    bool beginsAccessUnit(const std::vector<uint8_t>& unit) const;

    YMNALUnits pendingNALU_;
    int prevNalIdc_ = 0;
    int prevNalType_ = 0;
};

class YMAVEncoder : public std::enable_shared_from_this<YMAVEncoder>, public base::WeakCalls<YMAVEncoder> {
public:
    using OutputBlock = std::function<void(YMNALUnits units, int64_t pts)>;
    using ParamsBlock = std::function<void(const std::vector<uint8_t>& avcC)>;

    static constexpr int64_t kMaxCaptureFileBytes = 52428800;

    // Files go into `folder`.
    static std::shared_ptr<YMAVEncoder> encoderForHeight(int height, int width, uint64_t bitrate,
                                                         const std::string& folder);
    ~YMAVEncoder();

    void encodeWithBlock(OutputBlock output, ParamsBlock params);
    // Whether the current capture file took the picture (a file still opening turns pictures away).
    bool encodeFrame(const std::shared_ptr<media::SampleBuffer>& sample);
    std::vector<uint8_t> getConfigData() const;
    void shutdown();

    uint64_t bitrate() const;
    // The next picture starts a new capture file at this rate.
    void setBitrate(uint64_t bitrate);
    int currentFile() const;
    std::string captureFilePath(int number) const;

    struct Params {
        std::vector<uint8_t> avcC;
        int lengthSize = 4;
    };
    // The avcC of the first enabled track of a probe file; none when any box on the way is missing.
    static std::optional<Params> parseParams(const std::string& path);

    YMAVEncoder(int height, int width, uint64_t bitrate, std::string folder);

private:
    void onParamsCompletion();
    void startReading();
    void swapWriters();
    void swapFiles(const std::string& oldPath);
    bool openForReading(const std::string& path);
    void onFileUpdate();
    // Skips the boxes before the media data; returns the bytes left to read after its header.
    int64_t seekMediaData(int64_t available);
    void readAndDeliver(int64_t available);
    bool readFully(void* buffer, size_t size);
    void onEncodedFrame(YMNALUnits units);
    int64_t readPosition() const;

    const int height_;
    const int width_;
    const std::string folder_;
    std::shared_ptr<base::SerialQueue> readQueue_;

    mutable std::mutex mutex_;  // the encoder's lock
    std::shared_ptr<YMVideoEncoder> headerWriter_;
    std::shared_ptr<YMVideoEncoder> writer_;
    std::shared_ptr<media::FileChangeSource> readSource_;
    std::string readingPath_;
    bool swapping_ = false;
    bool needParams_ = true;
    bool bitrateChanged_ = false;
    bool shutDown_ = false;
    int currentFile_ = 1;
    uint64_t bitrate_;
    std::vector<uint8_t> avcC_;
    OutputBlock outputBlock_;
    ParamsBlock paramsBlock_;

    std::mutex timesMutex_;
    std::deque<int64_t> times_;

    // Read queue only.
    int inputFile_ = -1;
    int lengthSize_ = 4;
    bool foundMDAT_ = false;
    uint64_t posMDAT_ = 0;
    int64_t bytesToNextAtom_ = 0;
    AccessUnitCutter cutter_;
};
