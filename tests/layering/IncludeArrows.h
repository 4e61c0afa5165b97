#pragma once
// Reads the quoted includes of the source tree and names those that cross a line the layout
// forbids: platform knows nothing above it, core nothing of the subsystems, the subsystems
// (camera, monitor, account, recordings) only core and platform, the stand-in only platform, and
// inside camera detection never reaches into publishing.
#include <filesystem>
#include <string>
#include <vector>

namespace layering {

// The folder an include arrow starts or ends in, as the layout names it ("platform",
// "core", "camera", "camera/detect", "camera/publish", "monitor", ...); empty outside them.
std::string areaOf(const std::string& relativePath);

// Whether a file of `from` may include a file of `to` (both repository-relative paths).
bool allowed(const std::string& from, const std::string& to);

struct WrongArrow {
    std::string file;      // repository-relative
    int line = 0;
    std::string included;  // repository-relative, as resolved
};

// Every wrong arrow in the given top folders of the tree at `root`. An include resolves beside
// its file first, then from the root; one that names no file of the tree is left alone.
std::vector<WrongArrow> wrongArrows(const std::filesystem::path& root, const std::vector<std::string>& folders);

std::string describe(const WrongArrow& arrow);

}  // namespace layering
