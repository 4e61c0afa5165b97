#pragma once
// Exports a movie file into an MP4 file laid out for network playback (the index in front). The
// tracks MP4 can carry are copied as they are; a source without a picture track cannot be
// exported at all.
#include <string>

namespace Mp4Export {

enum class Outcome { completed, failed, notExportable };

// Blocking; `error` gets the reason of a failure. A failed export leaves no output file.
Outcome exportFile(const std::string& sourcePath, const std::string& outputPath, std::string& error);

}  // namespace Mp4Export
