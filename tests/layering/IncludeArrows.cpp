#include "IncludeArrows.h"

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <regex>
#include <set>

namespace fs = std::filesystem;

namespace layering {

namespace {

using Folders = std::vector<std::string>;

// In a row's list: every folder that has a row. A list may also name single files of a folder.
const char* const kAnyFolder = "*";

enum Reach { kOwnFiles, kWithSubfolders };

struct Row {
    std::string folder;
    Reach reach;          // whether the files of the folders below it are its own too
    Folders mayInclude;   // besides its own files
};

Folders join(std::initializer_list<Folders> parts) {
    Folders all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The layout, one row per folder.
const std::vector<Row>& layout() {
    static const std::vector<Row> rows = [] {
        // What the application stands on: the platform but the desktop window, which only the top opens.
        const Folders platform = {"platform/base",   "platform/net", "platform/store",
                                  "platform/media",  "platform/media/devices", "platform/rtc",
                                  "platform/system", "platform/ui",   "platform/ui/text"};
        const Folders core = {"core", "core/link", "core/widgets"};
        const Folders subsystems = {"camera",  "camera/publish", "camera/detect",      "monitor",
                                    "account", "recordings",     "recordings/recorder"};
        return std::vector<Row>{
            // Inside the platform, the arrows its libraries link by.
            {"platform/base", kOwnFiles, {}},
            {"platform/net", kOwnFiles, {"platform/base"}},
            {"platform/store", kOwnFiles, {"platform/base"}},
            {"platform/media", kOwnFiles, {"platform/base", "platform/net"}},
            // The machine's cameras and sound devices stand over media, which opens them only
            // through the openers they install.
            {"platform/media/devices", kOwnFiles, {"platform/base", "platform/net", "platform/media"}},
            {"platform/rtc", kOwnFiles, {"platform/base", "platform/media"}},
            {"platform/system", kOwnFiles, {"platform/base", "platform/net", "platform/media"}},
            // The text layer sits under the views and reads only the toolkit's geometry and colour.
            {"platform/ui/text", kOwnFiles, {"platform/base", "platform/ui/Geometry.h", "platform/ui/Color.h"}},
            {"platform/ui", kOwnFiles, {"platform/base", "platform/ui/text", "platform/media", "platform/system"}},
            {"platform/desktop", kOwnFiles, {"platform/base", "platform/ui", "platform/ui/text", "platform/system"}},
            // Core, then its own floors over it.
            {"core", kOwnFiles, platform},
            {"core/link", kOwnFiles, join({platform, {"core"}})},
            {"core/widgets", kOwnFiles, join({platform, {"core", "core/link"}})},
            // The subsystems stand on core and never reach into each other; inside camera the screen
            // is over publishing, publishing over detection.
            {"camera", kOwnFiles, join({platform, core, {"camera/publish", "camera/detect"}})},
            {"camera/publish", kOwnFiles, join({platform, core, {"camera/detect"}})},
            {"camera/detect", kOwnFiles, join({platform, core})},
            {"monitor", kOwnFiles, join({platform, core})},
            {"account", kOwnFiles, join({platform, core})},
            {"recordings", kOwnFiles, join({platform, core, {"recordings/recorder"}})},
            {"recordings/recorder", kOwnFiles, join({platform, core})},
            // The other side of the wire speaks only through the platform.
            {"standin", kOwnFiles, platform},
            // The top wires the screens and opens the window.
            {"app", kOwnFiles, join({platform, {"platform/desktop"}, core, subsystems})},
            // The tests' helpers know nothing of the tests, benches and fuzz targets they serve.
            {"tests/support", kWithSubfolders,
             join({platform, {"platform/desktop"}, core, subsystems, {"standin", "app"}})},
            {"tests", kWithSubfolders, {kAnyFolder}},
            {"bench", kWithSubfolders, {kAnyFolder}},
            {"fuzz", kWithSubfolders, {kAnyFolder}},
        };
    }();
    return rows;
}

const Row* rowOf(const std::string& path) {
    const auto folder = fs::path(path).parent_path().generic_string();
    const Row* best = nullptr;
    for (const auto& row : layout()) {
        const bool holds = folder == row.folder ||
                           (row.reach == kWithSubfolders && folder.rfind(row.folder + "/", 0) == 0);
        if (holds && (best == nullptr || row.folder.size() > best->folder.size())) best = &row;
    }
    return best;
}

std::string withoutARow(const std::string& path) {
    const auto folder = fs::path(path).parent_path().generic_string();
    return (folder.empty() ? std::string("the top of the tree") : folder) + " has no row in the layout";
}

// Build trees hold generated sources that include the tree's headers from outside every row.
bool skipped(const fs::path& folder) {
    return folder.filename().string().rfind('.', 0) == 0 || fs::exists(folder / "CMakeCache.txt") ||
           fs::is_directory(folder / "CMakeFiles");
}

bool isSource(const fs::path& file) {
    static const std::set<std::string> extensions = {".h",   ".H",   ".hh",  ".hpp", ".hxx", ".h++",
                                                     ".inl", ".ipp", ".tpp", ".tcc", ".txx", ".inc",
                                                     ".c",   ".C",   ".cc",  ".cp",  ".cpp", ".cxx",
                                                     ".c++", ".ixx", ".cppm"};
    return extensions.count(file.extension().string()) > 0;
}

// The repository-relative file an include names, if it names one inside the tree.
std::optional<std::string> resolve(const fs::path& root, const fs::path& includer, const std::string& name,
                                   bool quoted) {
    const fs::path beside = includer.parent_path() / name;
    const fs::path fromRoot = root / name;
    fs::path target;
    if (quoted && fs::is_regular_file(beside)) {
        target = beside;
    } else if (fs::is_regular_file(fromRoot)) {
        target = fromRoot;
    } else {
        return std::nullopt;
    }
    const auto relative = fs::relative(target, root).lexically_normal();
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    return relative.generic_string();
}

void scan(const fs::path& root, const fs::path& path, std::vector<WrongArrow>& arrows) {
    static const std::regex includeLine(R"re(^\s*#\s*(?:include|include_next|import)\s*(?:"([^"]+)"|<([^>]+)>))re");
    const auto file = fs::relative(path, root).generic_string();
    std::ifstream in(path);
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        std::smatch match;
        if (!std::regex_search(text, match, includeLine)) continue;
        const bool quoted = match[1].matched;
        const auto included = resolve(root, path, quoted ? match[1].str() : match[2].str(), quoted);
        if (included && !allowed(file, *included)) arrows.push_back({file, line, *included});
    }
}

}  // namespace

std::string areaOf(const std::string& path) {
    const Row* row = rowOf(path);
    return row != nullptr ? row->folder : std::string();
}

bool allowed(const std::string& from, const std::string& to) {
    const Row* fromRow = rowOf(from);
    const Row* toRow = rowOf(to);
    if (fromRow == nullptr || toRow == nullptr) return false;
    if (fromRow == toRow) return true;
    const auto& may = fromRow->mayInclude;
    return std::find(may.begin(), may.end(), kAnyFolder) != may.end() ||
           std::find(may.begin(), may.end(), toRow->folder) != may.end() ||
           std::find(may.begin(), may.end(), to) != may.end();
}

std::vector<WrongArrow> wrongArrows(const fs::path& root) {
    std::vector<WrongArrow> arrows;
    for (auto entry = fs::recursive_directory_iterator(root); entry != fs::recursive_directory_iterator();
         ++entry) {
        if (entry->is_directory()) {
            if (skipped(entry->path())) entry.disable_recursion_pending();
        } else if (entry->is_regular_file() && isSource(entry->path())) {
            scan(root, entry->path(), arrows);
        }
    }
    return arrows;
}

std::string describe(const WrongArrow& arrow) {
    const auto from = areaOf(arrow.file);
    const auto to = areaOf(arrow.included);
    const auto rule = from.empty() ? withoutARow(arrow.file)
                      : to.empty() ? withoutARow(arrow.included)
                                   : from + " may not include " + to;
    return arrow.file + ":" + std::to_string(arrow.line) + " includes " + arrow.included + " (" + rule + ")";
}

}  // namespace layering
