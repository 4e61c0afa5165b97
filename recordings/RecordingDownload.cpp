#include "recordings/RecordingDownload.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/ServiceAddress.h"
#include "platform/base/Crypto.h"
#include "platform/base/Paths.h"
#include "platform/base/Queue.h"
#include "platform/net/URLSession.h"
#include "platform/system/PhotoLibrary.h"

namespace RecordingDownload {
namespace {

std::shared_ptr<base::SerialQueue> downloadsQueue() {
    static auto queue = base::SerialQueue::create("recordings.downloads");
    return queue;
}

// Writes the body into a new temporary file; empty when it could not be written.
std::string keepBody(const std::string& body) {
    const std::string path = base::Paths::temporary() + "/download-" + base::crypto::uuidString() + ".tmp";
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(body.data(), static_cast<std::streamsize>(body.size()));
    file.close();
    if (!file) {
        std::remove(path.c_str());
        return {};
    }
    return path;
}

}  // namespace

std::shared_ptr<net::TransportTask> start(const std::string& url, Completion completion) {
    net::Request request;
    request.url = url;
    return net::URLSession::shared()->dataTask(
        request, downloadsQueue(),
        [completion = std::move(completion)](const net::Response& response, const std::optional<net::HttpError>& error) {
            if (error) {
                completion({}, error);
                return;
            }
            const std::string location = keepBody(response.data);
            if (location.empty()) {
                completion({}, net::HttpError::transport("The download could not be stored"));
                return;
            }
            completion(location, std::nullopt);
        });
}

std::optional<std::string> urlForFilename(const std::string& filename) {
    if (!base::Paths::isPlainFileName(filename)) return std::nullopt;
    return ServiceAddress::files(filename);
}

std::string moveReplacing(const std::string& from, const std::string& target) {
    namespace fs = std::filesystem;
    std::error_code code;
    fs::remove(target, code);
    fs::rename(from, target, code);
    if (!code) return {};
    // Across file systems a rename fails: copy, then drop the download.
    code.clear();
    fs::copy_file(from, target, fs::copy_options::overwrite_existing, code);
    if (code) return code.message();
    fs::remove(from, code);
    return {};
}

}  // namespace RecordingDownload

namespace RecordingDownload {

void saveDownloadToPhotos(const std::string& location, const std::string& filename, SaveCompletion completion) {
    if (!base::Paths::isPlainFileName(filename)) {
        completion(false, "Not a file name: " + filename);
        return;
    }
    const std::string copy = base::Paths::documents() + "/" + filename;
    const std::string moveError = moveReplacing(location, copy);
    if (!moveError.empty()) {
        completion(false, moveError);
        return;
    }
    sys::PhotoLibrary::shared().saveVideoAtPath(
        copy, [copy, completion = std::move(completion)](bool success, const std::string& error) {
            std::error_code ignored;
            std::filesystem::remove(copy, ignored);
            completion(success, error);
        });
}

}  // namespace RecordingDownload
