/*
 * Keeps every path under one base folder, <data root>/Library/videos. Keyed file names come from
 * an MD5 of the key, so the same key always maps to the same file. Removal and MP4 export each run
 * on their own serial queue, made on first use, so removals run one after another, as do exports,
 * and their blocks are called from those queues. Size and existence checks read the disk on the
 * calling thread.
 */
#include "recordings/WQFileManager.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/Queue.h"
#include "recordings/Digest.h"
#include "recordings/Mp4Export.h"

namespace fs = std::filesystem;

namespace {

// A function-local static makes each queue once, on first use, even with several threads calling.
base::SerialQueue& removalQueue() {
    static auto queue = base::SerialQueue::create("WQFileManager.remove");
    return *queue;
}

base::SerialQueue& exportQueue() {
    static auto queue = base::SerialQueue::create("WQFileManager.export");
    return *queue;
}

double kilobytesAt(const std::string& path) {
    std::error_code code;
    const auto bytes = fs::file_size(path, code);
    if (code) return -1;
    // Passing through float keeps about seven significant digits: 1536 bytes gives 1.5, and a
    // missing file gives -1.
    return static_cast<double>(static_cast<float>(bytes / 1024.0));
}

}  // namespace

WQFileManager& WQFileManager::defaultManager() {
    static WQFileManager manager;
    // Runs on every call, not only the first, and logs each time.
    manager.ensureBaseFolder();
    return manager;
}

void WQFileManager::ensureBaseFolder() const {
    const auto path = getFileBasePath();
    const bool made = base::Paths::ensureDirectory(path);
    base::Log::log("Video folder " + path + (made ? " ready" : " could not be made"));
}

std::string WQFileManager::getFileBasePath() const { return base::Paths::dataRoot() + "/Library/videos"; }

std::string WQFileManager::fileCreateWithName(const std::string& name) const {
    // A rejected name gives an empty path and makes no folder.
    if (!base::Paths::isPlainFileName(name)) return {};
    const auto path = getFileBasePath() + "/" + name;
    // Makes a folder, not a file, at that path; the result is not checked.
    base::Paths::ensureDirectory(path);
    return path;
}

bool WQFileManager::fileExistsWithName(const std::string& name, const ExistsBlock& block) const {
    std::optional<std::string> data;
    if (base::Paths::isPlainFileName(name)) {
        // Reads from the "video" folder, making it when absent, and loads the whole file into
        // memory.
        const auto folder = fileCreateWithName("video");
        std::ifstream file(folder + "/" + name + ".mp4", std::ios::binary);
        if (file) {
            std::ostringstream contents;
            contents << file.rdbuf();
            data = contents.str();
        }
    }
    // Without a block, the return value is the only answer.
    if (block) block(data, data.has_value());
    return data.has_value();
}

bool WQFileManager::clearCache() const {
    std::error_code code;
    // remove_all reports no error for a missing folder, so clearing twice still returns true.
    fs::remove_all(getFileBasePath(), code);
    return !code;
}

void WQFileManager::removeFileWithUrl(const std::string& path, RemoveBlock block) const {
    removalQueue().async([path, block = std::move(block)] {
        std::error_code code;
        // With no file, or an error while checking for one, the task ends without calling the
        // block.
        if (!fs::exists(path, code)) return;
        fs::remove(path, code);
        // Logs even when the removal failed; the block receives the outcome.
        base::Log::log("Removed " + path);
        if (block) block(!code);
    });
}

void WQFileManager::conversionFormatMp4WithUrl(const std::string& sourcePath, const std::string& key,
                                               ConversionBlock block) const {
    // The output path is worked out on the calling thread, before queuing.
    const auto outputPath = filePathWithUrl(key);
    exportQueue().async([sourcePath, outputPath, block = std::move(block)] {
        std::string error;
        switch (Mp4Export::exportFile(sourcePath, outputPath, error)) {
        case Mp4Export::Outcome::completed:
            if (block) block(true, outputPath);
            break;
        case Mp4Export::Outcome::failed:
            base::Log::log("MP4 conversion failed: " + error);
            if (block) block(false, error);
            break;
        // Neither success nor failure reaches the block for a source that cannot be exported.
        case Mp4Export::Outcome::notExportable:
            break;
        }
    });
}

double WQFileManager::getFileSizeWithPath(const std::string& key) const { return kilobytesAt(filePathWithUrl(key)); }

double WQFileManager::getFileSizeWithUrl(const std::string& path) const { return kilobytesAt(path); }

std::string WQFileManager::filePathWithUrl(const std::string& key) const {
    // Hashing the key turns any text, slashes included, into a plain file name.
    return getFileBasePath() + "/" + Digest::md5String(key) + ".mp4";
}

std::string WQFileManager::filePathUrlWithUrl(const std::string& key) const { return "file://" + filePathWithUrl(key); }
