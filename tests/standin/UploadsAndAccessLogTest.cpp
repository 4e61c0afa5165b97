#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "standin/AccessLine.h"
#include "tests/standin/StandinFixture.h"

namespace {

namespace fs = std::filesystem;

class UploadsTest : public StandinFixture {
protected:
    // Turns URL encoding off so the target reaches the server exactly as written, with its percent
    // escapes, dot segments and "%00" left intact.
    httplib::Result rawGet(const std::string& target) {
        auto raw = client();
        raw.set_url_encode(false);
        return raw.Get(target);
    }
};

TEST_F(UploadsTest, PutFileIsServedWithItsTypeAndReplacedWhole) {
    // The length is passed explicitly so the leading NUL does not end the string; the body checks
    // that binary bytes come back unchanged.
    const std::string voice("\x00\x01m4a\xff", 6);
    server().putUpload("voice 1.m4a", voice);

    // The space in the stored name is requested as "%20", which the server must decode back to
    // "voice 1.m4a".
    auto served = rawGet("/uploads/voice%201.m4a");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, voice);
    EXPECT_EQ(served->get_header_value("Content-Type"), "audio/mp4");

    // Putting the same name again replaces the content: the next GET returns only the new bytes.
    server().putUpload("voice 1.m4a", "shorter");
    EXPECT_EQ(rawGet("/uploads/voice%201.m4a")->body, "shorter");
    // The extension is upper case here, yet the expected type is still video/mp4, so extension
    // matching ignores case.
    server().putUpload("clip.MP4", "v");
    EXPECT_EQ(rawGet("/uploads/clip.MP4")->get_header_value("Content-Type"), "video/mp4");
}

// A file beside the uploads folder must never be reachable through it.
TEST_F(UploadsTest, NamesThatAreNoPlainFileNameAnswerNotFound) {
    // The bait file sits in the uploads folder's parent, and the pid in its name keeps parallel
    // runs apart.
    const fs::path outside = fs::path(server().uploadsDirectory()).parent_path() /
                             ("standin-outside-" + std::to_string(getpid()) + ".txt");
    std::ofstream(outside) << "outside";
    const std::string name = outside.filename().string();
    server().putUpload("voice.m4a", "inside");

    // Encoded and plain "..", a backslash, a bare "..", an empty name, an embedded NUL, an encoded
    // slash and a plainly missing file must all give the same 404 body.
    const std::vector<std::string> targets = {
        "/uploads/..%2F" + name, "/uploads/%2E%2E%2F" + name, "/uploads/../" + name,
        "/uploads/..%5C" + name, "/uploads/%2E%2E", "/uploads/",
        "/uploads/voice.m4a%00.txt", "/uploads/sub%2Fvoice.m4a", "/uploads/missing.m4a"};
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        auto result = rawGet(target);
        // A null result means the server closed without replying; the failure message then reads
        // "no reply" instead of a body.
        EXPECT_TRUE(result && result->status == 404) << (result ? result->body : "no reply");
        if (result) {
            EXPECT_EQ(jsonOf(result), (nlohmann::json{{"code", "404"}, {"message", "not found"}}));
        }
    }
    fs::remove(outside);

    // The last name is built with length 3 so the NUL stays inside it; every name must make
    // putUpload throw invalid_argument.
    const std::vector<std::string> badNames = {"../x", "a/b", "a\\b", "..", ".", "", std::string("a\0b", 3)};
    for (const std::string& bad : badNames) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(server().putUpload(bad, "x"), std::invalid_argument);
    }
}

TEST(UploadsFolderPlacementTest, BesideTheDatabaseOrNamedOrTemporary) {
    std::string pattern = (fs::temp_directory_path() / "standin-placement-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer in place, so pattern then holds the created
    // folder's path.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    {
        // With only a database path given, the uploads folder is "uploads" beside the database
        // file, and it exists as soon as the server is constructed.
        standin::StandinServer beside({.databasePath = (dir / "service.sqlite").string()});
        EXPECT_EQ(beside.uploadsDirectory(), (dir / "uploads").string());
        EXPECT_TRUE(fs::is_directory(dir / "uploads"));
    }
    {
        standin::StandinServer named({.uploadsDirectory = (dir / "files").string()});
        named.putUpload("a.caf", "x");
        EXPECT_TRUE(fs::exists(dir / "files" / "a.caf"));
    }
    // A folder named in the options keeps its files after the server is destroyed.
    EXPECT_TRUE(fs::exists(dir / "files" / "a.caf"));
    std::string temporary;
    {
        standin::StandinServer inMemory;
        temporary = inMemory.uploadsDirectory();
        EXPECT_TRUE(fs::is_directory(temporary));
    }
    EXPECT_FALSE(fs::exists(temporary));
    fs::remove_all(dir);
}

class AccessLogTest : public StandinFixture {
protected:
    void SetUp() override {
        // The base SetUp runs first so that server() exists before the observer is installed.
        StandinFixture::SetUp();
        server().setAccessObserver([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // A dropped connection reaches the client before its line is written.
    std::vector<std::string> awaitLines(size_t count) {
        // Polls every 2 ms for up to 5 s and returns whatever has arrived, so a missing line shows
        // up as a short vector instead of a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (lines().size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // leaves the cores to the server
        }
        return lines();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST_F(AccessLogTest, OneLinePerRequestWithSecretsRedacted) {
    get("/api/check_code.php?code=ABCD2345&user_id=u1&token=abc123&k=key-1&password=pw1");
    postForm("/api/login.php", {{"email", "a@b"}, {"password", "form-secret"}});
    ASSERT_TRUE(client().Get("/uploads/missing.m4a"));
    // Arms one dropped connection for this path; the count 1 means only the next request to it is
    // dropped.
    server().scriptFault("/api/update_user.php", standin::Fault{.dropConnection = true}, 1);
    EXPECT_FALSE(client().Post("/api/update_user.php", httplib::Params{{"user_id", "u1"}}));

    // Values of token, k and password are redacted while code and user_id are kept; the POST's
    // form body, password included, never appears, and a dropped request is logged as "dropped"
    // instead of a status.
    EXPECT_EQ(awaitLines(4), (std::vector<std::string>{
                           "GET /api/check_code.php?code=ABCD2345&user_id=u1&token=<redacted>&k=<redacted>"
                           "&password=<redacted> -> 403",
                           "POST /api/login.php -> 200",
                           "GET /uploads/missing.m4a -> 404",
                           "POST /api/update_user.php -> dropped",
                       }));

    // Clearing the observer with nullptr stops delivery: the request after it adds no fifth line.
    server().setAccessObserver(nullptr);
    get("/api/check_code.php?code=ABCD2345");
    EXPECT_EQ(lines().size(), 4u);
}

TEST(AccessLineTest, RedactsEveryPasswordNamedValue) {
    // Any parameter whose name contains "password" is redacted, not only one named exactly that;
    // even an empty value is shown as <redacted>.
    EXPECT_EQ(standin::accessLine("GET", "/api/change_password.php?new_password=a&current_password=b&x=1", "200"),
              "GET /api/change_password.php?new_password=<redacted>&current_password=<redacted>&x=1 -> 200");
    EXPECT_EQ(standin::accessLine("GET", "/api/x.php?password=", "200"), "GET /api/x.php?password=<redacted> -> 200");
}

}  // namespace
