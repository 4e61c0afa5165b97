#pragma once
// What a movie file holds, read back from it: its duration and its tracks (kind, codec, picture
// size and rotation, sample rate and channels, duration, sample count). For checking what was
// recorded and for choosing how to play or upload it; it does not decode.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/SampleBuffer.h"

namespace media {

struct MovieTrack {
    MediaType mediaType = MediaType::video;
    // FFmpeg's codec name: "h264", "aac", ...
    std::string codecName;
    int width = 0;
    int height = 0;
    // Clockwise rotation to apply when showing the track: 0, 90, 180 or 270.
    int rotation = 0;
    int sampleRate = 0;
    int channels = 0;
    double durationSeconds = 0;
    int64_t sampleCount = 0;
};

class MovieAsset {
public:
    // None when the file cannot be read as a movie.
    static std::optional<MovieAsset> open(const std::string& path);

    double durationSeconds() const { return durationSeconds_; }
    const std::vector<MovieTrack>& tracks() const { return tracks_; }
    std::vector<MovieTrack> tracksWithMediaType(MediaType type) const;

private:
    double durationSeconds_ = 0;
    std::vector<MovieTrack> tracks_;
};

}  // namespace media
