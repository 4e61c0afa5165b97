/*
 * Keeps a request body as ordered segments: adjacent in-memory text is merged, and each file stays
 * its own segment. BodyReader walks them with a segment index and an offset into that segment. It
 * opens a file only while reading it, and closes it on moving on, on seeking or on failure.
 * readAll drains a fresh reader into one string.
 */
#include "RequestBody.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace net {

RequestBody::RequestBody(std::string bytes) {
    if (!bytes.empty()) segments_.push_back({std::move(bytes), {}, 0});
}

void RequestBody::appendBytes(std::string_view bytes) {
    if (bytes.empty()) return;
    // Bytes join the last segment when it is in-memory text, so appendBytes("ab") then
    // appendBytes("cd") gives one segment "abcd"; after a file they start a new segment.
    if (!segments_.empty() && segments_.back().filePath.empty()) {
        segments_.back().bytes.append(bytes);
    } else {
        segments_.push_back({std::string(bytes), {}, 0});
    }
}

void RequestBody::appendFile(std::string path, int64_t size) { segments_.push_back({{}, std::move(path), size}); }

int64_t RequestBody::size() const {
    int64_t total = 0;
    for (const auto& segment : segments_) total += segment.size();
    return total;
}

std::optional<std::string> RequestBody::readAll() const {
    std::string all;
    all.reserve(static_cast<size_t>(size()));
    BodyReader reader(*this);
    char buffer[64 * 1024];
    for (;;) {
        auto count = reader.read(buffer, sizeof buffer);
        if (!count) return std::nullopt;
        if (*count == 0) return all;
        all.append(buffer, *count);
    }
}

BodyReader::BodyReader(const RequestBody& body) : body_(body) {}

BodyReader::~BodyReader() { closeFile(); }

void BodyReader::closeFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void BodyReader::fail(const std::string& path, int errnoValue) {
    failedPath_ = path;
    failedErrno_ = errnoValue;
    closeFile();
}

std::optional<size_t> BodyReader::read(char* buffer, size_t capacity) {
    if (capacity == 0) return 0;
    const auto& segments = body_.segments();
    while (segment_ < segments.size()) {
        const auto& segment = segments[segment_];
        int64_t left = segment.size() - offset_;
        // Finished or empty segments are stepped over here, which also closes the finished file,
        // so a zero-length file is never opened.
        if (left <= 0) {
            closeFile();
            ++segment_;
            offset_ = 0;
            continue;
        }
        size_t wanted = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(capacity)));
        if (segment.filePath.empty()) {
            std::memcpy(buffer, segment.bytes.data() + offset_, wanted);
            offset_ += static_cast<int64_t>(wanted);
            return wanted;
        }
        if (fd_ < 0) {
            fd_ = ::open(segment.filePath.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd_ < 0) {
                fail(segment.filePath, errno);
                return std::nullopt;
            }
        }
        // pread at offset_ never relies on the file position, so seek only has to set segment_ and
        // offset_.
        ssize_t got = ::pread(fd_, buffer, wanted, offset_);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // The file shrank or became unreadable since it was added.
            fail(segment.filePath, got < 0 ? errno : EIO);
            return std::nullopt;
        }
        offset_ += got;
        return static_cast<size_t>(got);
    }
    return 0;
}

bool BodyReader::seek(int64_t offset) {
    closeFile();
    const auto& segments = body_.segments();
    segment_ = 0;
    // Example: with segments of 10 and 5 bytes, seek(12) skips the first (12 >= 10) and lands in
    // segment 1 at offset 2; seek(15) runs past the last segment with offset 0 and returns true;
    // seek(16) returns false.
    while (segment_ < segments.size() && offset >= segments[segment_].size()) {
        offset -= segments[segment_].size();
        ++segment_;
    }
    offset_ = offset;
    return segment_ < segments.size() || offset == 0;
}

}  // namespace net
