/*
 * Writes a multipart/form-data body into body_ as parts are appended. Each part is its header, its
 * content, then CRLF, in the order the calls are made. fields_ and parts_ record the same appends
 * for callers to inspect. The boundary is fixed when the builder is constructed, and finish writes
 * the closing delimiter and moves the body out, so it must be the last call.
 */
#include "MultipartBuilder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/Crypto.h"

namespace net {
namespace {

std::string randomBoundary() {
    static const char* hex = "0123456789ABCDEF";
    std::string boundary = "Boundary+";
    // Eight random bytes become 16 hex digits, two per byte (0x3A writes "3A"), so a boundary is
    // always 25 characters long.
    for (uint8_t byte : base::crypto::randomBytes(8)) {
        boundary += hex[byte >> 4];
        boundary += hex[byte & 0xF];
    }
    return boundary;
}

// A quote, CR or LF would end the quoted header value early; browsers percent-escape them the same way.
std::string quoted(const std::string& text) {
    // The text is wrapped in double quotes with embedded quotes escaped, so a"b is written as
    // "a%22b". A backslash or any other character passes through unchanged.
    std::string escaped = "\"";
    for (char c : text) {
        if (c == '"') {
            escaped += "%22";
        } else if (c == '\r') {
            escaped += "%0D";
        } else if (c == '\n') {
            escaped += "%0A";
        } else {
            escaped += c;
        }
    }
    return escaped + "\"";
}

}  // namespace

MultipartBuilder::MultipartBuilder() : boundary_(randomBoundary()) {}

std::string MultipartBuilder::contentType() const { return "multipart/form-data; boundary=" + boundary_; }

void MultipartBuilder::appendPartHeader(const std::string& name, const std::string* fileName,
                                        const std::string* mimeType) {
    // For name "photo", file "a.jpg" and type "image/jpeg", the header is --B, then
    // Content-Disposition: form-data; name="photo"; filename="a.jpg", then Content-Type:
    // image/jpeg, each line ending in CRLF, followed by an empty line.
    std::string header = "--" + boundary_ + "\r\nContent-Disposition: form-data; name=" + quoted(name);
    if (fileName) header += "; filename=" + quoted(*fileName);
    header += "\r\n";
    if (mimeType) header += "Content-Type: " + *mimeType + "\r\n";
    header += "\r\n";
    body_.appendBytes(header);
}

void MultipartBuilder::appendField(const std::string& name, const std::string& value) {
    appendPartHeader(name, nullptr, nullptr);
    body_.appendBytes(value);
    body_.appendBytes("\r\n");
    fields_.emplace_back(name, value);
}

void MultipartBuilder::appendPart(const std::string& data, const std::string& name, const std::string& fileName,
                                  const std::string& mimeType) {
    appendPartHeader(name, &fileName, &mimeType);
    body_.appendBytes(data);
    body_.appendBytes("\r\n");
    // Bytes parts keep a copy of their data in parts_ as well as in the body.
    parts_.push_back({name, fileName, mimeType, data, {}, static_cast<int64_t>(data.size())});
}

std::optional<HttpError> MultipartBuilder::appendPartFromFile(const std::string& path, const std::string& name,
                                                              const std::string& fileName,
                                                              const std::string& mimeType) {
    // The file is opened only to check that it is readable and what type it is; the contents are
    // read later when the body is sent. O_CLOEXEC keeps the descriptor out of any child process.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return HttpError::file(path, errno);
    struct stat info {};
    bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    // A directory, device, FIFO or failed fstat all end here, and nothing has been written to the
    // body yet.
    if (!regular) return HttpError::file(path, EISDIR);

    appendPartHeader(name, &fileName, &mimeType);
    // The size recorded is the one seen now, not at send time.
    body_.appendFile(path, info.st_size);
    body_.appendBytes("\r\n");
    parts_.push_back({name, fileName, mimeType, {}, path, info.st_size});
    return std::nullopt;
}

RequestBody MultipartBuilder::finish() {
    // After this move body_ is moved-from, so any later append or a second finish works on that
    // leftover object.
    body_.appendBytes("--" + boundary_ + "--\r\n");
    return std::move(body_);
}

}  // namespace net
