#pragma once
// Plays a live RTMP stream the way an independent player first does, with librtmp in this process:
// connect, play, then read until a key picture arrives. A stream the server does not have yet is
// asked for again every tenth of a second. Started in the test process, so that on a loaded
// machine the wait does not include a player process's own start.
#include <optional>
#include <string>

namespace rtmp_key_picture {

// Seconds from the call until the stream's first key picture (an AVC key frame after its
// sequence header) was read; nothing within `boundSeconds`. Blocks.
std::optional<double> secondsUntilKeyPicture(const std::string& url, double boundSeconds);

}  // namespace rtmp_key_picture
