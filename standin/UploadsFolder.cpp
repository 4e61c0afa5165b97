/*
 * Holds the files served under "/uploads/" in one folder, either a given path that is made when
 * missing or a temporary folder removed with the object. Every name from outside passes
 * isServableName before it is joined to the folder path, in put, open and safeNameOf alike. put
 * writes a hidden partial file and renames it over the target, and open measures the size of the
 * stream it opened, so a reader gets either the whole old file or the whole new one.
 */
#include "standin/UploadsFolder.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "platform/base/Paths.h"

namespace standin {

namespace fs = std::filesystem;

namespace {

std::string madeTemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "standin-uploads-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so the string's own buffer must be writable
    // and the returned pattern is the new folder's name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("standin uploads: cannot make a temporary folder");
    return pattern;
}

std::string lowerCaseExtension(const std::string& name) {
    // The extension keeps its dot, so "clip.MP4" gives ".mp4"; a name without an extension gives
    // an empty string, which contentTypeOf does not find.
    std::string extension = fs::path(name).extension().string();
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

}  // namespace

UploadsFolder::UploadsFolder(const std::string& directory) {
    if (directory.empty()) {
        directory_ = madeTemporaryFolder();
        temporary_ = true;
        return;
    }
    directory_ = directory;
    std::error_code error;
    // The error is ignored because the is_directory check below decides; an existing folder passes
    // it too.
    fs::create_directories(directory_, error);
    if (!fs::is_directory(directory_)) throw std::runtime_error("standin uploads: cannot make " + directory_);
}

UploadsFolder::~UploadsFolder() {
    std::error_code ignored;
    // Only a folder this object made is removed; a given folder and its files stay.
    if (temporary_) fs::remove_all(directory_, ignored);
}

bool UploadsFolder::isServableName(const std::string& name) {
    // The extra check refuses a backslash even where the base check might allow it.
    return base::Paths::isPlainFileName(name) && name.find('\\') == std::string::npos;
}

std::optional<std::string> UploadsFolder::safeNameOf(const std::string& clientName) {
    const auto lastSeparator = clientName.find_last_of("/\\");
    std::string name = lastSeparator == std::string::npos ? clientName : clientName.substr(lastSeparator + 1);
    return isServableName(name) ? std::optional(std::move(name)) : std::nullopt;
}

void UploadsFolder::put(const std::string& name, const std::string& bytes) {
    if (!isServableName(name)) throw std::invalid_argument("standin uploads: not a plain file name");
    const fs::path target = fs::path(directory_) / name;
    // The partial file sits in the same folder, so the rename stays on one filesystem and replaces
    // the target in one step.
    const fs::path partial = fs::path(directory_) / ("." + name + ".partial");
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The inner scope closes the stream before the rename.
        if (!file.flush()) throw std::runtime_error("standin uploads: cannot write " + partial.string());
    }
    std::error_code error;
    fs::rename(partial, target, error);
    if (error) throw std::runtime_error("standin uploads: cannot write " + target.string() + ": " + error.message());
}

std::optional<OpenedUpload> UploadsFolder::open(const std::string& name) const {
    if (!isServableName(name)) return std::nullopt;
    const fs::path path = fs::path(directory_) / name;
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    // Opened at the end so tellg gives the size, then seekg(0) rewinds for reading; the shared
    // pointer keeps the stream open after this call returns.
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary | std::ios::ate);
    if (!*file) return std::nullopt;
    // The size of what was opened: a put renames another file into place, this one stays whole.
    const auto size = file->tellg();
    file->seekg(0);
    if (size < 0 || !*file) return std::nullopt;
    return OpenedUpload{std::move(file), static_cast<size_t>(size)};
}

std::string UploadsFolder::contentTypeOf(const std::string& name) {
    // Built once on first use; lookups use the lower-case extension.
    static const std::map<std::string, std::string> kTypes = {
        {".m4a", "audio/mp4"}, {".mp4", "video/mp4"}, {".caf", "audio/x-caf"}, {".wav", "audio/wav"},
        {".aac", "audio/aac"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".png", "image/png"},
    };
    const auto found = kTypes.find(lowerCaseExtension(name));
    return found == kTypes.end() ? "application/octet-stream" : found->second;
}

}  // namespace standin
