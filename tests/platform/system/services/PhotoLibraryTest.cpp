/*
 * Tests the shared PhotoLibrary on the real clock, with the data root pointed at a scratch folder.
 * A save is accepted only when the file's content is intact and matches the kind asked for, and it
 * is refused without add access. Accepted files land in a subfolder of the person's pictures
 * folder, and a repeated name gets a numbered copy instead of overwriting.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/base/Config.h"
#include "platform/base/Paths.h"
#include "platform/system/PhotoLibrary.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/SmallMedia.h"

namespace {

using sys::PhotoLibrary;

// A JPEG header that claims 65500 by 65500 pixels, with hardly any data behind it.
std::string jpegClaimingHugeSize() {
    std::string jpeg = "\xFF\xD8";
    // Only 600 zero bytes follow this header before the end marker, far too little data for the
    // size the header claims.
    jpeg += std::string("\xFF\xC0\x00\x11\x08\xFF\xDC\xFF\xDC\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 19);
    jpeg += std::string(600, '\0');
    return jpeg + "\xFF\xD9";
}

class PhotoLibraryTest : public RealClockTest {
protected:
    void SetUp() override {
        folder_ = base::Paths::temporary() + "/photo-library-test";
        std::filesystem::create_directories(folder_);
        // kDataRoot points at the scratch folder for the test; TearDown removes the key and the
        // folder.
        base::Config::shared().set(base::ConfigKey::kDataRoot, folder_);
        // Every test starts authorized for add-only access, so a test that wants denial sets it
        // after SetUp.
        PhotoLibrary::shared().setAuthorizationStatus(sys::PhotoAccessLevel::addOnly,
                                                      sys::PhotoAuthorizationStatus::authorized);
    }
    void TearDown() override {
        base::Config::shared().remove(base::ConfigKey::kDataRoot);
        std::filesystem::remove_all(folder_);
        RealClockTest::TearDown();
    }

    std::string fileWith(const std::string& name, const std::string& bytes) const {
        const std::string path = folder_ + "/" + name;
        // The temporary ofstream is closed at the end of the statement, so the bytes are on disk
        // before the path is used.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Saves through the library and waits for its answer.
    bool save(bool asMovie, const std::string& path) {
        // -1 means no answer yet. The value is atomic because the completion writes it while the
        // runUntil predicate reads it.
        std::atomic<int> answer{-1};
        auto done = [&](bool success, const std::string&) { answer = success ? 1 : 0; };
        if (asMovie) {
            PhotoLibrary::shared().saveVideoAtPath(path, done);
        } else {
            PhotoLibrary::shared().saveImageAtPath(path, done);
        }
        // runUntil gets 20 as its limit. If it gives up, answer stays -1 and save returns false.
        EXPECT_TRUE(loop().runUntil([&] { return answer >= 0; }, 20));
        return answer == 1;
    }

    std::string folder_;
};

TEST_F(PhotoLibraryTest, TakesOnlyWhatThePhonesLibraryWould) {
    const std::string& movie = testmedia::smallMovie();
    const std::string& picture = testmedia::smallPicture();
    ASSERT_FALSE(movie.empty());
    ASSERT_FALSE(picture.empty());
    struct Case {
        const char* what;
        std::string name;
        std::string bytes;
        bool asMovie;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"a movie", "clip.mp4", movie, true, true},
        {"an error page named as a movie", "clip.mp4", "<html><body>404 Not Found</body></html>", true, false},
        {"a cut-off movie", "cut.mp4", movie.substr(0, movie.size() / 2), true, false},
        {"a picture as a movie", "still.mp4", picture, true, false},
        {"an empty file", "empty.mp4", "", true, false},
        {"a picture", "shot.png", picture, false, true},
        {"a movie as a picture", "shot.png", movie, false, false},
        {"a JPEG header claiming 65500 by 65500", "huge.jpg", jpegClaimingHugeSize(), false, false},
        {"text as a picture", "shot.png", "not a picture", false, false},
    };
    // taken counts the accepted cases so far, and savedItems must match it after every case, so a
    // refused save is seen to add nothing.
    size_t taken = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(save(c.asMovie, fileWith(c.name, c.bytes)), c.taken);
        if (c.taken) ++taken;
        EXPECT_EQ(PhotoLibrary::shared().savedItems().size(), taken);
    }
}

TEST_F(PhotoLibraryTest, WithoutAddAccessNothingIsTaken) {
    // Add-only access is set to denied after SetUp authorized it.
    PhotoLibrary::shared().setAuthorizationStatus(sys::PhotoAccessLevel::addOnly, sys::PhotoAuthorizationStatus::denied);
    EXPECT_FALSE(save(true, fileWith("clip.mp4", testmedia::smallMovie())));
    EXPECT_TRUE(PhotoLibrary::shared().savedItems().empty());
}

// What is saved goes where a person looks for their pictures: a "Zorvik" folder in the pictures
// folder the desktop names (XDG_PICTURES_DIR, else the user's folder names, else ~/Pictures), under
// its own name, never over an earlier one.
TEST_F(PhotoLibraryTest, SavesIntoTheZorvikFolderOfThePersonsPictures) {
    // HOME and XDG_PICTURES_DIR are kept so they can be restored after the test moves them.
    const char* kept = std::getenv("XDG_PICTURES_DIR");
    const std::string keptPictures = kept ? kept : "";
    const char* keptHomeValue = std::getenv("HOME");
    const std::string keptHome = keptHomeValue ? keptHomeValue : "";
    const std::string home = folder_ + "/home";
    std::filesystem::create_directories(home + "/.config");
    // The user-dirs file names Bilder relative to $HOME, which the second case expects to be
    // expanded to the test's home.
    std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    struct Case {
        const char* where;
        std::string environment;  // XDG_PICTURES_DIR, "" for none
        std::string folder;
    };
    // The environment variable wins over the user-dirs file; without it, the Bilder entry under
    // the test home is used.
    const Case cases[] = {
        {"named in the environment", folder_ + "/named", folder_ + "/named/Zorvik"},
        {"named in the user's folder names", "", home + "/Bilder/Zorvik"},
    };
    const auto picture = fileWith("shot.png", testmedia::smallPicture());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        if (c.environment.empty()) {
            ::unsetenv("XDG_PICTURES_DIR");
        } else {
            ::setenv("XDG_PICTURES_DIR", c.environment.c_str(), 1);
        }
        ASSERT_TRUE(save(false, picture));
        // The same file is saved twice: the first becomes shot.png, the second "shot (1).png", and
        // both must hold the original bytes.
        ASSERT_TRUE(save(false, picture));
        EXPECT_EQ(PhotoLibrary::shared().savedItems().back(), c.folder + "/shot (1).png");
        for (const char* name : {"shot.png", "shot (1).png"}) {
            std::ifstream saved(c.folder + "/" + name, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), testmedia::smallPicture()) << name;
        }
    }
    // Without the variable or the user-dirs file, the fallback is Pictures under HOME, which is
    // new, so the name there is plain shot.png.
    std::filesystem::remove(home + "/.config/user-dirs.dirs");
    ::unsetenv("XDG_PICTURES_DIR");
    ASSERT_TRUE(save(false, picture));
    EXPECT_EQ(PhotoLibrary::shared().savedItems().back(), home + "/Pictures/Zorvik/shot.png") << "else ~/Pictures";

    ::setenv("HOME", keptHome.c_str(), 1);
    if (!keptPictures.empty()) ::setenv("XDG_PICTURES_DIR", keptPictures.c_str(), 1);
}

}  // namespace
