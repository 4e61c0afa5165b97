/*
 * Process-wide FFmpeg set-up run once, FFmpeg error codes as text, and the list of audio decoder
 * names, built on first use and kept for the process.
 */
#include "platform/media/FfmpegSupport.h"

#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace media::ffmpeg {

void prepare() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

const std::string& soundDecoderNames() {
    static const std::string names = [] {
        std::string list;
        void* iteration = nullptr;
        while (const AVCodec* codec = av_codec_iterate(&iteration)) {
            // Skips encoders and every decoder that is not for audio; names are joined with
            // commas, with no trailing comma.
            if (!av_codec_is_decoder(codec) || codec->type != AVMEDIA_TYPE_AUDIO) continue;
            if (!list.empty()) list += ",";
            list += codec->name;
        }
        return list;
    }();
    return names;
}

}  // namespace media::ffmpeg
