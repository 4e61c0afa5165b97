#pragma once
// Small real media for tests that hand files to the photo library or a player: a 0.3 s movie of
// a plain colour in MP4 (MPEG-4 video, 64 by 48 pixels), and a PNG picture. Each is made once per
// process with the ffmpeg command line. Movies of different variants differ in colour, so their
// bytes tell them apart. Empty when ffmpeg failed.
#include <string>

namespace testmedia {

const std::string& smallMovie(int variant = 0);
const std::string& smallPicture();

}  // namespace testmedia
