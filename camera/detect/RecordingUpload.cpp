/*
 * Builds the clip's file name from the phone's code and the local time of the POST, makes the HTTP
 * client with the upload's time-outs, and sends the clip as a multipart form, logging each stage.
 * The body callback attaches the file at `path`; only the success callback removes that file, so a
 * failed clip stays on disk.
 */
#include "camera/detect/RecordingUpload.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "core/ServiceAddress.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/net/HttpClient.h"
#include "platform/net/MultipartBuilder.h"

namespace {

// Measures the formatted length with a null buffer first, then writes into a string of that size;
// the +1 lets snprintf's terminator land on the string's own trailing null. A negative size from a
// bad pattern gives an empty string.
std::string format(const char* pattern, auto... values) {
    int size = std::snprintf(nullptr, 0, pattern, values...);
    std::string text(size_t(std::max(size, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, pattern, values...);
    return text;
}

}  // namespace

std::string RecordingUpload::timeText(double wallTime) {
    std::time_t seconds = static_cast<std::time_t>(wallTime);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    // Fourteen digits plus the terminator fit in the 16-byte buffer.
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

std::string RecordingUpload::recordingFileName(const std::string& code, double wallTime) {
    return code + "_" + timeText(wallTime) + ".mp4";
}

std::shared_ptr<net::HttpClient> RecordingUpload::makeClient() {
    return net::HttpClient::create(
        {.requestTimeout = kRequestTimeout, .resourceTimeout = kResourceTimeout, .replyMode = net::ReplyMode::Raw});
}

void RecordingUpload::send(const std::shared_ptr<net::HttpClient>& client, const std::string& path,
                           const std::string& code) {
    // The name carries the time the upload starts, not the time the clip was recorded.
    std::string fileName = recordingFileName(code, base::Clock::wallTime());
    base::Log::log("[upload] POST starting, fileName=" + fileName);
    client->postMultipart(
        ServiceAddress::api("upload_video.php"), {{"code", code}},
        [path, fileName](net::MultipartBuilder& body) {
            if (auto error = body.appendPartFromFile(path, "video", fileName, "video/mp4")) {
                base::Log::log("[upload] appendPartWithFileURL error: " + error->localizedDescription);
            } else {
                base::Log::log("[upload] form body built OK");
            }
        },
        [](double fraction, int64_t completed, int64_t total) {
            // A fraction of 0.5 prints as "50%".
            base::Log::log(format("[upload] progress %.0f%% (%lld/%lld)", fraction * 100, (long long)completed,
                                  (long long)total));
        },
        [path](const net::HttpTask& task, const net::Reply& reply) {
            base::Log::log(format("[upload] SUCCESS status=%ld body=", long(task.statusCode)) + base::Log::outside(reply.data));
            std::error_code error;
            // The error_code overload keeps a file that is already gone from throwing.
            std::filesystem::remove(path, error);
        },
        [](const net::HttpTask& task, const net::HttpError& error) {
            const std::string body = error.body.empty() ? "(no body)" : base::Log::outside(error.body);
            base::Log::log(format("[upload] FAILURE status=%ld error=", long(task.statusCode)) +
                           error.localizedDescription + " body=" + body);
        });
}
