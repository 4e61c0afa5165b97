#pragma once
// Process-wide set-up of the FFmpeg libraries, shared by the media code that uses them (not a
// public interface). Keeps FFmpeg's console output to errors: its per-stream statistics would
// drown the application's own lines.
#include <string>

namespace media::ffmpeg {

void prepare();
// FFmpeg's text for one of its error codes.
std::string errorText(int code);

}  // namespace media::ffmpeg
