#pragma once
// Decoders for checking what the encoders make, over libavcodec: H.264 fed as length-prefixed
// pictures with an avcC built from the frames' SPS and PPS, and raw AAC with its
// AudioSpecificConfig.
#include <cstdint>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFrame;

class TestDecoder {
public:
    // "h264" or "aac"; the extradata as the codec wants it.
    TestDecoder(const char* codecName, const std::vector<uint8_t>& extradata);
    ~TestDecoder();

    // Decodes one packet; false on a decoding error.
    bool decode(const std::vector<uint8_t>& packet);
    // Drains the decoder.
    void flush();

    int framesDecoded() const { return frames_; }
    int64_t samplesDecoded() const { return samples_; }
    int profile() const;
    int level() const;
    int width() const;
    int height() const;
    // A sample of the last decoded picture (8-bit 4:2:0): the luma at (x, y) and the chroma of
    // the block that holds it.
    struct YuvSample {
        int y, u, v;
    };
    YuvSample lastPictureAt(int x, int y) const;

    static std::vector<uint8_t> avcC(const std::vector<uint8_t>& sps, const std::vector<uint8_t>& pps);
    // Length-prefixed (4 bytes) NAL units.
    static std::vector<uint8_t> lengthPrefixed(const std::vector<std::vector<uint8_t>>& units);

private:
    void receive();
    AVCodecContext* context_ = nullptr;
    AVFrame* lastPicture_ = nullptr;
    int frames_ = 0;
    int64_t samples_ = 0;
};
