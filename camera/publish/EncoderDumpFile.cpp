#include "camera/publish/EncoderDumpFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/DebugLog.h"
#include "platform/base/Paths.h"

namespace {

// Created (or emptied) private, as every stored file is; a file left by an older build is made
// private too.
std::FILE* openPrivate(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    if (::fchmod(fd, 0600) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) ::close(fd);
    return file;
}

}  // namespace

EncoderDumpFile::EncoderDumpFile(const std::string& fileName)
    : path_(base::Paths::documents() + "/" + fileName), file_(openPrivate(path_)) {
    base::DebugLog::log(path_);
}

EncoderDumpFile::~EncoderDumpFile() {
    if (file_) std::fclose(file_);
}

void EncoderDumpFile::append(std::span<const uint8_t> bytes) {
    if (!enabled_ || !file_ || bytes.empty()) return;
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    std::fflush(file_);
}
