#include "IncludeArrows.h"

#include <fstream>
#include <map>
#include <regex>
#include <set>

namespace fs = std::filesystem;

namespace layering {

namespace {

bool under(const std::string& path, const std::string& folder) { return path.rfind(folder + "/", 0) == 0; }

const char* const kPlatform[] = {"platform/base", "platform/media", "platform/net", "platform/rtc",
                                 "platform/store", "platform/system", "platform/ui",
                                 "platform/desktop"};
const char* const kCore[] = {"core", "core/link", "core/widgets"};

// What each area may include besides itself. An area missing here may include anything.
const std::map<std::string, std::set<std::string>>& permitted() {
    static const std::map<std::string, std::set<std::string>> table = [] {
        // The desktop window is the top's to open: screens know nothing of it.
        std::set<std::string> platform(std::begin(kPlatform), std::end(kPlatform));
        platform.erase("platform/desktop");
        auto over = [&](std::initializer_list<const char*> extra) {
            auto areas = platform;
            areas.insert(extra.begin(), extra.end());
            return areas;
        };
        auto overAllOfCore = [&](std::initializer_list<const char*> extra) {
            auto areas = over(extra);
            areas.insert(std::begin(kCore), std::end(kCore));
            return areas;
        };
        std::map<std::string, std::set<std::string>> rules = {
            {"core", over({})},
            {"core/link", over({"core"})},
            {"core/widgets", over({"core", "core/link"})},
            {"camera", overAllOfCore({"camera/publish", "camera/detect"})},
            {"camera/publish", overAllOfCore({"camera/detect"})},
            {"camera/detect", overAllOfCore({})},
            {"monitor", overAllOfCore({})},
            {"account", overAllOfCore({})},
            {"recordings", overAllOfCore({})},
            {"standin", over({})},
        };
        // Inside the platform, the arrows its libraries link by.
        rules["platform/base"] = {};
        rules["platform/net"] = {"platform/base"};
        rules["platform/store"] = {"platform/base"};
        rules["platform/media"] = {"platform/base", "platform/net"};
        rules["platform/rtc"] = {"platform/base", "platform/media"};
        rules["platform/system"] = {"platform/base", "platform/net", "platform/media"};
        rules["platform/ui"] = {"platform/base", "platform/media", "platform/system"};
        rules["platform/desktop"] = {"platform/base", "platform/ui"};
        return rules;
    }();
    return table;
}

}  // namespace

std::string areaOf(const std::string& path) {
    for (const char* nested : {"camera/publish", "camera/detect", "core/link", "core/widgets"}) {
        if (under(path, nested)) return nested;
    }
    for (const char* nested : kPlatform) {
        if (under(path, nested)) return nested;
    }
    for (const char* top : {"core", "camera", "monitor", "account", "recordings", "standin", "app", "tests", "bench",
                            "fuzz"}) {
        if (under(path, top)) return top;
    }
    return {};
}

bool allowed(const std::string& from, const std::string& to) {
    const auto fromArea = areaOf(from);
    const auto toArea = areaOf(to);
    if (fromArea.empty() || toArea.empty() || fromArea == toArea) return true;
    // The top of the tree and the tests are leaves: nothing they build on reaches up into them.
    const bool fromTheTop = fromArea == "tests" || fromArea == "bench" || fromArea == "fuzz";
    if (toArea == "app" || toArea == "tests") return fromTheTop;
    const auto rule = permitted().find(fromArea);
    return rule == permitted().end() || rule->second.count(toArea) > 0;
}

std::vector<WrongArrow> wrongArrows(const fs::path& root, const std::vector<std::string>& folders) {
    static const std::regex includeLine(R"re(^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>))re");
    static const std::set<fs::path> sourceExtensions = {".h", ".hpp", ".cpp", ".cc"};
    std::vector<WrongArrow> arrows;
    for (const auto& folder : folders) {
        if (!fs::is_directory(root / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            if (!entry.is_regular_file() || sourceExtensions.count(entry.path().extension()) == 0) continue;
            const auto file = fs::relative(entry.path(), root).generic_string();
            std::ifstream in(entry.path());
            std::string text;
            for (int line = 1; std::getline(in, text); ++line) {
                std::smatch match;
                if (!std::regex_search(text, match, includeLine)) continue;
                const auto name = match[1].matched ? match[1].str() : match[2].str();
                const fs::path beside = entry.path().parent_path() / name;
                const fs::path fromRoot = root / name;
                fs::path target;
                if (match[1].matched && fs::is_regular_file(beside)) {
                    target = beside;
                } else if (fs::is_regular_file(fromRoot)) {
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
