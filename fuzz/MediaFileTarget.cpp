// A downloaded file as the recordings' player and the photo library's check read it: the bytes
// in a file, opened and demuxed through FFmpeg to its last packet, and decoded in full when it
// claims to be a still picture. The time bound is the fuzzer's per-input limit.
#include <fstream>
#include <string>

#include "fuzz/FuzzTargets.h"
#include "platform/base/Paths.h"
#include "platform/media/MediaFileCheck.h"

void fuzzMediaFile(const uint8_t* data, size_t size) {
    prepareFuzzProcess();
    const std::string path = base::Paths::temporary() + "/fuzz-media";
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)media::isMovieFile(path);
    (void)media::isStillImageFile(path);
}
