#pragma once
// Small real media for tests that hand files to the photo library or a player: a 0.3 s movie of
// a plain colour in MP4 (MPEG-4 video, 64 by 48 pixels), a PNG picture, and a second of a 440 Hz
// tone in a MOV that also holds one picture of 4096 by 4096 (H.264: about 60 KB that decode to
// tens of megabytes), which a sound player has no business decoding. Each is made once per
// process with the ffmpeg command line. Movies of different variants differ in colour, so their
// bytes tell them apart. Empty when ffmpeg failed.
#include <string>

namespace testmedia {

const std::string& smallMovie(int variant = 0);
const std::string& smallPicture();
const std::string& toneWithALargePicture();

}  // namespace testmedia
