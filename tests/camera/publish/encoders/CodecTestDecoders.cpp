/*
 * Wraps a libavcodec decoder for the tests. The constructor opens it with the given extradata.
 * decode sends one packet, and flush drains the decoder. Both collect the frames that are ready
 * through receive, which counts frames and audio samples and keeps the latest video picture for
 * lastPictureAt. avcC and lengthPrefixed build the H.264 inputs: a configuration record declaring
 * 4-byte lengths, and packets framed with such lengths.
 */
#include "CodecTestDecoders.h"

#include <cstring>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
}

TestDecoder::TestDecoder(const char* codecName, const std::vector<uint8_t>& extradata) {
    const AVCodec* codec = avcodec_find_decoder_by_name(codecName);
    if (!codec) throw std::runtime_error("no decoder");
    context_ = avcodec_alloc_context3(codec);
    // libavcodec wants extradata followed by zeroed padding; av_mallocz provides both, and
    // avcodec_free_context releases it.
    context_->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(context_->extradata, extradata.data(), extradata.size());
    context_->extradata_size = static_cast<int>(extradata.size());
    if (avcodec_open2(context_, codec, nullptr) < 0) throw std::runtime_error("decoder open");
}

TestDecoder::~TestDecoder() {
    av_frame_free(&lastPicture_);
    avcodec_free_context(&context_);
}

bool TestDecoder::decode(const std::vector<uint8_t>& bytes) {
    AVPacket* packet = av_packet_alloc();
    av_new_packet(packet, static_cast<int>(bytes.size()));
    std::memcpy(packet->data, bytes.data(), bytes.size());
    // The packet owns its own copy of the bytes, so it can be freed right after sending; frames
    // are only received when the send succeeded.
    int sent = avcodec_send_packet(context_, packet);
    av_packet_free(&packet);
    if (sent < 0) return false;
    receive();
    return true;
}

void TestDecoder::flush() {
    // A null packet puts the codec into draining mode. After this, further packets are refused, so
    // flush comes last.
    avcodec_send_packet(context_, nullptr);
    receive();
}

void TestDecoder::receive() {
    AVFrame* frame = av_frame_alloc();
    // Loops until the codec has no frame ready, whether it needs more input or has reached the end
    // of the stream.
    while (avcodec_receive_frame(context_, frame) == 0) {
        ++frames_;
        // nb_samples is zero for video frames, so samples_ counts only audio.
        samples_ += frame->nb_samples;
        if (frame->width > 0) {
            if (!lastPicture_) lastPicture_ = av_frame_alloc();
            // av_frame_move_ref needs a clean destination, so the previous picture is released
            // first.
            av_frame_unref(lastPicture_);
            av_frame_move_ref(lastPicture_, frame);
        }
        av_frame_unref(frame);
    }
    av_frame_free(&frame);
}

TestDecoder::YuvSample TestDecoder::lastPictureAt(int x, int y) const {
    if (!lastPicture_) throw std::runtime_error("no picture decoded");
    const AVFrame& picture = *lastPicture_;
    // Assumes 8-bit 4:2:0 planes with chroma at half resolution in both directions; for example,
    // (13, 18) reads chroma at (6, 9).
    return {picture.data[0][y * picture.linesize[0] + x], picture.data[1][(y / 2) * picture.linesize[1] + x / 2],
            picture.data[2][(y / 2) * picture.linesize[2] + x / 2]};
}

int TestDecoder::profile() const { return context_->profile; }
int TestDecoder::level() const { return context_->level; }
int TestDecoder::width() const { return context_->width; }
int TestDecoder::height() const { return context_->height; }

std::vector<uint8_t> TestDecoder::avcC(const std::vector<uint8_t>& sps, const std::vector<uint8_t>& pps) {
    // Version 1, then profile, compatibility and level copied from SPS bytes 1 to 3, then a 4-byte
    // NAL length size and one SPS with a 16-bit big-endian length. sps must have at least 4 bytes,
    // or at() throws.
    std::vector<uint8_t> record{1, sps.at(1), sps.at(2), sps.at(3), 0xFF, 0xE1, uint8_t(sps.size() >> 8),
                                uint8_t(sps.size())};
    record.insert(record.end(), sps.begin(), sps.end());
    // One PPS with a 16-bit big-endian length.
    record.insert(record.end(), {1, uint8_t(pps.size() >> 8), uint8_t(pps.size())});
    record.insert(record.end(), pps.begin(), pps.end());
    return record;
}

std::vector<uint8_t> TestDecoder::lengthPrefixed(const std::vector<std::vector<uint8_t>>& units) {
    std::vector<uint8_t> bytes;
    for (const auto& unit : units) {
        auto size = static_cast<uint32_t>(unit.size());
        // Big-endian 4-byte length; for example, a 300-byte unit is prefixed 00 00 01 2C.
        bytes.insert(bytes.end(), {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)});
        bytes.insert(bytes.end(), unit.begin(), unit.end());
    }
    return bytes;
}
