#pragma once
// Screen recordings the photo library refused, kept under names of their own (screenCapture-<n>.mp4,
// n rising) in "UnsavedScreenCaptures" under Application Support until the library takes them.
// At most kMaxKept stay: each is a full-size movie of the player view (tens of megabytes a
// minute on a phone), and a few cover the recordings made while photo access stays off; a refused
// movie beyond them pushes out the oldest. A movie on its way to the library is not offered twice.
//
// Any thread: the photo library answers on its own.
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class UnsavedScreenRecordings : public std::enable_shared_from_this<UnsavedScreenRecordings> {
public:
    static constexpr size_t kMaxKept = 3;

    static std::string folder();
    // Moves the movie in; when it cannot be moved it is left where it is.
    void keep(const std::string& moviePath);
    // The kept movies, oldest first.
    std::vector<std::string> kept() const;
    // Hands each kept movie to the photo library; the ones it takes are removed.
    void offerToLibrary();

private:
    void forget(const std::string& path, bool saved);

    mutable std::mutex mutex_;
    std::set<std::string> offered_;  // on their way to the library
};
