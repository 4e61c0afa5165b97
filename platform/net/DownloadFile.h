#pragma once
// The file a download streams into: made with a fresh exclusive name (mode 0600) in the process's
// private temporary folder, so nothing a server names is ever written and no other file is ever
// overwritten. It is removed again unless the receiver takes it with release().
#include <cstddef>
#include <memory>
#include <string>

namespace net {

class DownloadFile {
public:
    // None when the file cannot be made (errno tells why).
    static std::unique_ptr<DownloadFile> create();
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    bool write(const char* data, size_t size);
    // Empties the file for the next hop of a redirect.
    bool truncate();
    // Closes the file and hands it over: the caller removes it.
    std::string release();
    const std::string& path() const { return path_; }
    int lastErrno() const { return lastErrno_; }

private:
    DownloadFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    int fd_ = -1;
    std::string path_;
    int lastErrno_ = 0;
};

}  // namespace net
