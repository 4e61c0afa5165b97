// What a hostile or broken server can send, against the real transport: replies too large for
// their kind (also once decoded), a body that trickles forever, redirects that downgrade to plain
// http or carry a body to another origin. Each ends in a failure, soon, with little memory.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include <zlib.h>

#include "platform/base/Config.h"
#include "platform/base/Paths.h"
#include "platform/net/HttpClient.h"
#include "platform/net/URLSession.h"
#include "tests/platform/net/HttpOutcome.h"
#include "tests/platform/net/StandinNetTest.h"
#include "tests/support/LoopbackHttpsServer.h"

using net::HttpClient;
using net::HttpError;

namespace {

// One mebibyte, 1,048,576 bytes; the cases below show the reply limit lies between 3 and 5 of
// these.
constexpr int64_t kMiB = 1 << 20;

// `size` bytes of zeros as a zlib stream: a few kilobytes on the wire.
std::string deflatedZeros(size_t size) {
    const std::string zeros(size, '\0');
    // compressBound gives the worst-case packed size, so the buffer is big enough before compress2
    // runs; compress2 then writes the real packed length back into `length`, and resize trims the
    // rest.
    uLongf length = compressBound(zeros.size());
    std::string packed(length, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &length, reinterpret_cast<const Bytef*>(zeros.data()),
              zeros.size(), Z_DEFAULT_COMPRESSION);
    packed.resize(length);
    return packed;
}

// A JSON array of `size` bytes.
// A JSON array of exactly `size` bytes, of long texts (a reply of few elements: the size is what
// counts here, not the element limit).
std::string jsonOfSize(size_t size) {
    // Each full element is 1025 bytes: a quote, 1022 x's, a quote and a comma.
    const std::string item = "\"" + std::string(1022, 'x') + "\",";
    std::string text = "[";
    while (text.size() + item.size() + 3 < size) text += item;
    // The loop leaves room for the last element's two quotes and the closing bracket, and the last
    // element fills the text to exactly `size`: for 3000, two full elements bring the text to 2051
    // bytes and the last holds 3000 - 2051 - 3 = 946 x's. `size` must be at least 4 or the
    // unsigned subtraction wraps.
    return text + "\"" + std::string(size - text.size() - 3, 'x') + "\"]";
}

class HostileRepliesTest : public StandinNetTest {
protected:
    // Returns true once the outcome records its first success or failure, and false if none
    // arrives within `seconds`.
    static bool waitFor(HttpOutcome& outcome, double seconds = 20) {
        return loop().runUntil([&] { return outcome.calls() > 0; }, seconds);
    }
    // Another origin of the same server: its address instead of its name.
    std::string otherOrigin(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server->port()) + path;
    }
};

// Each oversized reply is tried in both reply modes, so the limit holds whether the body is handed
// over as bytes or parsed as JSON.
TEST_F(HostileRepliesTest, RepliesOverTheServiceLimitFailAlsoWhenTheyArriveCompressed) {
    const std::string bomb = deflatedZeros(16 * kMiB);
    // Keeps the bomb small on the wire, so a TooLarge failure can only come from counting the
    // decoded bytes.
    ASSERT_LT(bomb.size(), 50'000u);
    struct Case {
        const char* what;
        standin::Fault fault;
    };
    const std::vector<Case> cases = {
        {"5 MiB of JSON", {200, jsonOfSize(5 * kMiB)}},
        {"16 MiB of zeros, deflated",
         {200, bomb, {{"Content-Encoding", "deflate"}, {"Content-Type", "application/octet-stream"}}}},
    };
    for (const auto& [what, fault] : cases) {
        SCOPED_TRACE(what);
        server->scriptFault("/api/t/big", fault);
        for (auto mode : {net::ReplyMode::Raw, net::ReplyMode::Json}) {
            HttpOutcome outcome;
            HttpClient::create({.replyMode = mode})->get(url("/api/t/big"), nullptr, outcome.success(), outcome.failure());
            ASSERT_TRUE(waitFor(outcome));
            ASSERT_EQ(outcome.failures, 1);
            EXPECT_EQ(outcome.error.kind, HttpError::TooLarge);
        }
    }

    // Just under the limit still arrives whole.
    server->scriptFault("/api/t/fits", {200, jsonOfSize(3 * kMiB)});
    HttpOutcome fits;
    HttpClient::create({.replyMode = net::ReplyMode::Json})
        ->get(url("/api/t/fits"), nullptr, fits.success(), fits.failure());
    ASSERT_TRUE(waitFor(fits));
    ASSERT_EQ(fits.successes, 1);
    // The exact byte count shows a reply under the limit is delivered whole, not cut at some lower
    // bound.
    EXPECT_EQ(fits.reply.data.size(), size_t(3 * kMiB));
}

TEST_F(HostileRepliesTest, AnEndlessTrickleEndsAtTheTotalLimit) {
    // A byte every 0.2 s never trips the idle limit of 1 s.
    server->scriptFault("/api/t/trickle", {.trickleInterval = 0.2});
    HttpOutcome outcome;
    const auto start = std::chrono::steady_clock::now();
    HttpClient::create({.requestTimeout = 1, .resourceTimeout = 3, .replyMode = net::ReplyMode::Raw})
        ->get(url("/api/t/trickle"), nullptr, outcome.success(), outcome.failure());
    ASSERT_TRUE(waitFor(outcome));
    // At least 2.9 s elapsed shows the 1 s idle limit never fired and the failure came from the 3
    // s total limit.
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.9);
    ASSERT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.error.kind, HttpError::Timeout);
}

// A POST carrying a password is redirected five ways; the body may be resent only by a 307 on the
// same origin, while 302 and 303 are followed across origins as a GET without the form.
TEST_F(HostileRepliesTest, ABodyGoesOnlyWhereItWasSent) {
    struct Case {
        const char* what;
        int status;
        std::string location;
        bool followed;
        const char* methodThere;
    };
    const std::vector<Case> cases = {
        {"307 to another origin", 307, otherOrigin("/api/t/landing"), false, ""},
        {"308 to another origin", 308, otherOrigin("/api/t/landing"), false, ""},
        {"307 on the same origin", 307, url("/api/t/landing"), true, "POST"},
        {"303 to another origin, as a GET", 303, otherOrigin("/api/t/landing"), true, "GET"},
        {"302 to another origin, as a GET", 302, otherOrigin("/api/t/landing"), true, "GET"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server->clearRequests();
        server->scriptFault("/api/t/post", {c.status, "", {{"Location", c.location}}});
        server->scriptFault("/api/t/landing", {200, R"({"ok":1})"});
        HttpOutcome outcome;
        HttpClient::create()->post(url("/api/t/post"), {{"password", "secret"}}, outcome.success(), outcome.failure());
        ASSERT_TRUE(waitFor(outcome));
        const auto landed = server->requestsTo("/api/t/landing");
        // A refused redirect fails as a Redirect error before any request reaches the landing
        // path.
        if (!c.followed) {
            ASSERT_EQ(outcome.failures, 1);
            EXPECT_EQ(outcome.error.kind, HttpError::Redirect);
            EXPECT_TRUE(landed.empty());
            continue;
        }
        ASSERT_EQ(outcome.successes, 1);
        ASSERT_EQ(landed.size(), 1u);
        EXPECT_EQ(landed[0].method, c.methodThere);
        // The password reaches the landing only when the request there is still a POST, so the 302
        // and 303 cases prove the form was dropped.
        EXPECT_EQ(landed[0].form.count("password"), std::string(c.methodThere) == "POST" ? 1u : 0u);
    }
}

TEST_F(HostileRepliesTest, HttpsIsNeverRedirectedToPlainHttp) {
    LoopbackHttpsServer secure;
    ASSERT_TRUE(secure.start());
    // The extra CA file lets the client trust the loopback server's certificate; it is removed
    // once both requests finish so the shared setting does not carry into other tests.
    base::Config::shared().set(base::ConfigKey::kExtraCaFile, secure.caFile());
    secure.reply("/down", {302, {{"Location", url("/api/t/plain")}}, ""});
    // Stays on https but moves to another host name, which may be followed.
    secure.reply("/across", {302, {{"Location", secure.url("/landing", "localhost")}}, ""});
    secure.reply("/landing", {200, {}, R"({"secure":true})"});
    server->scriptFault("/api/t/plain", {200, R"({"secure":false})"});

    HttpOutcome down, across;
    auto client = HttpClient::create();
    client->get(secure.url("/down"), nullptr, down.success(), down.failure());
    client->get(secure.url("/across"), nullptr, across.success(), across.failure());
    ASSERT_TRUE(waitFor(down));
    ASSERT_TRUE(waitFor(across));
    base::Config::shared().remove(base::ConfigKey::kExtraCaFile);

    ASSERT_EQ(down.failures, 1);
    EXPECT_EQ(down.error.kind, HttpError::Redirect);
    // The plain path was never requested, so the downgrade was refused before anything went out
    // over http.
    EXPECT_TRUE(server->requestsTo("/api/t/plain").empty());
    ASSERT_EQ(across.successes, 1) << across.error.localizedDescription;
    EXPECT_EQ(across.reply.json["secure"], true);
}

// A 6 MiB body, over the limit for ordinary replies, must still arrive through a download task,
// written to a new file in the temporary directory.
TEST_F(HostileRepliesTest, ADownloadStreamsToAPrivateFileOfItsOwn) {
    const std::string movie(6 * kMiB, 'm');
    server->putUpload("default.store", movie);
    std::string location;
    net::Response response;
    bool done = false;
    net::Request request;
    request.url = url("/uploads/default.store");
    net::URLSession::shared()->downloadTask(request, nullptr,
                                            [&](const std::string& file, const net::Response& reply,
                                                const std::optional<HttpError>& error) {
                                                EXPECT_FALSE(error);
                                                location = file;
                                                response = reply;
                                                done = true;
                                            });
    ASSERT_TRUE(loop().runUntil([&] { return done; }, 20));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_TRUE(response.data.empty()) << "the body is in the file only";
    ASSERT_FALSE(location.empty());
    EXPECT_EQ(std::filesystem::path(location).parent_path(), base::Paths::temporary());
    EXPECT_NE(std::filesystem::path(location).filename(), "default.store") << "the server names no file";
    struct stat info {};
    ASSERT_EQ(stat(location.c_str(), &info), 0);
    // Only the owner may read or write the downloaded file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::ifstream file(location, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), movie) << "over the service limit, a file's kind";
    // The file is still there after the task completes, so the test deletes it.
    std::filesystem::remove(location);
}

}  // namespace
