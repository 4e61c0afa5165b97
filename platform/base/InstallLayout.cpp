/*
 * Chooses the configuration file and resource root from the running executable's location, read
 * through /proc/self/exe. Inside the compiled-in build tree it picks compiled-in paths, otherwise
 * paths under the share folder beside the executable. When that choice does not exist, it falls
 * back to the working folder.
 */
#include "InstallLayout.h"

#include <filesystem>

namespace base {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSourceConfig = ZORVIK_SOURCE_CONFIG;
constexpr const char* kBuildTree = ZORVIK_BUILD_TREE;
constexpr const char* kBuildBundle = ZORVIK_BUILD_BUNDLE;
constexpr const char* kShareFromExecutable = ZORVIK_SHARE_FROM_EXECUTABLE;
constexpr const char* kDefaultResourceFolder = "resources";

fs::path runningExecutable() {
    std::error_code error;
    auto executable = fs::read_symlink("/proc/self/exe", error);
    // An unreadable link yields an empty path, which shareFolder turns into "" and
    // runningFromBuildTree into false.
    return error ? fs::path() : executable;
}

// `shipped` when it exists, else `fallback` in the working folder.
std::string shippedOr(const std::string& shipped, const std::string& fallback) {
    std::error_code error;
    // Errors while checking existence count as missing, so the fallback is used.
    return !shipped.empty() && fs::exists(shipped, error) ? shipped : fallback;
}

// Whether the running executable lies inside the build tree it was built in.
bool runningFromBuildTree() {
    std::error_code error;
    const auto tree = fs::weakly_canonical(kBuildTree, error);
    if (error) return false;
    const auto executable = runningExecutable();
    const auto inside = executable.lexically_relative(tree);
    // With tree /b, an executable /b/bin/app is inside ("bin/app") and /usr/bin/app is not
    // ("../usr/bin/app"); an empty result means no relative path exists.
    return !executable.empty() && !inside.empty() && *inside.begin() != "..";
}

}  // namespace

std::string InstallLayout::shareFolder() {
    const auto executable = runningExecutable();
    if (executable.empty()) return "";
    // lexically_normal folds any ".." in the relative share path into the folder it names.
    return (executable.parent_path() / kShareFromExecutable).lexically_normal().string();
}

std::string InstallLayout::configFile() {
    const auto share = shareFolder();
    const std::string shipped = runningFromBuildTree() ? kSourceConfig : share.empty() ? "" : share + "/zorvik.json";
    return shippedOr(shipped, "config/zorvik.json");
}

std::string InstallLayout::resourceRoot(const std::string& configured) {
    // An absolute setting is returned without checking that it exists.
    if (fs::path(configured).is_absolute()) return configured;
    const auto share = shareFolder();
    const std::string shipped = runningFromBuildTree() ? kBuildBundle : share.empty() ? "" : share + "/resources";
    return shippedOr(shipped, configured.empty() ? kDefaultResourceFolder : configured);
}

}  // namespace base
