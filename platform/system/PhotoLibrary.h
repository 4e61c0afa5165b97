#pragma once
// The phone's photo library as the application sees it: an authorisation per access level (the
// add-only level and the general read-write one) and saving a movie or an image file into it.
// On a desktop the library is the folder "Zorvik" in the person's pictures folder, where they look
// for what they saved; a saved file is copied there under its own name, never over another file.
// Like the phone's, it takes only what it can
// show: a movie that opens as one, a picture that decodes. What the person answers to the authorisation
// prompt is chosen by tests through the system side. Answers and save results arrive later, on a
// thread of the library's own, as the phone's do.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace base {
class SerialQueue;
}

namespace sys {

class UserFolder;

enum class PhotoAuthorizationStatus { notDetermined, restricted, denied, authorized, limited };
enum class PhotoAccessLevel { addOnly, readWrite };

class PhotoLibrary {
public:
    using AuthorizationHandler = std::function<void(PhotoAuthorizationStatus status)>;
    // success, and the error text when it failed.
    using SaveCompletion = std::function<void(bool success, const std::string& error)>;

    static PhotoLibrary& shared();

    PhotoAuthorizationStatus authorizationStatus(PhotoAccessLevel level) const;
    // Asks the person once per level (the answer is setAuthorizationAnswer's); later requests get
    // the stored status. The handler runs on the library's thread.
    void requestAuthorization(PhotoAccessLevel level, AuthorizationHandler handler);
    // Copy the movie or the image into the library. They fail without add access, when the file
    // cannot be read, or when it is no movie (no image). The completion runs on the library's
    // thread.
    void saveVideoAtPath(const std::string& path, SaveCompletion completion);
    void saveImageAtPath(const std::string& path, SaveCompletion completion);
    // Paths of the items saved so far, oldest first.
    std::vector<std::string> savedItems() const;
    // The folder saved items go to.
    static UserFolder folder();

    // ---- The system side ----
    void setAuthorizationStatus(PhotoAccessLevel level, PhotoAuthorizationStatus status);
    // What the person answers when asked (authorised by default).
    void setAuthorizationAnswer(PhotoAuthorizationStatus answer);
    // Not determined at both levels, answered "authorised", nothing saved (files stay on disk).
    void resetForTesting();

    PhotoLibrary(const PhotoLibrary&) = delete;
    PhotoLibrary& operator=(const PhotoLibrary&) = delete;

private:
    PhotoLibrary();
    PhotoAuthorizationStatus& statusFor(PhotoAccessLevel level);
    bool mayAdd() const;
    bool allowsAdding() const;  // takes the lock
    using ContentCheck = bool (*)(const std::string& path);
    void saveFileAtPath(const std::string& path, ContentCheck isWanted, const char* kind, SaveCompletion completion);
    std::string copyIntoLibrary(const std::string& path, std::string& error);

    mutable std::mutex mutex_;
    PhotoAuthorizationStatus addOnlyStatus_ = PhotoAuthorizationStatus::notDetermined;
    PhotoAuthorizationStatus readWriteStatus_ = PhotoAuthorizationStatus::notDetermined;
    PhotoAuthorizationStatus answer_ = PhotoAuthorizationStatus::authorized;
    std::vector<std::string> saved_;
    std::shared_ptr<base::SerialQueue> queue_;
};

}  // namespace sys
