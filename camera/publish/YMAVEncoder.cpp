/*
 * Encodes pictures to H.264 through file writers and turns what they write back into access units.
 * A writer fills capture files numbered 1 to 5 in rotation, while the read queue follows the
 * current file as it grows: it skips to its media data box, cuts its length-prefixed NAL units
 * into access units and hands each to the output block with the oldest queued capture time. The
 * first picture also goes to a params writer, whose finished file yields the avcC record and the
 * NAL length size; reading starts only after that. A bitrate change or an oversized file moves
 * writing to the next file, then drains and deletes the old one. mutex_ guards the writers and
 * blocks, timesMutex_ the time queue.
 */
#include "camera/publish/YMAVEncoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <utility>

#include "camera/publish/YMMP4Atom.h"
#include "camera/publish/YMNALUnit.h"
#include "camera/publish/YMVideoEncoder.h"
#include "platform/base/Queue.h"
#include "platform/media/FileChangeSource.h"
#include "platform/media/SampleBuffer.h"

namespace {

constexpr uint32_t kMdat = YMMP4Atom::fourCC("mdat");
constexpr int kCaptureFiles = 5;

// Reads count bytes, most significant first; counts up to 8 fit the result.
uint64_t bigEndian(const uint8_t* bytes, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

// 0 when the size cannot be read, which callers treat as nothing available.
int64_t fileSize(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 ? info.st_size : 0;
}

int64_t fileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

}  // namespace

// Delivery trails by one access unit: a group is returned only when the first unit of the next
// group arrives. Empty units are dropped because their header byte is needed.
std::optional<YMNALUnits> AccessUnitCutter::onNALU(std::vector<uint8_t> unit) {
    if (unit.empty()) return std::nullopt;
    std::optional<YMNALUnits> closed;
    if (!pendingNALU_.empty() && beginsAccessUnit(unit)) closed = std::exchange(pendingNALU_, {});
    // The masks keep the bits in place, so idc is 0, 0x20, 0x40 or 0x60.
    prevNalIdc_ = unit[0] & 0x60;
    prevNalType_ = unit[0] & 0x1F;
    pendingNALU_.push_back(std::move(unit));
    return closed;
}

bool AccessUnitCutter::beginsAccessUnit(const std::vector<uint8_t>& unit) const {
    const int idc = unit[0] & 0x60;
    const int type = unit[0] & 0x1F;
    if (idc != prevNalIdc_ && (idc == 0 || prevNalIdc_ == 0)) return true;
    // Example: an IDR slice 0x65 (idc 0x60, type 5) followed by 0x41 (idc 0x40, type 1). The idc
    // differs but neither is 0; the type leaves 5, so 0x41 opens a new access unit.
    if (type != prevNalType_ && (type == 5 || prevNalType_ == 5)) return true;
    if (type >= 1 && type <= 5) {
        YMNALUnit reader(unit.data(), unit.size());
        return reader.getUE() == 0;  // first_mb_in_slice
    }
    return false;
}

// Height comes before width, as in the constructor.
std::shared_ptr<YMAVEncoder> YMAVEncoder::encoderForHeight(int height, int width, uint64_t bitrate,
                                                           const std::string& folder) {
    return std::make_shared<YMAVEncoder>(height, width, bitrate, folder);
}

YMAVEncoder::YMAVEncoder(int height, int width, uint64_t bitrate, std::string folder)
    : height_(height), width_(width), folder_(std::move(folder)),
      readQueue_(base::SerialQueue::create("YMAVEncoder.read")), bitrate_(bitrate) {
    // The params writer gets the same size and rate as the capture writer; its file is used only
    // for the decoder configuration.
    headerWriter_ = YMVideoEncoder::encoderForPath(folder_ + "/params.mp4", height_, width_, bitrate_);
    writer_ = YMVideoEncoder::encoderForPath(captureFilePath(currentFile_), height_, width_, bitrate_);
}

YMAVEncoder::~YMAVEncoder() {
    shutdown();
    // Queued reads hold the encoder weakly and find it gone.
    readQueue_.reset();
    if (inputFile_ >= 0) close(inputFile_);
}

std::string YMAVEncoder::captureFilePath(int number) const {
    return folder_ + "/capture" + std::to_string(number) + ".mp4";
}

// onEncodedFrame and onParamsCompletion copy the blocks under the same lock, so they may be
// replaced while encoding runs.
void YMAVEncoder::encodeWithBlock(OutputBlock output, ParamsBlock params) {
    std::lock_guard lock(mutex_);
    outputBlock_ = std::move(output);
    paramsBlock_ = std::move(params);
}

std::vector<uint8_t> YMAVEncoder::getConfigData() const {
    std::lock_guard lock(mutex_);
    return avcC_;
}

uint64_t YMAVEncoder::bitrate() const {
    std::lock_guard lock(mutex_);
    return bitrate_;
}

void YMAVEncoder::setBitrate(uint64_t bitrate) {
    std::lock_guard lock(mutex_);
    bitrate_ = bitrate;
    // The flag only asks encodeFrame to open a new file at the new rate; the running writer keeps
    // its own.
    bitrateChanged_ = true;
}

int YMAVEncoder::currentFile() const {
    std::lock_guard lock(mutex_);
    return currentFile_;
}

bool YMAVEncoder::encodeFrame(const std::shared_ptr<media::SampleBuffer>& sample) {
    std::lock_guard lock(mutex_);
    if (shutDown_) return false;
    // Only the first picture goes to the params writer, which is finished right after it;
    // onParamsCompletion then parses its file.
    if (needParams_ && headerWriter_) {
        needParams_ = false;
        if (headerWriter_->encodeFrame(sample)) {
            headerWriter_->finishWithCompletionHandler(weakly(&YMAVEncoder::onParamsCompletion));
        }
    }
    // Only while reading runs: before that, nothing of the current file has been read yet.
    if (!swapping_ && readSource_ && (bitrateChanged_ || fileSize(readingPath_) > kMaxCaptureFileBytes)) swapWriters();
    // A time is queued only for a picture the file took, so times and pictures stay paired.
    if (!writer_ || !writer_->encodeFrame(sample)) return false;
    // timesMutex_ is taken inside mutex_ here, while onEncodedFrame takes them one after the
    // other, never in reverse order.
    std::lock_guard timesLock(timesMutex_);
    // Milliseconds: a presentation time of 1.5 s is queued as 1500.
    times_.push_back(sample->presentationTime().valueOnTimescale(1000));
    return true;
}

// Called with the lock held.
void YMAVEncoder::swapWriters() {
    // swapping_ blocks another swap until startReading clears it for the new file.
    bitrateChanged_ = false;
    swapping_ = true;
    auto old = writer_;
    // Numbers cycle through 1 to 5: 5 becomes 1, 3 becomes 4.
    currentFile_ = currentFile_ % kCaptureFiles + 1;
    writer_ = YMVideoEncoder::encoderForPath(captureFilePath(currentFile_), height_, width_, bitrate_);
    auto source = std::move(readSource_);
    // Cancelled first, so no update of the old file runs while swapFiles drains it.
    source->cancel();
    auto swap = weakly(&YMAVEncoder::swapFiles);
    // The read queue held by hand: the writer's thread hands the swap back to it, and it may go first.
    readQueue_->async([swap, old, queue = std::weak_ptr<base::SerialQueue>(readQueue_)] {
        const std::string oldPath = old->path();
        bool finishing = old->finishWithCompletionHandler([swap, queue, oldPath] {
            if (auto readQueue = queue.lock()) readQueue->async([swap, oldPath] { swap(oldPath); });
        });
        // A writer that failed has nothing more to finish: swap at once.
        if (!finishing) swap(oldPath);
    });
}

// On the read queue, once the old writer has finished its file.
void YMAVEncoder::swapFiles(const std::string& oldPath) {
    // A rate change right after reading began can come before the first read of the file: its
    // media data is found now, so that none of its pictures (the first a key frame) is lost.
    if (inputFile_ >= 0 && !foundMDAT_) seekMediaData(fileSize(inputFile_) - readPosition());
    // The mdat header gives where the media data ends: its 32-bit size, or, when that is 1, the
    // 64-bit size after the type. Example: mdat at 40 with size 1000, read position 500, leaves
    // 540 bytes, delivered only if the file holds them.
    if (inputFile_ >= 0 && foundMDAT_) {
        const int64_t position = readPosition();
        uint8_t header[16];
        if (pread(inputFile_, header, sizeof header, static_cast<off_t>(posMDAT_)) == sizeof header) {
            uint64_t size = bigEndian(header, 4);
            if (size == 1) size = bigEndian(header + 8, 8);
            const int64_t rest = static_cast<int64_t>(posMDAT_ + size) - position;
            if (rest > 0 && rest <= fileSize(inputFile_) - position) readAndDeliver(rest);
        }
    }
    if (inputFile_ >= 0) close(inputFile_);
    inputFile_ = -1;
    foundMDAT_ = false;
    // The box walk is reset so that the next file is followed from its start.
    bytesToNextAtom_ = 0;
    std::error_code error;
    // With the error_code overload a failed removal does not throw.
    std::filesystem::remove(oldPath, error);
    startReading();
}

void YMAVEncoder::onParamsCompletion() {
    auto params = parseParams(folder_ + "/params.mp4");
    // Without an avcC from an enabled track, reading never starts.
    if (!params) return;
    readQueue_->async(weakly([params = *params](YMAVEncoder& encoder) {
        ParamsBlock paramsBlock;
        {
            std::lock_guard lock(encoder.mutex_);
            // avcC_ is stored and the params writer dropped under the lock; the block is copied
            // and then called after the lock is released.
            encoder.avcC_ = params.avcC;
            encoder.headerWriter_.reset();
            paramsBlock = encoder.paramsBlock_;
        }
        // lengthSize_ is used only on the read queue, where this task runs.
        encoder.lengthSize_ = params.lengthSize;
        if (paramsBlock) paramsBlock(params.avcC);
        encoder.startReading();
    }));
}

// On the read queue: follows the current capture file from its start.
void YMAVEncoder::startReading() {
    std::lock_guard lock(mutex_);
    if (shutDown_ || !writer_) return;
    const std::string path = writer_->path();
    if (!openForReading(path)) return;
    // Changes to the file call onFileUpdate on the read queue; readingPath_ lets encodeFrame check
    // the file's size.
    readSource_ = media::FileChangeSource::create(path, readQueue_, weakly(&YMAVEncoder::onFileUpdate));
    if (!readSource_) return;
    readingPath_ = path;
    swapping_ = false;
    readSource_->resume();
}

bool YMAVEncoder::openForReading(const std::string& path) {
    inputFile_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return inputFile_ >= 0;
}

int64_t YMAVEncoder::readPosition() const {
    // The offset that the read steps advance; -1 on error.
    return lseek(inputFile_, 0, SEEK_CUR);
}

bool YMAVEncoder::readFully(void* buffer, size_t size) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    // Short reads continue; end of file or an error returns false, leaving the bytes already read
    // consumed.
    while (done < size) {
        ssize_t got = read(inputFile_, bytes + done, size - done);
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

void YMAVEncoder::onFileUpdate() {
    if (inputFile_ < 0) return;
    // available is what the writer has added beyond the read position.
    const int64_t available = seekMediaData(fileSize(inputFile_) - readPosition());
    if (foundMDAT_) readAndDeliver(available);
}

int64_t YMAVEncoder::seekMediaData(int64_t available) {
    // Each step needs more than one 8-byte header available; exactly 8 waits. The rest of a box is
    // skipped across updates: a 32-byte box leaves 24, and with 10 available, 14 remain for later.
    while (!foundMDAT_ && available > 8) {
        if (bytesToNextAtom_ == 0) {
            uint8_t header[8];
            if (!readFully(header, sizeof header)) return 0;
            available -= 8;
            const uint64_t size = bigEndian(header, 4);
            if (static_cast<uint32_t>(bigEndian(header + 4, 4)) == kMdat) {
                foundMDAT_ = true;
                // posMDAT_ marks the mdat header; reading continues just after it, at the first
                // length field.
                posMDAT_ = static_cast<uint64_t>(readPosition() - 8);
                break;
            }
            // A box too small to be one cannot be skipped sensibly: stop following this file.
            if (size < 8) {
                close(inputFile_);
                inputFile_ = -1;
                return 0;
            }
            bytesToNextAtom_ = static_cast<int64_t>(size - 8);
        }
        const int64_t skip = std::min(bytesToNextAtom_, available);
        lseek(inputFile_, skip, SEEK_CUR);
        bytesToNextAtom_ -= skip;
        available -= skip;
    }
    return available;
}

void YMAVEncoder::readAndDeliver(int64_t available) {
    // Each unit is a big-endian length of lengthSize_ bytes (1 to 4) and that many bytes; more
    // than lengthSize_ bytes must be there to begin one.
    while (available > lengthSize_) {
        uint8_t field[4];
        if (!readFully(field, static_cast<size_t>(lengthSize_))) return;
        const auto length = static_cast<int64_t>(bigEndian(field, lengthSize_));
        // Example: 4-byte lengths, 100 bytes available and a length of 120: 120 > 96, so the field
        // is put back and read again on the next update.
        if (length > available - lengthSize_) {
            lseek(inputFile_, -lengthSize_, SEEK_CUR);  // the rest of the unit is not written yet
            return;
        }
        std::vector<uint8_t> unit(static_cast<size_t>(length));
        if (length > 0 && !readFully(unit.data(), unit.size())) return;
        available -= lengthSize_ + length;
        if (auto accessUnit = cutter_.onNALU(std::move(unit))) onEncodedFrame(std::move(*accessUnit));
    }
}

void YMAVEncoder::onEncodedFrame(YMNALUnits units) {
    // 0 goes out when no time is queued.
    int64_t time = 0;
    {
        std::lock_guard lock(timesMutex_);
        if (!times_.empty()) {
            time = times_.front();
            times_.pop_front();
        }
    }
    OutputBlock output;
    {
        std::lock_guard lock(mutex_);
        output = outputBlock_;
    }
    // The block runs with neither lock held.
    if (output) output(std::move(units), time);
}

void YMAVEncoder::shutdown() {
    std::shared_ptr<media::FileChangeSource> source;
    {
        std::lock_guard lock(mutex_);
        // A second call returns at once.
        if (shutDown_) return;
        shutDown_ = true;
        source = std::move(readSource_);
        // Each writer is kept alive by its own completion until its file is finished.
        if (auto probe = std::move(headerWriter_)) probe->finishWithCompletionHandler([probe] {});
        if (auto current = std::move(writer_)) current->finishWithCompletionHandler([current] {});
    }
    // Cancelled after the lock is released.
    if (source) source->cancel();
}

std::optional<YMAVEncoder::Params> YMAVEncoder::parseParams(const std::string& path) {
    int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return std::nullopt;
    std::optional<Params> params;
    // The whole file is opened as one box typed "file" so that moov is found among its children.
    auto whole = YMMP4Atom::atomAt(0, fileSize(file), YMMP4Atom::fourCC("file"), file);
    auto moov = whole->childOfType(YMMP4Atom::fourCC("moov"), 0);
    while (moov && !params) {
        auto trak = moov->nextChild();
        if (!trak) break;
        // The loop ends at the first enabled trak lacking tkhd or avcC, when one yields params, or
        // when children run out.
        if (trak->type() != YMMP4Atom::fourCC("trak")) continue;
        auto tkhd = trak->childOfType(YMMP4Atom::fourCC("tkhd"), 0);
        if (!tkhd) break;
        auto versionAndFlags = tkhd->readAt(0, 4);
        if (versionAndFlags.size() < 4 || (versionAndFlags[3] & 1) == 0) continue;  // track not enabled
        // The first enabled track decides.
        auto mdia = trak->childOfType(YMMP4Atom::fourCC("mdia"), 0);
        auto minf = mdia ? mdia->childOfType(YMMP4Atom::fourCC("minf"), 0) : nullptr;
        auto stbl = minf ? minf->childOfType(YMMP4Atom::fourCC("stbl"), 0) : nullptr;
        auto stsd = stbl ? stbl->childOfType(YMMP4Atom::fourCC("stsd"), 0) : nullptr;
        // The offsets skip the fixed fields before the children: 8 bytes of version, flags and
        // entry count in stsd, and the 78 bytes of the visual sample entry in avc1.
        auto avc1 = stsd ? stsd->childOfType(YMMP4Atom::fourCC("avc1"), 8) : nullptr;
        auto avcC = avc1 ? avc1->childOfType(YMMP4Atom::fourCC("avcC"), 78) : nullptr;
        if (!avcC) break;
        auto payload = avcC->readAt(0, avcC->length());
        if (payload.size() < 5 || static_cast<int64_t>(payload.size()) != avcC->length()) break;
        // The low 2 bits of byte 4 of the AVCDecoderConfigurationRecord hold the length size minus
        // one: 0xFF gives 4.
        params = Params{payload, (payload[4] & 3) + 1};
    }
    close(file);
    return params;
}
