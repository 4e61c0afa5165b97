#pragma once
// The picture formats a camera offers that the capture can read: raw pictures in a layout the
// capture converts itself (libyuv), or JPEG pictures, which it decodes first (most webcams offer
// their larger sizes only so). Each mode is a size or a range of sizes; sizes beyond 1920 x 1080,
// the largest any preset films, are never asked for. The mode the capture asks the device for
// comes from choose(): the wanted size where a mode gives it (raw before JPEG), else the smallest
// size above it, else the largest below.
#include <optional>
#include <string>
#include <vector>

typedef struct _GstCaps GstCaps;

namespace media {

// Picture sizes a source gives: a single size, or a range where min and max differ.
struct VideoSizeRange {
    int minWidth = 0;
    int maxWidth = 0;
    int minHeight = 0;
    int maxHeight = 0;
    bool operator==(const VideoSizeRange&) const = default;
};

struct VideoMode {
    // The raw layout's GStreamer name ("YUY2", "NV12", ...); "jpeg" for JPEG pictures.
    std::string format;
    VideoSizeRange size;
    bool isJpeg() const { return format == kJpeg; }
    bool operator==(const VideoMode&) const = default;
    static constexpr const char* kJpeg = "jpeg";
    // Any of the raw layouts, for a source that tells which only once it runs.
    static constexpr const char* kAnyRaw = "raw";
};

// One size in one format: what the capture asks a device for.
struct ChosenMode {
    std::string format;
    int width = 0;
    int height = 0;
    bool isJpeg() const { return format == VideoMode::kJpeg; }
    bool operator==(const ChosenMode&) const = default;
    // GStreamer caps of this size: JPEG, or any raw layout the capture reads, as a source may
    // tell its own only once it runs.
    std::string caps() const;
};

namespace VideoModes {

inline constexpr int kLargestWidth = 1920;
inline constexpr int kLargestHeight = 1080;

// The raw layouts the capture converts itself, as GStreamer names them.
const std::vector<std::string>& rawFormats();
// GStreamer caps of raw pictures in those layouts, of any size.
std::string rawCaps();
// What the capture asks a source for: the chosen mode, else (a source may tell its sizes only once
// it runs) any size of that kind up to 1920 x 1080.
std::string request(const ChosenMode& mode);
// The readable modes among caps, each size clipped to 1920 x 1080; modes wholly beyond it, and
// formats the capture cannot read (H.264, Bayer, ...), are left out.
std::vector<VideoMode> readable(const GstCaps* caps);
std::vector<VideoMode> readable(const std::string& caps);
// What a source that tells its formats only once it runs is taken to offer: raw pictures in any
// layout the capture reads, of any size up to 1920 x 1080.
std::vector<VideoMode> anyRaw();
// What to ask for to give pictures of width x height; nothing when no mode is readable.
std::optional<ChosenMode> choose(const std::vector<VideoMode>& modes, int width, int height);

}  // namespace VideoModes

}  // namespace media
