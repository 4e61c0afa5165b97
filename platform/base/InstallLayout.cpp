#include "InstallLayout.h"

#include <filesystem>
#include <initializer_list>

namespace base {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSourceConfig = ZORVIK_SOURCE_CONFIG;
constexpr const char* kBuildBundle = ZORVIK_BUILD_BUNDLE;
constexpr const char* kShareFromExecutable = ZORVIK_SHARE_FROM_EXECUTABLE;
constexpr const char* kDefaultResourceFolder = "resources";

std::string firstExisting(std::initializer_list<std::string> candidates) {
    std::error_code error;
    for (const auto& candidate : candidates) {
        if (!candidate.empty() && fs::exists(candidate, error)) return candidate;
    }
    return *(candidates.end() - 1);
}

}  // namespace

std::string InstallLayout::shareFolder() {
    std::error_code error;
    const auto executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return "";
    return (executable.parent_path() / kShareFromExecutable).lexically_normal().string();
}

std::string InstallLayout::configFile() {
    const auto share = shareFolder();
    return firstExisting({kSourceConfig, share.empty() ? "" : share + "/zorvik.json", "config/zorvik.json"});
}

std::string InstallLayout::resourceRoot(const std::string& configured) {
    if (fs::path(configured).is_absolute()) return configured;
    const auto share = shareFolder();
    return firstExisting({kBuildBundle, share.empty() ? "" : share + "/resources",
                          configured.empty() ? kDefaultResourceFolder : configured});
}

}  // namespace base
