/*
 * Creates, fills and hands over a download's temporary file through one descriptor. create makes
 * the file, write and truncate go through the descriptor, and release closes it and gives up the
 * path, after which the destructor no longer removes the file.
 */
#include "DownloadFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "platform/base/Paths.h"

namespace net {

std::unique_ptr<DownloadFile> DownloadFile::create() {
    std::string pattern = base::Paths::temporary() + "/download-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkostemp replaces the six X's in place, which is why the name is a writable, NUL-terminated
    // copy.
    const int fd = mkostemp(name.data(), O_CLOEXEC);  // O_EXCL, mode 0600
    if (fd < 0) return nullptr;
    return std::unique_ptr<DownloadFile>(new DownloadFile(fd, name.data()));
}

DownloadFile::~DownloadFile() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(path_.c_str());
}

bool DownloadFile::write(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            lastErrno_ = errno;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool DownloadFile::truncate() {
    // Also rewinds, since writes go to the descriptor's current offset.
    if (::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0) return true;
    lastErrno_ = errno;
    return false;
}

std::string DownloadFile::release() {
    ::close(fd_);
    fd_ = -1;
    return path_;
}

}  // namespace net
