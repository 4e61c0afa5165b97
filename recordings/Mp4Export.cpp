/*
 * Remuxes a movie file into MP4 with libavformat, copying packets without decoding them.
 * exportFile probes the source, adds an output stream for each video or audio track the MP4 muxer
 * accepts, writes a faststart header, then copies every packet with its timestamps rescaled. The
 * deleters close the input, the output's I/O and context, and the packet on every return, while
 * fail records the reason and removes the output path.
 */
#include "recordings/Mp4Export.h"

#include <cstdio>
#include <memory>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

namespace Mp4Export {
namespace {

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct OutputCloser {
    void operator()(AVFormatContext* context) const {
        // pb stays null until avio_open succeeds, so an output that failed earlier has no I/O to
        // close.
        if (context->pb) avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

std::string describe(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

bool hasPictureTrack(const AVFormatContext& input) {
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        if (input.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) return true;
    }
    return false;
}

Outcome fail(std::string& error, std::string reason, const std::string& outputPath) {
    error = std::move(reason);
    // This also runs when no output file was created yet; the result of std::remove is ignored.
    std::remove(outputPath.c_str());
    return Outcome::failed;
}

}  // namespace

Outcome exportFile(const std::string& sourcePath, const std::string& outputPath, std::string& error) {
    AVFormatContext* opened = nullptr;
    // An unreadable source counts as not exportable rather than failed, and error is left
    // untouched.
    if (avformat_open_input(&opened, sourcePath.c_str(), nullptr, nullptr) < 0) return Outcome::notExportable;
    std::unique_ptr<AVFormatContext, InputCloser> input(opened);
    if (avformat_find_stream_info(input.get(), nullptr) < 0 || !hasPictureTrack(*input)) {
        return Outcome::notExportable;
    }

    AVFormatContext* created = nullptr;
    int code = avformat_alloc_output_context2(&created, nullptr, "mp4", outputPath.c_str());
    if (code < 0) return fail(error, describe(code), outputPath);
    std::unique_ptr<AVFormatContext, OutputCloser> output(created);

    // Input stream index -> output stream index, -1 for tracks MP4 cannot carry.
    std::vector<int> mapping(input->nb_streams, -1);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters* parameters = input->streams[i]->codecpar;
        const bool media = parameters->codec_type == AVMEDIA_TYPE_VIDEO || parameters->codec_type == AVMEDIA_TYPE_AUDIO;
        // avformat_query_codec returns 1 only when MP4 can store the codec; a 0 or negative answer
        // leaves the track mapped to -1.
        if (!media || avformat_query_codec(output->oformat, parameters->codec_id, FF_COMPLIANCE_NORMAL) != 1) continue;
        AVStream* stream = avformat_new_stream(output.get(), nullptr);
        if (!stream || avcodec_parameters_copy(stream->codecpar, parameters) < 0) {
            return fail(error, "Could not add a track", outputPath);
        }
        // The source container's codec tag need not mean anything in MP4; zero lets the muxer pick
        // its own.
        stream->codecpar->codec_tag = 0;
        stream->time_base = input->streams[i]->time_base;
        mapping[i] = stream->index;
    }
    // This is reached only when every video and audio track was rejected, since hasPictureTrack
    // already required a video track.
    if (output->nb_streams == 0) return fail(error, "No track can be written to MP4", outputPath);

    if ((code = avio_open(&output->pb, outputPath.c_str(), AVIO_FLAG_WRITE)) < 0) {
        return fail(error, describe(code), outputPath);
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    code = avformat_write_header(output.get(), &options);
    av_dict_free(&options);
    if (code < 0) return fail(error, describe(code), outputPath);

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    while ((code = av_read_frame(input.get(), packet.get())) >= 0) {
        const int target = mapping[packet->stream_index];
        if (target >= 0) {
            av_packet_rescale_ts(packet.get(), input->streams[packet->stream_index]->time_base,
                                 output->streams[target]->time_base);
            packet->stream_index = target;
            // pos is a byte offset in the source file and has no meaning in the output.
            packet->pos = -1;
            if ((code = av_interleaved_write_frame(output.get(), packet.get())) < 0) {
                return fail(error, describe(code), outputPath);
            }
        }
        av_packet_unref(packet.get());
    }
    // Any read error other than the end of the input fails the export even after packets were
    // written, and the partial file is removed.
    if (code != AVERROR_EOF) return fail(error, describe(code), outputPath);
    if ((code = av_write_trailer(output.get())) < 0) return fail(error, describe(code), outputPath);
    return Outcome::completed;
}

}  // namespace Mp4Export
