#pragma once
// A movie writer on a file of its own in the process's private temporary folder: "<stem>.mp4",
// or "<stem>-2.mp4", "<stem>-3.mp4", ... when that name is taken, so a new file never replaces
// one that is still being written or uploaded.
#include <memory>
#include <string>

namespace media {
class MovieWriter;
}

class TemporaryMovie {
public:
    // None when no name could be had (or the folder cannot be written).
    static std::shared_ptr<media::MovieWriter> createWriter(const std::string& folder, const std::string& stem);

    static constexpr int kMaxNameAttempts = 100;
};
