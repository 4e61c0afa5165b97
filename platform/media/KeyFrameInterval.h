#pragma once
// When an encoder's next key frame is due: its first picture, then once the count of pictures or
// the duration of presentation time since the last key frame has gone by, whichever comes first
// (0 leaves that limit out). Counting from the last key frame, forced or due, keeps the two limits
// from putting key frames a few pictures apart when pictures come slower than expected.
#include <cstdint>
#include <optional>

namespace media {

class KeyFrameInterval {
public:
    void setMaxFrames(int64_t frames) { maxFrames_ = frames; }
    void setMaxDuration(double seconds) { maxDuration_ = seconds; }

    // Whether the picture presented at `seconds` is a key frame: due, or forced by the caller.
    bool keyFrameAt(double seconds, bool forced);

private:
    int64_t maxFrames_ = 0;
    double maxDuration_ = 0;
    int64_t framesSinceKey_ = 0;
    std::optional<double> lastKeyTime_;
};

}  // namespace media
