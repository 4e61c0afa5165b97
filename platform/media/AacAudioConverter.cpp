// The AAC converter over libavcodec's native "aac" encoder. PCM pulled from the caller is held
// until a whole encoder frame (1024 samples per channel) is there, converted from interleaved
// 16-bit to the encoder's planar float, and encoded; packets come out as raw AAC frames.
#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "platform/media/AudioConverter.h"
#include "platform/media/FfmpegSupport.h"

namespace media {

namespace {

// Holds one AAC encoder context, a reusable frame and packet, and the PCM bytes not yet sent.
// samplesSent_ is both the next pts and the mark that encoding has begun. endOfInput_ and drained_
// record the end of the pull, so a finished stream ends in AVERROR_EOF instead of pulling again.
class AacAudioConverter final : public AudioConverter {
public:
    explicit AacAudioConverter(const AacConverterParams& params) : params_(params) {}

    ~AacAudioConverter() override { close(); }

    // False when the encoder refuses these parameters.
    bool open() {
        // Any earlier context is freed first, so open() can be called again to rebuild the encoder
        // with a new bitRate_. With bitRate_ at 0 the encoder keeps its default, and the rate it
        // chose is read back after opening.
        close();
        const AVCodec* codec = avcodec_find_encoder_by_name("aac");
        if (!codec) return false;
        context_ = avcodec_alloc_context3(codec);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!context_ || !frame_ || !packet_) return false;
        // Planar float, one plane per channel, is the layout sendFrame writes.
        context_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        context_->sample_rate = params_.sampleRate;
        av_channel_layout_default(&context_->ch_layout, params_.channels);
        if (bitRate_ > 0) context_->bit_rate = bitRate_;
        context_->time_base = AVRational{1, params_.sampleRate};
        // With a global header the codec configuration goes into extradata, which magicCookie
        // returns.
        context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(context_, codec, nullptr) < 0) return false;
        bitRate_ = static_cast<uint32_t>(context_->bit_rate);
        frame_->format = AV_SAMPLE_FMT_FLTP;
        frame_->sample_rate = params_.sampleRate;
        // frame_size is known only after avcodec_open2. The buffer is sized for a full frame, and
        // sendFrame may set a smaller count for the last one.
        frame_->nb_samples = context_->frame_size;
        if (av_channel_layout_copy(&frame_->ch_layout, &context_->ch_layout) < 0) return false;
        return av_frame_get_buffer(frame_, 0) >= 0;
    }

    Status setEncodeBitRate(uint32_t bitsPerSecond) override {
        // The encoder takes its rate when opened: only before the first samples.
        if (samplesSent_ > 0 || bitsPerSecond == 0) return kStatusConverterBadProperty;
        uint32_t previous = bitRate_;
        bitRate_ = bitsPerSecond;
        if (open()) return kStatusOk;
        // When the new rate is refused, the previous rate is put back and the encoder rebuilt with
        // it.
        bitRate_ = previous;
        open();
        return kStatusConverterBadProperty;
    }

    uint32_t encodeBitRate() const override { return bitRate_; }

    Status fillComplexBuffer(const InputProc& input, uint32_t& ioOutputPackets, uint8_t* output, size_t& ioOutputBytes,
                             std::vector<size_t>* packetSizes) override {
        const uint32_t wanted = ioOutputPackets;
        const size_t capacity = ioOutputBytes;
        ioOutputPackets = 0;
        ioOutputBytes = 0;
        if (packetSizes) packetSizes->clear();
        // Alternates between taking a ready packet and, whenever receive gives anything other than
        // a packet or end of stream, feeding one more frame. Input is therefore pulled only as
        // packets are needed.
        while (ioOutputPackets < wanted) {
            int received = avcodec_receive_packet(context_, packet_);
            if (received == 0) {
                size_t size = static_cast<size_t>(packet_->size);
                // A packet that does not fit is dropped, not kept for the next call. The counts
                // stay at what did fit.
                if (ioOutputBytes + size > capacity) {
                    av_packet_unref(packet_);
                    return kStatusConverterOutputTooSmall;
                }
                std::memcpy(output + ioOutputBytes, packet_->data, size);
                av_packet_unref(packet_);
                ioOutputBytes += size;
                ++ioOutputPackets;
                if (packetSizes) packetSizes->push_back(size);
                continue;
            }
            // After feedEncoder has sent the flush, EOF ends the call with fewer packets than were
            // asked for.
            if (received == AVERROR_EOF) return kStatusOk;
            if (Status status = feedEncoder(input); status != kStatusOk) return status;
        }
        return kStatusOk;
    }

    std::vector<uint8_t> magicCookie() const override {
        if (!context_ || !context_->extradata) return {};
        return {context_->extradata, context_->extradata + context_->extradata_size};
    }

private:
    // Bytes per interleaved 16-bit sample frame, for example 4 for stereo.
    size_t bytesPerFrame() const { return size_t(params_.channels) * 2; }

    // Gives the encoder one frame, pulling PCM until one is complete. At the end of the input (the
    // callback gives 0 frames) the held part goes in as a short last frame and the encoder drains.
    Status feedEncoder(const InputProc& input) {
        // Example: frame_size 1024 in stereo needs 4096 bytes.
        const size_t frameBytes = size_t(context_->frame_size) * bytesPerFrame();
        while (held_.size() < frameBytes && !endOfInput_) {
            // Asks only for what completes the frame. With 1000 bytes held toward 4096, it asks
            // for (4096-1000)/4 = 774 frames.
            uint32_t packets = static_cast<uint32_t>((frameBytes - held_.size()) / bytesPerFrame());
            ConverterBuffer buffer;
            Status status = input(packets, buffer);
            if (status != kStatusOk) return status;
            if (packets == 0 || buffer.byteSize == 0 || !buffer.data) {
                endOfInput_ = true;
                break;
            }
            // The bytes taken are cut to what was asked for and to whole sample frames, so held_
            // always holds whole frames. Any extra bytes the callback gave are dropped.
            size_t bytes = std::min(buffer.byteSize, size_t(packets) * bytesPerFrame());
            bytes -= bytes % bytesPerFrame();
            auto* data = static_cast<const uint8_t*>(buffer.data);
            held_.insert(held_.end(), data, data + bytes);
        }
        // A full frame goes first. Once the input has ended, a partial last frame follows, and
        // then the flush.
        if (held_.size() >= frameBytes) return sendFrame(context_->frame_size);
        if (!held_.empty()) return sendFrame(static_cast<int>(held_.size() / bytesPerFrame()));
        if (drained_) return kStatusEncoderFailed;  // a drained encoder that still wants input
        drained_ = true;
        // A null frame starts draining, after which receive ends with AVERROR_EOF.
        return avcodec_send_frame(context_, nullptr) < 0 ? kStatusEncoderFailed : kStatusOk;
    }

    Status sendFrame(int samples) {
        // The encoder may still reference the previous buffer; av_frame_make_writable gives the
        // frame a buffer of its own if so.
        if (av_frame_make_writable(frame_) < 0) return kStatusEncoderFailed;
        frame_->nb_samples = samples;
        const auto* pcm = reinterpret_cast<const int16_t*>(held_.data());
        for (int channel = 0; channel < params_.channels; ++channel) {
            auto* plane = reinterpret_cast<float*>(frame_->extended_data[channel]);
            // De-interleaves and scales: -32768 maps to -1.0, and 32767 to about 0.99997.
            for (int i = 0; i < samples; ++i) plane[i] = pcm[i * params_.channels + channel] / 32768.0f;
        }
        // pts counts samples, matching the 1/sampleRate time base.
        frame_->pts = samplesSent_;
        samplesSent_ += samples;
        // The samples just sent are removed from the front of held_.
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(size_t(samples) * bytesPerFrame()));
        return avcodec_send_frame(context_, frame_) < 0 ? kStatusEncoderFailed : kStatusOk;
    }

    void close() {
        avcodec_free_context(&context_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
    }

    const AacConverterParams params_;
    uint32_t bitRate_ = 0;
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::vector<uint8_t> held_;
    int64_t samplesSent_ = 0;
    bool endOfInput_ = false;
    bool drained_ = false;
};

}  // namespace

std::shared_ptr<AudioConverter> AudioConverter::createAacEncoder(const AacConverterParams& params) {
    // Needs a positive rate and between 1 and 8 channels.
    if (params.sampleRate <= 0 || params.channels <= 0 || params.channels > 8) return nullptr;
    ffmpeg::prepare();
    auto converter = std::make_shared<AacAudioConverter>(params);
    // Null when libavcodec refuses the parameters.
    if (!converter->open()) return nullptr;
    return converter;
}

AudioConverter::Factory AudioConverter::defaultFactory() {
    return [](const AacConverterParams& params) { return createAacEncoder(params); };
}

}  // namespace media
