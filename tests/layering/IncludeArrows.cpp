#include "IncludeArrows.h"

#include <fstream>
#include <map>
#include <regex>
#include <set>

namespace fs = std::filesystem;

namespace layering {

namespace {

bool under(const std::string& path, const std::string& folder) { return path.rfind(folder + "/", 0) == 0; }

// What each area may include besides itself.
const std::map<std::string, std::set<std::string>>& permitted() {
    static const std::map<std::string, std::set<std::string>> table = {
        {"platform", {}},
        {"core", {"platform"}},
        {"camera", {"core", "platform", "camera/publish", "camera/detect"}},
        {"camera/publish", {"core", "platform", "camera", "camera/detect"}},
        {"camera/detect", {"core", "platform", "camera"}},
        {"monitor", {"core", "platform"}},
        {"account", {"core", "platform"}},
        {"recordings", {"core", "platform"}},
        {"standin", {"platform"}},
    };
    return table;
}

}  // namespace

std::string areaOf(const std::string& path) {
    for (const char* nested : {"camera/publish", "camera/detect"}) {
        if (under(path, nested)) return nested;
    }
    for (const char* top : {"platform", "core", "camera", "monitor", "account", "recordings", "standin"}) {
        if (under(path, top)) return top;
    }
    return {};
}

bool allowed(const std::string& from, const std::string& to) {
    const auto fromArea = areaOf(from);
    const auto toArea = areaOf(to);
    if (fromArea.empty() || toArea.empty() || fromArea == toArea) return true;
    const auto rule = permitted().find(fromArea);
    return rule != permitted().end() && rule->second.count(toArea) > 0;
}

std::vector<WrongArrow> wrongArrows(const fs::path& root, const std::vector<std::string>& folders) {
    static const std::regex includeLine(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<WrongArrow> arrows;
    for (const auto& folder : folders) {
        if (!fs::is_directory(root / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const auto extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
            const auto file = fs::relative(entry.path(), root).generic_string();
            std::ifstream in(entry.path());
            std::string text;
            for (int line = 1; std::getline(in, text); ++line) {
                std::smatch match;
                if (!std::regex_search(text, match, includeLine)) continue;
                const fs::path beside = entry.path().parent_path() / match[1].str();
                const fs::path fromRoot = root / match[1].str();
                fs::path target;
                if (fs::exists(beside)) {
                    target = beside;
                } else if (fs::exists(fromRoot)) {
                    target = fromRoot;
                } else {
                    continue;
                }
                const auto included = fs::relative(target, root).lexically_normal().generic_string();
                if (!allowed(file, included)) arrows.push_back({file, line, included});
            }
        }
    }
    return arrows;
}

std::string describe(const WrongArrow& arrow) {
    return arrow.file + ":" + std::to_string(arrow.line) + " includes " + arrow.included + " (" +
           areaOf(arrow.file) + " may not include " + areaOf(arrow.included) + ")";
}

}  // namespace layering
