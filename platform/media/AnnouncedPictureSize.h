#pragma once
// The picture size a video stream announces in its parameter sets, read by FFmpeg's parser from
// the stream's configuration and its packets before anything is decoded, so that a player can
// refuse a stream too large for it before a decoder allocates its pictures. Not thread-safe.
#include <cstdint>
#include <memory>
#include <optional>

struct AVCodecContext;
struct AVCodecParameters;
struct AVCodecParserContext;
struct AVPacket;

namespace media {

// The most pixels a player decodes in one picture: twice the camera's largest stream (1920 by
// 1080), room for any camera that sends a little more, far below what would exhaust a phone.
constexpr int64_t kLargestPlayedPicture = int64_t(1920) * 1080 * 2;

struct PictureSize {
    int width = 0;
    int height = 0;
    int64_t pixels() const { return int64_t(width) * height; }
};

class AnnouncedPictureSize {
public:
    // Null when FFmpeg has no parser for the stream's codec.
    static std::unique_ptr<AnnouncedPictureSize> make(const AVCodecParameters& parameters);
    ~AnnouncedPictureSize();
    AnnouncedPictureSize(const AnnouncedPictureSize&) = delete;
    AnnouncedPictureSize& operator=(const AnnouncedPictureSize&) = delete;

    // The size once the configuration or a packet up to this one announced it.
    std::optional<PictureSize> look(const AVPacket& packet);

private:
    AnnouncedPictureSize() = default;

    AVCodecContext* codec_ = nullptr;
    AVCodecParserContext* parser_ = nullptr;
};

}  // namespace media
