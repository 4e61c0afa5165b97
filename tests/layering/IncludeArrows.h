#pragma once
// Reads every include of the source tree, quoted or in angle brackets, and names those that cross
// a line the layout forbids: platform knows nothing above it, and inside it each folder only the
// folders its library links (so ui nothing of rtc); core nothing of its own link and widgets nor
// of the subsystems; the subsystems (camera, monitor, account, recordings) only core and platform;
// inside camera, detection and publishing never reach into the screen, and detection never into
// publishing; the stand-in only platform; app/ and tests/ are included only by tests, benches and
// fuzz targets (and app/ by itself), and the tests' helpers know nothing of what they serve.
//
// The layout is a table with one row per folder. A folder without a row (a new top folder, a new
// platform/<x>/, a file directly in platform/, resources/) may neither include nor be included:
// adding a folder means adding its row.
#include <filesystem>
#include <string>
#include <vector>

namespace layering {

// The row a repository-relative file belongs to ("platform/ui", "core", "core/link", "camera",
// "camera/detect", "app", "tests", "tests/support", ...); empty when no row holds it.
std::string areaOf(const std::string& relativePath);

// Whether a file of `from` may include a file of `to` (both repository-relative paths). Never
// when either lies outside every row.
bool allowed(const std::string& from, const std::string& to);

struct WrongArrow {
    std::string file;      // repository-relative
    int line = 0;
    std::string included;  // repository-relative, as resolved
};

// Every wrong arrow of the tree at `root`, read from every C and C++ source and header file below
// it but those of hidden folders and build trees. An include resolves beside its file first, then
// from the root; one that names no file of the tree (a system or library header) is left alone.
std::vector<WrongArrow> wrongArrows(const std::filesystem::path& root);

// "file:line includes included (the rule it breaks)".
std::string describe(const WrongArrow& arrow);

}  // namespace layering
