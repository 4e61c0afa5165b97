#pragma once
// Process-wide set-up of the FFmpeg libraries, shared by the media code that uses them (not a
// public interface). Keeps FFmpeg's console output to errors: its per-stream statistics would
// drown the application's own lines.
namespace media::ffmpeg {

void prepare();

}  // namespace media::ffmpeg
