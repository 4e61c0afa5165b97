#pragma once
// A local folder of MP4 videos, "videos" in the application's Library folder: a file is named
// after the MD5 of a key text ("<md5>.mp4"), a movie can be converted into it, and sizes (in
// kilobytes) and removals are offered. defaultManager() makes the folder again on every call,
// so a cleared cache comes back on the next use. Names that join paths must be plain file names.
#include <functional>
#include <optional>
#include <string>

class WQFileManager {
public:
    // The file's contents and whether it exists.
    using ExistsBlock = std::function<void(const std::optional<std::string>& data, bool exists)>;
    using RemoveBlock = std::function<void(bool removed)>;
    // Success and the keyed file's path, or failure and the error text.
    using ConversionBlock = std::function<void(bool success, const std::string& pathOrError)>;

    // The shared instance; every call makes sure the base folder exists.
    static WQFileManager& defaultManager();

    std::string getFileBasePath() const;
    // Makes the folder inside the base folder and returns its path; empty for a name that is not
    // a plain file name.
    std::string fileCreateWithName(const std::string& name) const;
    // Looks for "video/<name>.mp4" in the base folder; the block (if any) gets its contents.
    bool fileExistsWithName(const std::string& name, const ExistsBlock& block) const;
    // Removes the base folder and everything in it.
    bool clearCache() const;
    // On a background queue: removes the file when there is one and tells the block (if any);
    // nothing at all when there is no file.
    void removeFileWithUrl(const std::string& path, RemoveBlock block) const;
    // Converts the source into the keyed file of `key`, on the export's own queue. A source that
    // cannot be exported calls nothing.
    void conversionFormatMp4WithUrl(const std::string& sourcePath, const std::string& key,
                                    ConversionBlock block) const;
    // Kilobytes, or -1 when there is no file.
    double getFileSizeWithPath(const std::string& key) const;
    double getFileSizeWithUrl(const std::string& path) const;
    std::string filePathWithUrl(const std::string& key) const;
    // The keyed file's path as a "file://" address.
    std::string filePathUrlWithUrl(const std::string& key) const;

    WQFileManager(const WQFileManager&) = delete;
    WQFileManager& operator=(const WQFileManager&) = delete;

private:
    WQFileManager() = default;
    void ensureBaseFolder() const;
};
