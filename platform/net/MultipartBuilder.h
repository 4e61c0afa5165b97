#pragma once
// Assembles a multipart/form-data body: text fields and file parts, from bytes or from a file that
// is read only when the request goes out. Each builder has its own random boundary, which
// contentType() carries. Names and file names are quoted so they cannot break out of their header.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "HttpError.h"
#include "RequestBody.h"

namespace net {

// A file part as the request carries it (kept beside the body so fakes and logs can see parts).
struct MultipartPart {
    std::string name;
    std::string fileName;
    std::string mimeType;
    std::string data;      // for parts from bytes
    std::string filePath;  // for parts from a file
    int64_t size = 0;
};

class MultipartBuilder {
public:
    MultipartBuilder();

    void appendField(const std::string& name, const std::string& value);
    void appendPart(const std::string& data, const std::string& name, const std::string& fileName,
                    const std::string& mimeType);
    // Checks now that the file can be read; on error nothing is appended.
    std::optional<HttpError> appendPartFromFile(const std::string& path, const std::string& name,
                                                const std::string& fileName, const std::string& mimeType);

    const std::string& boundary() const { return boundary_; }
    // "multipart/form-data; boundary=...".
    std::string contentType() const;
    const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
    const std::vector<MultipartPart>& parts() const { return parts_; }
    // Closes the body and hands it over; the builder has nothing more to give after this.
    RequestBody finish();

private:
    void appendPartHeader(const std::string& name, const std::string* fileName, const std::string* mimeType);

    std::string boundary_;
    RequestBody body_;
    std::vector<std::pair<std::string, std::string>> fields_;
    std::vector<MultipartPart> parts_;
};

}  // namespace net
