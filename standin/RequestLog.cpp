/*
 * Guards the recorded requests with one mutex, and each reader returns a copy taken under the
 * lock, so a test can read while request threads append.
 */
#include "standin/RequestLog.h"

namespace standin {

void RequestLog::append(RecordedRequest request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
}

std::vector<RecordedRequest> RequestLog::all() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Compares with the path exactly; httplib's path carries no query, so every query string of one
// path is found.
std::vector<RecordedRequest> RequestLog::to(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> matching;
    for (const auto& request : requests_) {
        if (request.path == path) matching.push_back(request);
    }
    return matching;
}

void RequestLog::clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

}  // namespace standin
