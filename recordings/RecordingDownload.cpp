/*
 * Downloads recordings and hands them to Photos. start runs a download task of the shared session
 * on one serial queue; a reply outside 200-299 becomes an error, and its body file is deleted
 * first. urlForFilename gives an address only for plain names. moveReplacing puts a file in place
 * and copies it when a rename fails. saveDownloadToPhotos moves a download into a fresh mkdtemp
 * folder, asks Photos to add it, and removes the folder once Photos answers.
 */
#include "recordings/RecordingDownload.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/ServiceAddress.h"
#include "platform/base/Paths.h"
#include "platform/base/Queue.h"
#include "platform/net/QueryBuilder.h"
#include "platform/net/URLSession.h"
#include "platform/system/PhotoLibrary.h"

namespace RecordingDownload {
namespace {

std::shared_ptr<base::SerialQueue> downloadsQueue() {
    // One serial queue is shared by every download and created on first use.
    static auto queue = base::SerialQueue::create("recordings.downloads");
    return queue;
}

bool succeeded(int statusCode) { return statusCode >= 200 && statusCode <= 299; }

}  // namespace

std::shared_ptr<net::TransportTask> start(const std::string& url, Completion completion) {
    net::Request request;
    request.url = url;
    return net::URLSession::shared()->downloadTask(
        request, downloadsQueue(),
        [completion = std::move(completion)](const std::string& location, const net::Response& response,
                                             const std::optional<net::HttpError>& error) {
            if (error) {
                completion({}, error);
                return;
            }
            if (!succeeded(response.statusCode)) {
                // The body of an error reply is deleted, so the completion gets no file.
                std::remove(location.c_str());
                completion({}, net::HttpError::status(response.statusCode, {}));
                return;
            }
            completion(location, std::nullopt);
        });
}

std::optional<std::string> urlForFilename(const std::string& filename) {
    if (!base::Paths::isPlainFileName(filename)) return std::nullopt;
    // One path segment: a '#', '?', '%' or space in the name must not change the address.
    return ServiceAddress::files(net::QueryBuilder::encode(filename));
}

std::string moveReplacing(const std::string& from, const std::string& target) {
    namespace fs = std::filesystem;
    std::error_code code;
    // Removing the target first lets rename replace it. A missing target only sets code, and the
    // rename overwrites code.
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
namespace {

// A new folder of this save's own (mode 0700); empty when none could be made.
std::string privateFolder() {
    const std::string pattern = base::Paths::temporary() + "/photos-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp fills in the X's in place and creates the folder with mode 0700. It returns null on
    // failure, which gives an empty string.
    return mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

}  // namespace

void saveDownloadToPhotos(const std::string& location, const std::string& filename, SaveCompletion completion) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    // A name that is not plain gets no folder, so the download is deleted and a failure is
    // reported.
    const std::string folder = base::Paths::isPlainFileName(filename) ? privateFolder() : std::string();
    if (folder.empty()) {
        fs::remove(location, ignored);
        completion(false, "No save copy for " + filename);
        return;
    }
    const std::string copy = folder + "/" + filename;
    const std::string moveError = moveReplacing(location, copy);
    if (!moveError.empty()) {
        fs::remove(location, ignored);
        fs::remove_all(folder, ignored);
        completion(false, moveError);
        return;
    }
    sys::PhotoLibrary::shared().saveVideoAtPath(
        copy, [folder, completion = std::move(completion)](bool success, const std::string& error) {
            std::error_code ignored;
            // The copy and its folder are removed whether Photos succeeded or not.
            fs::remove_all(folder, ignored);
            completion(success, error);
        });
}

}  // namespace RecordingDownload
