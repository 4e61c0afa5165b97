#pragma once
// Reads every include of the source tree, quoted or in angle brackets, and names those that cross
// a line the layout forbids: platform knows nothing above it, and inside it each folder only the
// folders its library links (so ui nothing of rtc); core nothing of its own link and widgets nor
// of the subsystems; the subsystems (camera, monitor, account, recordings) only core and platform;
// inside camera, detection and publishing never reach into the screen, and detection never into
// publishing; the stand-in only platform; app/ and tests/ are included by nobody but
// themselves, each other, benches and fuzz targets.
#include <filesystem>
#include <string>
#include <vector>

namespace layering {

// The folder an include arrow starts or ends in, as the layout names it ("platform/ui", "core",
// "core/link", "camera", "camera/detect", "app", "tests", ...); empty outside them.
std::string areaOf(const std::string& relativePath);

// Whether a file of `from` may include a file of `to` (both repository-relative paths).
bool allowed(const std::string& from, const std::string& to);

struct WrongArrow {
    std::string file;      // repository-relative
    int line = 0;
    std::string included;  // repository-relative, as resolved
};

// Every wrong arrow in the given top folders of the tree at `root`, in .h, .hpp, .cpp and .cc
// files. An include resolves beside its file first, then from the root; one that names no file of
// the tree (a system or library header) is left alone.
std::vector<WrongArrow> wrongArrows(const std::filesystem::path& root, const std::vector<std::string>& folders);

std::string describe(const WrongArrow& arrow);

}  // namespace layering
