#pragma once
// The upload of a finished detection clip: a multipart POST to upload_video.php with the form
// field "code" (the phone's code) and the file part "video" (RecordingFileName, "video/mp4", the
// clip's bytes). The client waits up to 300 s without progress and 1800 s in all. A success
// removes the local file; a failure is logged and leaves the file where it is, without retry.
// Completions run on the main queue.
#include <memory>
#include <string>

namespace net {
class HttpClient;
}

class RecordingUpload {
public:
    // "yyyyMMddHHmmss" of a wall time, in local time.
    static std::string timeText(double wallTime);
    // "<code>_<time of the upload>.mp4".
    static std::string recordingFileName(const std::string& code, double wallTime);
    // Raw replies, request time-out 300 s, resource time-out 1800 s.
    static std::shared_ptr<net::HttpClient> makeClient();

    static void send(const std::shared_ptr<net::HttpClient>& client, const std::string& path, const std::string& code);

    static constexpr double kRequestTimeout = 300;
    static constexpr double kResourceTimeout = 1800;
};
