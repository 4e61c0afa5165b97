#pragma once
// Downloads one recording the way a download task of the shared URL session does: the body
// streams into a fresh private file of the temporary folder and the completion gets that file's
// path, or the error. A reply outside 200-299 is an error (a server's error page is no
// recording) and leaves no file. The completion runs on the downloads' own queue (never on the
// main queue), so callers do their file work there and hop to the main queue for anything on
// screen.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/HttpError.h"

namespace net {
class TransportTask;
}

namespace RecordingDownload {
// location: the downloaded file (empty when none arrived); error: the session's error, if any.
using Completion = std::function<void(const std::string& location, const std::optional<net::HttpError>& error)>;

// Starts at once; cancel() on the task makes it complete with a cancellation error.
std::shared_ptr<net::TransportTask> start(const std::string& url, Completion completion);

// The address of a recording on the uploads base, the name percent-encoded, or none for a name
// that is not a plain file name (the name comes from the service and also names local files).
std::optional<std::string> urlForFilename(const std::string& filename);

// Moves a downloaded file to `target`, replacing a file already there. Empty on success, else
// the error text.
std::string moveReplacing(const std::string& from, const std::string& target);
}  // namespace RecordingDownload

namespace RecordingDownload {
// success, and the error text when it failed.
using SaveCompletion = std::function<void(bool success, const std::string& error)>;

// Hands a downloaded recording to Photos under the recording's file name: the download is moved
// into a fresh private folder of the temporary folder (so the name can neither replace one of
// the application's files nor another save's copy), Photos is asked to add that copy, and the
// copy and its folder are removed as soon as Photos has answered. The completion runs on the
// photo library's queue after a Photos answer, else on the calling queue.
void saveDownloadToPhotos(const std::string& location, const std::string& filename, SaveCompletion completion);
}  // namespace RecordingDownload
