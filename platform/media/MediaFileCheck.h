#pragma once
// Whether a file is what a phone's photo library would take: a movie that FFmpeg opens (a video
// track and a duration), or a still picture that an image decoder decodes in full (a picture of
// at most 64 million pixels). A server's error page, a cut-off file or a picture whose header
// lies is neither.
#include <string>

namespace media {

bool isMovieFile(const std::string& path);
bool isStillImageFile(const std::string& path);

}  // namespace media
