/*
 * Reads and writes audio files through libavformat, libavcodec and libswresample. Reading opens
 * the best audio stream and decodes it. Each frame is converted to interleaved signed 16-bit at
 * the file's own rate and channel count, and only the frames of a requested range are kept; info()
 * and read() are whole-file reads built on readRange(). Writing converts 16-bit PCM to the chosen
 * encoder's sample format, cuts it into encoder-sized frames, then encodes and muxes them; write()
 * deletes the file when writeFile() fails. Small structs own the FFmpeg objects and free them on
 * early returns.
 */
#include "platform/media/AudioFile.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "platform/media/ErrorOut.h"
#include "platform/media/FfmpegSupport.h"

namespace media {

namespace {

// Owns the demuxer context. stream is the audio stream's index, and codec is the decoder
// av_find_best_stream chose for it.
struct InputFile {
    AVFormatContext* format = nullptr;
    int stream = -1;
    const AVCodec* codec = nullptr;

    ~InputFile() { avformat_close_input(&format); }

    bool open(const std::string& path, std::string* error) {
        ffmpeg::prepare();
        if (const int opened = avformat_open_input(&format, path.c_str(), nullptr, nullptr); opened < 0) {
            return fail(error, ffmpeg::errorText(opened));
        }
        if (const int found = avformat_find_stream_info(format, nullptr); found < 0) return fail(error, ffmpeg::errorText(found));
        // A file with no audio stream gives the "no audio track" error.
        stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (stream < 0 || !codec) return fail(error, "no audio track");
        return true;
    }
};

// The packet and frame are allocated when the struct is made and freed with it, along with the
// codec context and the resampler.
struct Decoding {
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();

    ~Decoding() {
        swr_free(&resampler);
        avcodec_free_context(&codec);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
};

// Opens the decoder from the stream's parameters and builds a converter from its sample format to
// interleaved S16, filling in pcm's rate and channel count.
bool openDecoder(const InputFile& input, Decoding& decoding, PcmSamples& pcm, std::string* error) {
    decoding.codec = avcodec_alloc_context3(input.codec);
    if (!decoding.codec || avcodec_parameters_to_context(decoding.codec, input.format->streams[input.stream]->codecpar) < 0 ||
        avcodec_open2(decoding.codec, input.codec, nullptr) < 0) {
        return fail(error, "the audio track cannot be decoded");
    }
    AVChannelLayout layout{};
    // A decoder without a known channel order gets the default layout for its channel count, so
    // the converter has a layout to work with.
    if (decoding.codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&layout, decoding.codec->ch_layout.nb_channels);
    } else {
        av_channel_layout_copy(&layout, &decoding.codec->ch_layout);
    }
    // Only the sample format changes: rate and channels stay the file's own.
    const int made = swr_alloc_set_opts2(&decoding.resampler, &layout, AV_SAMPLE_FMT_S16, decoding.codec->sample_rate,
                                         &layout, decoding.codec->sample_fmt, decoding.codec->sample_rate, 0, nullptr);
    pcm.channels = layout.nb_channels;
    pcm.sampleRate = decoding.codec->sample_rate;
    av_channel_layout_uninit(&layout);
    // Zero channels counts as failure even when the converter was made.
    if (made < 0 || swr_init(decoding.resampler) < 0 || pcm.channels < 1) return fail(error, "no sample converter");
    return true;
}

// Only the sample format changes, so a frame converts whole, with nothing held back.
void appendConverted(Decoding& decoding, const AVFrame& frame, PcmSamples& pcm) {
    // swr_get_out_samples gives an upper bound; samples grows by that much and then shrinks to
    // what swr_convert actually wrote. Example: 1024 frames of stereo grow samples by 2048 values.
    const int room = swr_get_out_samples(decoding.resampler, frame.nb_samples);
    if (room <= 0) return;
    const size_t offset = pcm.samples.size();
    pcm.samples.resize(offset + size_t(room) * size_t(pcm.channels));
    auto* destination = reinterpret_cast<uint8_t*>(pcm.samples.data() + offset);
    const int converted = swr_convert(decoding.resampler, &destination, room,
                                      const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
    // A negative result appends nothing.
    pcm.samples.resize(offset + size_t(std::max(converted, 0)) * size_t(pcm.channels));
}

struct OutputCodec {
    const char* muxer;
    AVCodecID codec;
};

// Each format names a muxer and a codec. A value outside the enumeration falls back to 16-bit WAV.
OutputCodec outputCodecFor(AudioFileFormat format) {
    switch (format) {
        case AudioFileFormat::m4aAac: return {"ipod", AV_CODEC_ID_AAC};
        case AudioFileFormat::cafAppleLossless: return {"caf", AV_CODEC_ID_ALAC};
        case AudioFileFormat::wavPcm: return {"wav", AV_CODEC_ID_PCM_S16LE};
    }
    return {"wav", AV_CODEC_ID_PCM_S16LE};
}

// fileOpen is set only after avio_open succeeds, so the destructor closes the file only then.
// Freeing the format context does not close pb.
struct Encoding {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVStream* stream = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool fileOpen = false;

    ~Encoding() {
        if (fileOpen) avio_closep(&format->pb);
        avformat_free_context(format);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }

    // Writes every packet the encoder has ready.
    bool drainPackets() {
        while (true) {
            const int received = avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants more input, and EOF means it is fully flushed; both
            // end the drain successfully.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
            if (received < 0) return false;
            // Timestamps move from the codec's 1/sampleRate base to the stream's base, which
            // avformat_write_header may have changed.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0) return false;
        }
    }
};

}  // namespace

// Containers round their length up to whole packets (Apple Lossless packs 4096 frames): the
// decoded sound is the length that counts.
std::optional<AudioFileInfo> AudioFile::info(const std::string& path) {
    // The whole file is decoded to measure it, so this costs as much as read().
    const auto pcm = read(path);
    if (!pcm) return std::nullopt;
    return AudioFileInfo{.sampleRate = pcm->sampleRate, .channels = pcm->channels, .durationSeconds = pcm->durationSeconds()};
}

std::optional<PcmSamples> AudioFile::read(const std::string& path, std::string* error) {
    // An end of INT64_MAX keeps every frame up to the end of the stream.
    return readRange(path, 0, std::numeric_limits<int64_t>::max(), error);
}

// Decoders that overlap their frames (AAC) need the sound before the range to get its start right.
constexpr int64_t kPreRollFrames = 4096;

std::optional<PcmSamples> AudioFile::readRange(const std::string& path, int64_t startFrame, int64_t endFrame,
                                               std::string* error) {
    InputFile input;
    if (!input.open(path, error)) return std::nullopt;
    Decoding decoding;
    PcmSamples range;
    if (!openDecoder(input, decoding, range, error)) return std::nullopt;
    const AVStream* stream = input.format->streams[input.stream];
    // Frame positions are counted in units of 1/sampleRate.
    const AVRational frameTime{1, int(range.sampleRate)};
    startFrame = std::max<int64_t>(startFrame, 0);
    // Seeks only when the start lies more than kPreRollFrames into the file. The target is
    // kPreRollFrames early and the seek goes backward, so decoding restarts before the range and
    // keepFrames cuts away what precedes startFrame. Example: a start of 48000 targets 43904. When
    // the seek fails, decoding simply runs from the beginning.
    if (startFrame > kPreRollFrames) {
        const int64_t target = av_rescale_q(startFrame - kPreRollFrames, frameTime, stream->time_base);
        if (av_seek_frame(input.format, input.stream, target, AVSEEK_FLAG_BACKWARD) >= 0) {
            // Drops decoder state left from before the seek.
            avcodec_flush_buffers(decoding.codec);
        }
    }
    const auto channels = size_t(range.channels);
    int64_t position = 0;
    bool broken = false;
    PcmSamples decoded{.sampleRate = range.sampleRate, .channels = range.channels, .samples = {}};
    // Keeps the part of each decoded frame that falls in the range; true once past its end.
    const auto keepFrames = [&]() {
        while (true) {
            const int received = avcodec_receive_frame(decoding.codec, decoding.frame);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return false;
            if (received < 0) {
                broken = true;
                return true;
            }
            // position follows each frame's timestamp when it has one; otherwise it carries on
            // from the previous frame's end. Without a seek it starts at 0.
            if (const int64_t pts = decoding.frame->best_effort_timestamp; pts != AV_NOPTS_VALUE) {
                position = av_rescale_q(pts, stream->time_base, frameTime);
            }
            decoded.samples.clear();
            appendConverted(decoding, *decoding.frame, decoded);
            av_frame_unref(decoding.frame);
            const int64_t frames = decoded.frameCount();
            // first and last are the offsets, within this frame, of the part inside the range.
            // Example: at position 43904 with 1024 frames, start 44000 gives first 96. An end of
            // 50000 gives last 1024, while an end of 44500 gives last 596. max keeps last from
            // falling below first.
            const int64_t first = std::clamp<int64_t>(startFrame - position, 0, frames);
            const int64_t last = endFrame >= position + frames ? frames : std::max(first, endFrame - position);
            range.samples.insert(range.samples.end(), decoded.samples.begin() + long(size_t(first) * channels),
                                 decoded.samples.begin() + long(size_t(last) * channels));
            position += frames;
            // Reaching endFrame stops the reading of further packets.
            if (position >= endFrame) return true;
        }
    };
    bool done = false;
    while (!done) {
        const int read = av_read_frame(input.format, decoding.packet);
        if (read == AVERROR_EOF) break;
        if (read < 0) {
            fail(error, ffmpeg::errorText(read));
            return std::nullopt;
        }
        int sent = 0;
        // Packets of other streams are not decoded, but they are still unreferenced.
        if (decoding.packet->stream_index == input.stream) sent = avcodec_send_packet(decoding.codec, decoding.packet);
        av_packet_unref(decoding.packet);
        // Invalid data in a packet is passed over, so one damaged packet does not fail the whole
        // read.
        if (sent < 0 && sent != AVERROR_INVALIDDATA) {
            fail(error, "the audio track cannot be decoded");
            return std::nullopt;
        }
        done = keepFrames();
    }
    // At end of file a null packet flushes the decoder, so frames it held back come out.
    if (!done) {
        avcodec_send_packet(decoding.codec, nullptr);
        keepFrames();
    }
    // A decoder error while receiving fails the read even when frames were already gathered.
    if (broken) {
        fail(error, "the audio track cannot be decoded");
        return std::nullopt;
    }
    return range;
}

bool AudioFile::write(const std::string& path, AudioFileFormat fileFormat, const PcmSamples& pcm, std::string* error,
                      int64_t bitRate) {
    if (writeFile(path, fileFormat, pcm, error, bitRate)) return true;
    // A half-written file would pass for a recording.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return false;
}

bool AudioFile::writeFile(const std::string& path, AudioFileFormat fileFormat, const PcmSamples& pcm,
                          std::string* error, int64_t bitRate) {
    ffmpeg::prepare();
    if (pcm.channels < 1 || pcm.sampleRate <= 0) return fail(error, "no channels or no sample rate");
    const auto [muxer, codecId] = outputCodecFor(fileFormat);
    const AVCodec* encoder = avcodec_find_encoder(codecId);
    if (!encoder) return fail(error, "no encoder");
    Encoding encoding;
    if (avformat_alloc_output_context2(&encoding.format, nullptr, muxer, path.c_str()) < 0) {
        return fail(error, "no muxer");
    }
    encoding.codec = avcodec_alloc_context3(encoder);
    encoding.stream = avformat_new_stream(encoding.format, nullptr);
    if (!encoding.codec || !encoding.stream) return fail(error, "out of memory");
    av_channel_layout_default(&encoding.codec->ch_layout, pcm.channels);
    encoding.codec->sample_rate = int(pcm.sampleRate);
    // The encoder's first listed sample format is used; encoders that list none are assumed to
    // take S16.
    encoding.codec->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    encoding.codec->time_base = AVRational{1, int(pcm.sampleRate)};
    // The bit rate applies only to AAC; 0 or less picks kDefaultAacBitRate.
    if (codecId == AV_CODEC_ID_AAC) encoding.codec->bit_rate = bitRate > 0 ? bitRate : kDefaultAacBitRate;
    // Muxers that ask for a global header get the codec configuration in extradata, which
    // avcodec_parameters_from_context then copies to the stream.
    if (encoding.format->oformat->flags & AVFMT_GLOBALHEADER) encoding.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    // The default (two-loop) AAC coder clips steady tones into full-scale bursts; the fast one
    // keeps them clean.
    if (codecId == AV_CODEC_ID_AAC) av_dict_set(&options, "aac_coder", "fast", 0);
    const int opened = avcodec_open2(encoding.codec, encoder, &options);
    // Frees any options the encoder did not use.
    av_dict_free(&options);
    if (opened < 0) return fail(error, "encoder refused: " + ffmpeg::errorText(opened));
    avcodec_parameters_from_context(encoding.stream->codecpar, encoding.codec);
    encoding.stream->time_base = encoding.codec->time_base;
    // Converts interleaved S16 to the encoder's sample format, with the same rate and layout.
    if (swr_alloc_set_opts2(&encoding.resampler, &encoding.codec->ch_layout, encoding.codec->sample_fmt,
                            encoding.codec->sample_rate, &encoding.codec->ch_layout, AV_SAMPLE_FMT_S16,
                            encoding.codec->sample_rate, 0, nullptr) < 0 ||
        swr_init(encoding.resampler) < 0) {
        return fail(error, "no sample converter");
    }
    std::error_code ignored;
    // An existing file at the path is removed first, with errors ignored.
    std::filesystem::remove(path, ignored);
    if (const int opened = avio_open(&encoding.format->pb, path.c_str(), AVIO_FLAG_WRITE); opened < 0) {
        return fail(error, ffmpeg::errorText(opened));
    }
    encoding.fileOpen = true;
    if (const int written = avformat_write_header(encoding.format, nullptr); written < 0) {
        return fail(error, ffmpeg::errorText(written));
    }
    // Encoders with frame_size 0 take any count, and 1024 is used then. Example: 2500 frames in
    // chunks of 1024 are sent as 1024, 1024 and 452.
    const int frameSize = encoding.codec->frame_size > 0 ? encoding.codec->frame_size : 1024;
    const int64_t frames = pcm.frameCount();
    for (int64_t start = 0; start < frames; start += frameSize) {
        const int count = int(std::min<int64_t>(frameSize, frames - start));
        // Each chunk gets a fresh buffer because the encoder may still hold a reference to the
        // previous one.
        av_frame_unref(encoding.frame);
        encoding.frame->nb_samples = count;
        encoding.frame->format = encoding.codec->sample_fmt;
        encoding.frame->sample_rate = encoding.codec->sample_rate;
        av_channel_layout_copy(&encoding.frame->ch_layout, &encoding.codec->ch_layout);
        if (av_frame_get_buffer(encoding.frame, 0) < 0) return fail(error, "out of memory");
        // Points at the first sample of this chunk within the interleaved samples.
        const auto* source = reinterpret_cast<const uint8_t*>(pcm.samples.data() + start * pcm.channels);
        if (swr_convert(encoding.resampler, encoding.frame->data, count, &source, count) < 0) {
            return fail(error, "sample conversion failed");
        }
        // pts counts samples, matching the 1/sampleRate time base.
        encoding.frame->pts = start;
        if (avcodec_send_frame(encoding.codec, encoding.frame) < 0 || !encoding.drainPackets()) {
            return fail(error, "encoding failed");
        }
    }
    // A null frame flushes the encoder, and its remaining packets are written before the trailer.
    if (avcodec_send_frame(encoding.codec, nullptr) < 0 || !encoding.drainPackets()) return fail(error, "encoding failed");
    if (const int trailer = av_write_trailer(encoding.format); trailer < 0) return fail(error, ffmpeg::errorText(trailer));
    return true;
}

}  // namespace media
