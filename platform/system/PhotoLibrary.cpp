/*
 * Models a photo library's authorisation and saving. The statuses for each access level, the
 * scripted answer and the saved paths sit under one mutex, while requests and saves run as tasks
 * on a serial queue of the library's own, where their handlers and completions are called. A
 * request turns a not-determined status into the scripted answer once. A save checks add
 * permission, that the path is a regular file and the content check, then copies the file into
 * folder() and records the copy's path.
 */
#include "PhotoLibrary.h"

#include <filesystem>
#include <system_error>

#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/media/MediaFileCheck.h"
#include "platform/system/UserFolder.h"

namespace sys {

PhotoLibrary& PhotoLibrary::shared() {
    static PhotoLibrary library;
    return library;
}

PhotoLibrary::PhotoLibrary() : queue_(base::SerialQueue::create("sys.photo-library")) {}

// Returns a reference so callers can write the stored status; every caller holds mutex_.
PhotoAuthorizationStatus& PhotoLibrary::statusFor(PhotoAccessLevel level) {
    return level == PhotoAccessLevel::addOnly ? addOnlyStatus_ : readWriteStatus_;
}

PhotoAuthorizationStatus PhotoLibrary::authorizationStatus(PhotoAccessLevel level) const {
    std::lock_guard lock(mutex_);
    return level == PhotoAccessLevel::addOnly ? addOnlyStatus_ : readWriteStatus_;
}

void PhotoLibrary::requestAuthorization(PhotoAccessLevel level, AuthorizationHandler handler) {
    queue_->async([this, level, handler = std::move(handler)] {
        PhotoAuthorizationStatus status;
        {
            std::lock_guard lock(mutex_);
            auto& stored = statusFor(level);
            // Only notDetermined is replaced, so an answered level keeps its status: with answer_
            // denied the first request stores and returns denied, and after
            // setAuthorizationAnswer(authorized) a second request still gets denied.
            if (stored == PhotoAuthorizationStatus::notDetermined) stored = answer_;
            status = stored;
        }
        if (handler) handler(status);
    });
}

// Either level grants adding: addOnly denied with readWrite limited returns true. It reads the
// statuses without locking, so callers hold mutex_.
bool PhotoLibrary::mayAdd() const {
    for (auto status : {addOnlyStatus_, readWriteStatus_}) {
        if (status == PhotoAuthorizationStatus::authorized || status == PhotoAuthorizationStatus::limited) return true;
    }
    return false;
}

void PhotoLibrary::saveVideoAtPath(const std::string& path, SaveCompletion completion) {
    saveFileAtPath(path, media::isMovieFile, "movie", std::move(completion));
}

void PhotoLibrary::saveImageAtPath(const std::string& path, SaveCompletion completion) {
    saveFileAtPath(path, media::isStillImageFile, "image", std::move(completion));
}

void PhotoLibrary::saveFileAtPath(const std::string& path, ContentCheck isWanted, const char* kind,
                                  SaveCompletion completion) {
    queue_->async([this, path, isWanted, kind, completion = std::move(completion)] {
        std::string error;
        std::error_code code;
        if (!allowsAdding()) {
            error = "Adding to the photo library is not allowed";
        } else if (!std::filesystem::is_regular_file(path, code)) {
            error = "Nothing to save at " + path;
        } else if (!isWanted(path)) {
            error = path + " is no " + kind;
        } else if (auto savedPath = copyIntoLibrary(path, error); !savedPath.empty()) {
            std::lock_guard lock(mutex_);
            saved_.push_back(savedPath);
        }
        // Each failure is logged before the completion runs.
        if (!error.empty()) base::Log::log("Photo library: " + error);
        if (completion) completion(error.empty(), error);
    });
}

bool PhotoLibrary::allowsAdding() const {
    std::lock_guard lock(mutex_);
    return mayAdd();
}

UserFolder PhotoLibrary::folder() { return UserFolder::pictures().subfolder("Zorvik"); }

std::string PhotoLibrary::copyIntoLibrary(const std::string& path, std::string& error) {
    auto saved = folder().saveCopy(path);
    // folder() is built again here only to name the destination in the message.
    if (!saved) error = "Could not copy " + path + " into " + folder().path();
    return saved.value_or("");
}

std::vector<std::string> PhotoLibrary::savedItems() const {
    std::lock_guard lock(mutex_);
    return saved_;
}

void PhotoLibrary::setAuthorizationStatus(PhotoAccessLevel level, PhotoAuthorizationStatus status) {
    std::lock_guard lock(mutex_);
    statusFor(level) = status;
}

void PhotoLibrary::setAuthorizationAnswer(PhotoAuthorizationStatus answer) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
}

// Tasks already queued are not cancelled; they run against the reset values.
void PhotoLibrary::resetForTesting() {
    std::lock_guard lock(mutex_);
    addOnlyStatus_ = PhotoAuthorizationStatus::notDetermined;
    readWriteStatus_ = PhotoAuthorizationStatus::notDetermined;
    answer_ = PhotoAuthorizationStatus::authorized;
    saved_.clear();
}

}  // namespace sys
