/*
 * Tests MultipartBuilder and the RequestBody and BodyReader it yields. Bodies built from fields,
 * byte parts and file parts are finished and read back whole. A parser that splits them as a
 * receiver would then compares them part by part. Other cases check that each builder has its own
 * boundary, that quotes and line breaks are escaped in header values, and that unreadable files
 * are refused. A final case covers a reader that seeks across segments and names a file that
 * vanished after being appended.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "platform/base/Paths.h"
#include "platform/net/MultipartBuilder.h"

using net::MultipartBuilder;

namespace {

// One part's header lines and data, split at the first blank line.
struct ParsedPart {
    std::string headers;
    std::string data;
};

// Splits a multipart body on its boundary the way a receiver does; a body without the closing
// delimiter fails the test.
std::vector<ParsedPart> parseMultipart(const std::string& body, const std::string& boundary) {
    std::vector<ParsedPart> parts;
    const std::string delimiter = "--" + boundary;
    size_t position = body.find(delimiter);
    // A body must begin with its first delimiter, with no preamble.
    EXPECT_EQ(position, 0u);
    while (position != std::string::npos) {
        position += delimiter.size();
        // A delimiter followed by "--" and CRLF closes the body, which is the only successful
        // return.
        if (body.compare(position, 4, "--\r\n") == 0) return parts;
        EXPECT_EQ(body.compare(position, 2, "\r\n"), 0);
        size_t next = body.find("\r\n" + delimiter, position);
        if (next == std::string::npos) break;
        // Skips the CRLF after the delimiter; the part runs up to the CRLF that precedes the next
        // one.
        std::string part = body.substr(position + 2, next - position - 2);
        size_t blank = part.find("\r\n\r\n");
        parts.push_back({part.substr(0, blank), part.substr(blank + 4)});
        // Leaves position on the next delimiter itself, so the loop adds its length again.
        position = next + 2;
    }
    ADD_FAILURE() << "no closing delimiter";
    return parts;
}

// Writes a file under the temporary directory and deletes it when destroyed. The static counter
// keeps the names distinct within one run.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& contents)
        : path_(base::Paths::temporary() + "/part-" + std::to_string(counter_++)) {
        // Binary mode keeps the NUL and any line ends exactly as given.
        std::ofstream(path_, std::ios::binary) << contents;
    }
    ~TemporaryFile() { ::unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    static inline int counter_ = 0;
    std::string path_;
};

}  // namespace

TEST(MultipartBuilderTest, FieldsAndPartsFromBytesAndFiles) {
    // The length is passed explicitly, so the 9 bytes keep their embedded NUL.
    TemporaryFile file(std::string("JPEG\0data", 9));
    MultipartBuilder builder;
    builder.appendField("code", "ABCD1234");
    builder.appendPart(std::string("\x00\x01\r\n--", 6), "video", "clip.mp4", "video/mp4");
    // Success is an empty result; an error would be truthy.
    EXPECT_FALSE(builder.appendPartFromFile(file.path(), "thumb", "thumb.jpg", "image/jpeg"));

    EXPECT_EQ(builder.contentType(), "multipart/form-data; boundary=" + builder.boundary());
    EXPECT_GE(builder.boundary().size(), 20u);

    auto body = builder.finish();
    auto bytes = body.readAll();
    ASSERT_TRUE(bytes);
    // size() must equal the bytes actually produced: each field, part and delimiter is counted
    // before reading.
    EXPECT_EQ(static_cast<int64_t>(bytes->size()), body.size());
    auto parts = parseMultipart(*bytes, builder.boundary());
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].headers, "Content-Disposition: form-data; name=\"code\"");
    EXPECT_EQ(parts[0].data, "ABCD1234");
    EXPECT_EQ(parts[1].headers,
              "Content-Disposition: form-data; name=\"video\"; filename=\"clip.mp4\"\r\nContent-Type: video/mp4");
    EXPECT_EQ(parts[1].data, std::string("\x00\x01\r\n--", 6));
    EXPECT_EQ(parts[2].data, std::string("JPEG\0data", 9));

    // parts() lists byte and file parts but not fields, which fields() holds. The file part
    // records its path and the 9-byte size found when appended.
    ASSERT_EQ(builder.parts().size(), 2u);
    EXPECT_EQ(builder.parts()[1].filePath, file.path());
    EXPECT_EQ(builder.parts()[1].size, 9);
    EXPECT_EQ(builder.fields(), (std::vector<std::pair<std::string, std::string>>{{"code", "ABCD1234"}}));
}

TEST(MultipartBuilderTest, EachBuilderHasItsOwnBoundary) {
    EXPECT_NE(MultipartBuilder().boundary(), MultipartBuilder().boundary());
}

// A quote becomes %22 and CR LF become %0D%0A inside the quoted values. The injected text stays
// within filename and adds no header line.
TEST(MultipartBuilderTest, QuotesAndLineBreaksCannotLeaveTheHeaderValue) {
    MultipartBuilder builder;
    builder.appendPart("x", "na\"me", "evil\"\r\nX-Injected: 1.mp4", "video/mp4");
    auto parts = parseMultipart(*builder.finish().readAll(), builder.boundary());
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].headers,
              "Content-Disposition: form-data; name=\"na%22me\"; filename=\"evil%22%0D%0AX-Injected: 1.mp4\"\r\n"
              "Content-Type: video/mp4");
}

// A missing file and a directory are both refused with kind File. Neither leaves a part, so the
// finished body is only the closing delimiter.
TEST(MultipartBuilderTest, UnreadableFilesAreRefusedAndLeaveTheBodyAlone) {
    MultipartBuilder builder;
    auto missing = builder.appendPartFromFile("/nonexistent/clip.mp4", "video", "clip.mp4", "video/mp4");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind, net::HttpError::File);
    EXPECT_EQ(missing->localizedDescription,
              "The file \"clip.mp4\" couldn't be opened because there is no such file.");

    auto directory = builder.appendPartFromFile(base::Paths::temporary(), "video", "clip.mp4", "video/mp4");
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->kind, net::HttpError::File);

    EXPECT_TRUE(builder.parts().empty());
    EXPECT_EQ(*builder.finish().readAll(), "--" + builder.boundary() + "--\r\n");
}

// Builds 5 + 10 + 5 = 20 bytes across three segments. Seeking to 8 lands 3 bytes into the file.
// The read then returns "3456789", 7 bytes that stop at the segment's end, not the 12 left in the
// body.
TEST(RequestBodyTest, ReaderSeeksAcrossSegmentsAndReportsAFileThatShrank) {
    auto file = std::make_unique<TemporaryFile>("0123456789");
    net::RequestBody body("head-");
    body.appendFile(file->path(), 10);
    body.appendBytes("-tail");
    EXPECT_EQ(body.size(), 20);
    EXPECT_EQ(*body.readAll(), "head-0123456789-tail");

    net::BodyReader reader(body);
    char buffer[32];
    ASSERT_TRUE(reader.seek(8));
    auto count = reader.read(buffer, sizeof buffer);
    ASSERT_TRUE(count);
    EXPECT_EQ(std::string(buffer, *count), "3456789");
    // 21 is past the 20-byte end, so the seek is refused.
    EXPECT_FALSE(reader.seek(21));

    auto path = file->path();
    // Deleting the file after appending: a new reader yields "head-" (5 bytes), then fails and
    // names the path. readAll() fails as a whole.
    file.reset();
    net::BodyReader broken(body);
    EXPECT_EQ(broken.read(buffer, sizeof buffer), size_t{5});
    EXPECT_FALSE(broken.read(buffer, sizeof buffer));
    EXPECT_EQ(broken.failedPath(), path);
    EXPECT_FALSE(body.readAll());
}
