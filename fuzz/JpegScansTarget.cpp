// Progressive JPEGs as a hostile service could send them for a camera cover: valid files within
// the pixel limits whose cost lies in their scans (hundreds of successive-approximation passes,
// each over the whole picture). The input only chooses the shape (size, scan count and bands);
// the file is written here, entropy-coded correctly, so every input reaches the decoder's scan
// loop instead of stopping at a syntax error. The decode must end within the time a phone may
// spend on a cover; a refusal is as good as a picture.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzTargets.h"
#include "fuzz/ShapeReader.h"
#include "platform/ui/ImageCodec.h"
#include "tests/support/ThreadCpuTime.h"

namespace {

constexpr double kDecodeBudgetSeconds = 1.0;

// Writes the entropy-coded bits of one scan, with 0xFF stuffing and the final byte padded with ones.
// Bits gather in a word and leave a byte at a time: a scan of a large picture is millions of bits.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    // At most 24 bits at a time.
    void put(uint32_t value, int count) {
        pending_ = pending_ << count | (value & ((uint64_t{1} << count) - 1));
        filled_ += count;
        while (filled_ >= 8) {
            filled_ -= 8;
            const auto byte = static_cast<uint8_t>(pending_ >> filled_);
            out_.push_back(byte);
            if (byte == 0xFF) out_.push_back(0x00);
        }
    }
    void finish() {
        if (filled_ != 0) put((1u << (8 - filled_)) - 1, 8 - filled_);
    }

private:
    std::vector<uint8_t>& out_;
    uint64_t pending_ = 0;
    int filled_ = 0;
};

void putMarker(std::vector<uint8_t>& out, uint8_t marker, const std::vector<uint8_t>& body) {
    out.insert(out.end(), {0xFF, marker, static_cast<uint8_t>((body.size() + 2) >> 8),
                           static_cast<uint8_t>(body.size() + 2)});
    out.insert(out.end(), body.begin(), body.end());
}

// A grayscale progressive JPEG: one DC table whose only symbol (category 0) is the code "0", and
// one AC table holding the end-of-band runs EOB0..EOB14 as 4-bit codes. Every coefficient stays
// zero; DC refinement bits come from the input.
class ProgressiveJpeg {
public:
    ProgressiveJpeg(int width, int height) : blocks_(static_cast<int64_t>((width + 7) / 8) * ((height + 7) / 8)) {
        out_ = {0xFF, 0xD8};
        putMarker(out_, 0xDB, [] {
            std::vector<uint8_t> table(65, 1);
            table[0] = 0;
            return table;
        }());
        putMarker(out_, 0xC2,
                  {8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height), static_cast<uint8_t>(width >> 8),
                   static_cast<uint8_t>(width), 1, 1, 0x11, 0});
        std::vector<uint8_t> dc = {0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00};
        putMarker(out_, 0xC4, dc);
        std::vector<uint8_t> ac = {0x10, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        for (int run = 0; run <= 14; ++run) ac.push_back(static_cast<uint8_t>(run << 4));
        putMarker(out_, 0xC4, ac);
    }

    void dcScan(int high, int low, ShapeReader& bits) {
        startScan(0, 0, high, low);
        BitWriter writer(out_);
        // A bit a block: the first scan's zeros, a refinement's from the input, eight blocks a put.
        for (int64_t block = 0; block < blocks_; block += 8) {
            const int count = static_cast<int>(std::min<int64_t>(8, blocks_ - block));
            uint32_t value = 0;
            for (int i = 0; i < count; ++i) value = value << 1 | (high == 0 ? 0 : bits.byte() & 1);
            writer.put(value, count);
        }
        writer.finish();
    }

    // Every block of the band ends at once: runs of up to 32767 blocks per symbol.
    void acScan(int first, int last, int high, int low) {
        startScan(first, last, high, low);
        BitWriter writer(out_);
        for (int64_t left = blocks_; left > 0;) {
            int run = 0;
            while (run < 14 && (int64_t{2} << run) <= left) ++run;
            const int64_t extra = std::min<int64_t>(left - (int64_t{1} << run), (int64_t{1} << run) - 1);
            writer.put(static_cast<uint32_t>(run), 4);
            writer.put(static_cast<uint32_t>(extra), run);
            left -= (int64_t{1} << run) + extra;
        }
        writer.finish();
    }

    std::vector<uint8_t> finish() {
        out_.insert(out_.end(), {0xFF, 0xD9});
        return std::move(out_);
    }

private:
    void startScan(int first, int last, int high, int low) {
        putMarker(out_, 0xDA, {1, 1, 0x00, static_cast<uint8_t>(first), static_cast<uint8_t>(last),
                               static_cast<uint8_t>(high << 4 | low)});
    }

    int64_t blocks_;
    std::vector<uint8_t> out_;
};

}  // namespace

void fuzzJpegScans(const uint8_t* data, size_t size) {
    ShapeReader shape(data, size);
    const int width = 1 + static_cast<int>(shape.word() % 8192);
    const int height = 1 + static_cast<int>(shape.word() % 8192);
    // Not worth writing: the header alone gets these refused.
    if (static_cast<int64_t>(width) * height > ui::detail::kMaxImagePixels) return;
    ProgressiveJpeg jpeg(width, height);
    // DC first at some precision, then one refinement per bit.
    const int dcLow = static_cast<int>(shape.byte() % 14);
    jpeg.dcScan(0, dcLow, shape);
    for (int bit = dcLow; bit > 0; --bit) jpeg.dcScan(bit, bit - 1, shape);
    // The 63 AC coefficients in bands; each band first at some precision, then refined bit by bit.
    for (int first = 1; first <= 63;) {
        const unsigned choice = shape.byte();
        const int last = std::min(63, first + static_cast<int>(choice % 8));
        const int low = static_cast<int>((choice >> 3) % 14);
        jpeg.acScan(first, last, 0, low);
        for (int bit = low; bit > 0; --bit) jpeg.acScan(first, last, bit, bit - 1);
        first = last + 1;
    }
    const auto file = jpeg.finish();

    const double started = test::threadCpuSeconds();
    const auto decoded = ui::detail::decodeImage(file, {kLargestCoverWidth, kLargestCoverHeight});
    if (test::threadCpuSeconds() - started > kDecodeBudgetSeconds * test::kSanitizerSlowdown) {
        fuzzCheckFailed("a cover within the limits took over 1 s to decode");
    }
    if (decoded.ok() && (decoded.fullWidth != width || decoded.fullHeight != height)) {
        fuzzCheckFailed("a cover decoded to another size than its header says");
    }
}
