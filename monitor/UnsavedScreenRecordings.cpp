/*
 * Keeps movies the photo library refused in a folder of its own and hands them back later. `keep`
 * moves a movie in under the number after the highest present and trims the oldest beyond
 * kMaxKept. `offerToLibrary` marks every kept movie as offered and passes it to the library; each
 * answer calls `forget`, which clears the mark and deletes the file once the library saved it.
 * Numbers come from a fresh folder scan each time, and `offered_` and the folder are guarded by
 * `mutex_`.
 */
#include "monitor/UnsavedScreenRecordings.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/system/PhotoLibrary.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "screenCapture-";
constexpr std::string_view kSuffix = ".mp4";

// The number in a kept movie's name; nothing for any other file.
std::optional<uint64_t> numberOf(const fs::path& path) {
    const std::string name = path.filename().string();
    // For example "screenCapture-12.mp4" gives 12. "screenCapture-.mp4" (no digits),
    // "screenCapture-1a.mp4" (trailing text) and a number too large for 64 bits give nothing.
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return std::nullopt;
    const char* first = name.data() + kPrefix.size();
    const char* last = name.data() + name.size() - kSuffix.size();
    uint64_t number = 0;
    const auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end != last || first == last) return std::nullopt;
    return number;
}

// Kept movies by number, oldest first.
std::vector<std::pair<uint64_t, std::string>> numberedMovies() {
    std::vector<std::pair<uint64_t, std::string>> movies;
    std::error_code error;
    // If the folder cannot be read, the error ends the loop and the list is empty.
    for (const auto& entry : fs::directory_iterator(UnsavedScreenRecordings::folder(), error)) {
        if (const auto number = numberOf(entry.path()); number && entry.is_regular_file(error)) {
            movies.emplace_back(*number, entry.path().string());
        }
    }
    // Pairs sort by number first, so 10 follows 9, unlike name order.
    std::sort(movies.begin(), movies.end());
    return movies;
}

}  // namespace

std::string UnsavedScreenRecordings::folder() { return base::Paths::applicationSupport() + "/UnsavedScreenCaptures"; }

void UnsavedScreenRecordings::keep(const std::string& moviePath) {
    std::lock_guard lock(mutex_);
    if (!base::Paths::ensureDirectory(folder())) return;
    auto movies = numberedMovies();
    // The next number follows the highest, so gaps are never refilled: movies 1, 2 and 5 give 6.
    const uint64_t number = movies.empty() ? 1 : movies.back().first + 1;
    const std::string kept = folder() + "/" + std::string(kPrefix) + std::to_string(number) + std::string(kSuffix);
    std::error_code error;
    fs::rename(moviePath, kept, error);
    if (error) {
        base::Log::log("Could not keep the unsaved recording:" + error.message());
        return;
    }
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write, error);
    movies.emplace_back(number, kept);
    // With four movies and a limit of 3, extra is 1 and only movies[0], the oldest, goes. A movie
    // that is still being offered is spared, so more than three can stay until its answer comes.
    for (size_t extra = movies.size() > kMaxKept ? movies.size() - kMaxKept : 0; extra > 0; --extra) {
        const auto& oldest = movies[extra - 1].second;
        if (!offered_.contains(oldest)) fs::remove(oldest, error);
    }
}

std::vector<std::string> UnsavedScreenRecordings::kept() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> paths;
    for (auto& [number, path] : numberedMovies()) paths.push_back(std::move(path));
    return paths;
}

void UnsavedScreenRecordings::offerToLibrary() {
    std::vector<std::string> offers;
    {
        std::lock_guard lock(mutex_);
        for (auto& [number, path] : numberedMovies()) {
            // A false result means the path is already on its way, so it is not offered again.
            if (offered_.insert(path).second) offers.push_back(std::move(path));
        }
    }
    for (const auto& path : offers) {
        sys::PhotoLibrary::shared().saveVideoAtPath(
            path, [self = shared_from_this(), path](bool success, const std::string&) { self->forget(path, success); });
    }
}

void UnsavedScreenRecordings::forget(const std::string& path, bool saved) {
    std::lock_guard lock(mutex_);
    offered_.erase(path);
    std::error_code ignored;
    // A refused movie stays in the folder, unmarked, for the next offer.
    if (saved) fs::remove(path, ignored);
}
