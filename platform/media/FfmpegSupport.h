#pragma once
// What the media code that uses the FFmpeg libraries shares (not a public interface): their
// process-wide set-up, which keeps FFmpeg's console output to errors (its per-stream statistics
// would drown the application's own lines), and the limits its players keep to.
#include <chrono>
#include <string>

namespace media::ffmpeg {

// Longest a player's stop waits for its threads: a library call that does not heed the interrupt
// ends on its own later, and the caller (the main thread, a terminating process) goes on.
inline constexpr std::chrono::milliseconds kLongestStopWait{500};

void prepare();
// FFmpeg's text for one of its error codes.
std::string errorText(int code);
// Every sound decoder's name, comma-separated: a codec_whitelist that keeps pictures from being
// decoded.
const std::string& soundDecoderNames();

}  // namespace media::ffmpeg
