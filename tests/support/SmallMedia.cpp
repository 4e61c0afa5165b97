/*
 * Makes small test media by running ffmpeg on a lavfi source into the temporary folder and reading
 * the file back. Each result is built on first use and kept for the life of the process behind one
 * mutex, so callers hold references to the kept strings.
 */
#include "tests/support/SmallMedia.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/base/Paths.h"

namespace testmedia {
namespace {

// Runs ffmpeg with a source (a filter graph) and returns what it wrote to `name`.
std::string made(const std::string& source, const std::string& output, const std::string& name) {
    // The file name differs per output, so variants do not overwrite each other. If ffmpeg exits
    // nonzero, the result is empty.
    const std::string path = base::Paths::temporary() + "/" + name;
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i '" + source + "' " + output + " '" + path + "'";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::mutex mutex;

}  // namespace

const std::string& smallMovie(int variant) {
    // The map's nodes never move, so a reference returned earlier stays valid as more variants are
    // added.
    static std::map<int, std::string> movies;
    std::lock_guard lock(mutex);
    auto it = movies.find(variant);
    if (it == movies.end()) {
        // Variant 1 gives red 53 and green 137, colour 0x358980. Variant 0 gives 0x002880. Both
        // values repeat every 256 variants.
        const int red = (variant * 53) % 256;
        const int green = (variant * 97 + 40) % 256;
        char colour[16];
        std::snprintf(colour, sizeof colour, "0x%02x%02x80", red, green);
        it = movies.emplace(variant, made(std::string("color=c=") + colour + ":size=64x48:rate=10:duration=0.3",
                                          "-c:v mpeg4 -f mp4", "small-movie-" + std::to_string(variant) + ".mp4"))
                 .first;
    }
    return it->second;
}

const std::string& smallPicture() {
    std::lock_guard lock(mutex);
    // Made only on the first call. An empty result from a failed ffmpeg is kept too and never
    // retried.
    static const std::string picture = made("color=c=0x3ac961:size=32x24", "-frames:v 1 -f image2", "small-picture.png");
    return picture;
}

const std::string& toneWithALargePicture() {
    std::lock_guard lock(mutex);
    static const std::string movie =
        made("color=c=red:size=4096x4096:rate=1:duration=1[out0];sine=frequency=440:duration=1[out1]",
             "-c:v libx264 -preset ultrafast -c:a aac -f mov", "tone-with-a-large-picture.mov");
    return movie;
}

}  // namespace testmedia
