#pragma once
// The service's files folder: what it serves under "/uploads/<name>" (voice messages, recordings).
// A name from outside is taken only as a plain last path component (no "/", no "\", no "..", no
// NUL); anything else is refused, never resolved. Files are written beside and renamed into place,
// so a request never reads half a file. Request threads read while tests put files.
#include <cstddef>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace standin {

// A file opened for serving: read from it as it goes out, so a large file is never held whole.
struct OpenedUpload {
    std::shared_ptr<std::istream> bytes;
    size_t size = 0;
};

class UploadsFolder {
public:
    // Makes the folder when missing. An empty path makes a fresh temporary folder, removed again
    // with this object. Throws std::runtime_error when the folder cannot be made.
    explicit UploadsFolder(const std::string& directory);
    ~UploadsFolder();
    UploadsFolder(const UploadsFolder&) = delete;
    UploadsFolder& operator=(const UploadsFolder&) = delete;

    const std::string& directory() const { return directory_; }

    static bool isServableName(const std::string& name);
    // The last path component of a client's file name ("dir/sub\clip.mp4" gives "clip.mp4"),
    // when that is servable: a multipart file name is never taken as a path.
    static std::optional<std::string> safeNameOf(const std::string& clientName);
    // Throws std::invalid_argument for a name that is not servable, std::runtime_error when the
    // file cannot be written.
    void put(const std::string& name, const std::string& bytes);
    // Nothing for a name that is not servable or no such file.
    std::optional<OpenedUpload> open(const std::string& name) const;
    // By the name's extension; "application/octet-stream" for others.
    static std::string contentTypeOf(const std::string& name);

private:
    std::string directory_;
    bool temporary_ = false;
};

}  // namespace standin
