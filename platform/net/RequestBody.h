#pragma once
// The bytes a request sends, as a list of segments: text held in memory and files read only while
// the request goes out, so a large upload never has to sit in memory whole. BodyReader walks a
// body front to back (and back to the start, when a redirect sends it again).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

class RequestBody {
public:
    struct Segment {
        std::string bytes;     // used when filePath is empty
        std::string filePath;  // a file of fileSize bytes, read when sent
        int64_t fileSize = 0;

        int64_t size() const { return filePath.empty() ? static_cast<int64_t>(bytes.size()) : fileSize; }
    };

    RequestBody() = default;
    explicit RequestBody(std::string bytes);

    void appendBytes(std::string_view bytes);
    void appendFile(std::string path, int64_t size);

    int64_t size() const;
    bool empty() const { return size() == 0; }
    const std::vector<Segment>& segments() const { return segments_; }
    // The whole body with its files read in; nullopt when a file no longer reads as it did.
    std::optional<std::string> readAll() const;

private:
    std::vector<Segment> segments_;
};

class BodyReader {
public:
    explicit BodyReader(const RequestBody& body);
    ~BodyReader();
    BodyReader(const BodyReader&) = delete;
    BodyReader& operator=(const BodyReader&) = delete;

    // Copies the next bytes into buffer: the count, 0 at the end, nullopt when a file cannot be
    // read or is shorter than it was when added.
    std::optional<size_t> read(char* buffer, size_t capacity);
    bool seek(int64_t offset);
    // The file that failed, after read() gave nullopt.
    const std::string& failedPath() const { return failedPath_; }
    int failedErrno() const { return failedErrno_; }

private:
    void fail(const std::string& path, int errnoValue);
    void closeFile();

    const RequestBody& body_;
    size_t segment_ = 0;
    int64_t offset_ = 0;  // within the current segment
    int fd_ = -1;
    std::string failedPath_;
    int failedErrno_ = 0;
};

}  // namespace net
