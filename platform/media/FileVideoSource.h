#pragma once
// A camera that films a video file: each picture is the file's next decoded picture, scaled to
// the size the capture asks for, from the start again after the last one. For demos and tests
// that want real footage instead of the synthetic picture.
#include <memory>
#include <mutex>
#include <string>

#include "platform/media/VideoSource.h"

namespace media {

class FileVideoSource : public VideoSource {
public:
    // None when the file has no video stream that FFmpeg can decode.
    static std::shared_ptr<FileVideoSource> open(const std::string& path);
    ~FileVideoSource() override;
    FileVideoSource(const FileVideoSource&) = delete;
    FileVideoSource& operator=(const FileVideoSource&) = delete;

    // The file's picture size.
    int width() const;
    int height() const;
    // Pictures decoded so far.
    int64_t picturesDecoded() const;

    // A picture that cannot be decoded leaves the buffer black.
    void drawPicture(PixelBuffer& picture, const PictureRequest& request) override;

    struct Decoder;
    explicit FileVideoSource(std::unique_ptr<Decoder> decoder);

private:
    mutable std::mutex mutex_;
    std::unique_ptr<Decoder> decoder_;
};

}  // namespace media
