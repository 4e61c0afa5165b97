// The screen recorder: a real movie of the tagged view, read back from the photo library; its
// geometry on phones and tablets; a second start, an idle stop, a burst of refreshes, and the
// failures (no picture, the movie cannot be written, the library refuses it).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/base/Config.h"
#include "platform/base/Log.h"
#include "platform/media/MovieAsset.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "tests/monitor/ScreenRecordingFixture.h"
#include "tests/support/FreshPhone.h"
#include "tests/support/ManualClockTest.h"

namespace {

namespace fs = std::filesystem;
using namespace screen_recording;

class RVScreenRecorderTest : public ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        dataRoot = fresh_phone::install("recorder-phone");
        base::Log::startCapture();
        allowAddingPhotos();
        ui::Screen::main().setScaleForTesting(2);
        ui::Device::current().setIdiomForTesting(ui::UserInterfaceIdiom::phone);
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 390, 844});
        picture = std::make_shared<ui::View>(ui::Rect{0, 0, 80, 60});
        picture->setBackgroundColor(ui::Color::red());
        picture->setTag(RVScreenRecorder::kRecordedViewTag);
        window->addSubview(picture);
        window->makeKeyAndVisible();
    }

    void TearDown() override {
        stopAnyRecording();
        window.reset();
        base::Config::shared().remove(base::ConfigKey::kDataRoot);
        ManualClockTest::TearDown();
        fs::remove_all(dataRoot);
    }

    static std::shared_ptr<RVScreenRecorder> recorder() { return RVScreenRecorder::sharedInstance(); }

    // The one movie the library holds, read back.
    static media::MovieTrack savedVideoTrack(double* duration = nullptr) {
        const auto saved = sys::PhotoLibrary::shared().savedItems();
        EXPECT_EQ(saved.size(), 1u);
        if (saved.empty()) return {};
        const auto movie = media::MovieAsset::open(saved.back());
        EXPECT_TRUE(movie.has_value());
        if (!movie) return {};
        if (duration) *duration = movie->durationSeconds();
        const auto tracks = movie->tracksWithMediaType(media::MediaType::video);
        EXPECT_EQ(tracks.size(), 1u);
        return tracks.empty() ? media::MovieTrack{} : tracks.front();
    }

    static bool logged(const std::string& prefix) {
        for (const auto& line : base::Log::captured()) {
            if (line.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }

    std::string dataRoot;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::View> picture;
};

TEST_F(RVScreenRecorderTest, TenSecondsOfThePictureBecomeATenSecondMovieInThePhotoLibrary) {
    ASSERT_TRUE(recorder()->startRecording());
    EXPECT_TRUE(recorder()->isRecording());
    recordPaced(5);
    picture->setBackgroundColor(ui::Color::blue());
    recordPaced(5);

    EXPECT_EQ(stopAndWait(), std::optional<bool>(true));
    EXPECT_FALSE(recorder()->isRecording());
    EXPECT_FALSE(fs::exists(RVScreenRecorder::tempFileURL())) << "handed over, so the temporary movie goes";
    double duration = 0;
    const auto track = savedVideoTrack(&duration);
    EXPECT_EQ(track.codecName, "h264");
    EXPECT_EQ(track.width, 160);
    EXPECT_EQ(track.height, 120);
    EXPECT_EQ(track.rotation, 90);
    // Frame times count from the first frame, not from the clock's start.
    EXPECT_NEAR(duration, 10, 0.3);
}

TEST_F(RVScreenRecorderTest, StartingAgainWhileRecordingChangesNothing) {
    ASSERT_TRUE(recorder()->startRecording());
    recordPaced(0.5);
    picture->setFrame({0, 0, 200, 100});
    EXPECT_TRUE(recorder()->startRecording());
    EXPECT_EQ(recorder()->viewSize(), (ui::Size{80, 60}));
    recordPaced(0.5);

    EXPECT_EQ(stopAndWait(), std::optional<bool>(true));
    double duration = 0;
    const auto track = savedVideoTrack(&duration);
    EXPECT_EQ(track.width, 160) << "one movie, of the size it started with";
    EXPECT_NEAR(duration, 1, 0.3);
}

TEST_F(RVScreenRecorderTest, StoppingWhileIdleCallsNothing) {
    bool called = false;
    recorder()->stopRecordingWithCompletion([&](bool) { called = true; });
    loop().advance(1);
    loop().runUntilIdle();
    EXPECT_FALSE(called);
}

// Pixels and bit rate follow the view's size in points and the screen's scale; a tablet records
// one pixel per point.
TEST_F(RVScreenRecorderTest, MovieSizeAndBitRateFollowTheScreen) {
    struct Case {
        const char* name;
        ui::UserInterfaceIdiom idiom;
        double screenScale;
        int width;
        int height;
        int64_t bitRate;
    };
    const Case cases[] = {
        {"phone at scale 3", ui::UserInterfaceIdiom::phone, 3, 240, 180, static_cast<int64_t>(80 * 60 * 3 * 11.4)},
        {"tablet at scale 2", ui::UserInterfaceIdiom::pad, 2, 80, 60, static_cast<int64_t>(80 * 60 * 1 * 11.4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sys::PhotoLibrary::shared().resetForTesting();
        allowAddingPhotos();
        ui::Device::current().setIdiomForTesting(c.idiom);
        ui::Screen::main().setScaleForTesting(c.screenScale);
        ASSERT_TRUE(recorder()->startRecording());
        EXPECT_EQ(recorder()->averageBitRate(), c.bitRate);
        recordPaced(0.3);
        EXPECT_EQ(stopAndWait(), std::optional<bool>(true));
        const auto track = savedVideoTrack();
        EXPECT_EQ(track.width, c.width);
        EXPECT_EQ(track.height, c.height);
    }
}

// A burst of refreshes that the stages cannot keep up with is dropped, not queued: the refreshes
// after it are recorded in time.
TEST_F(RVScreenRecorderTest, ABurstOfRefreshesIsDroppedAndTheRecordingGoesOn) {
    ASSERT_TRUE(recorder()->startRecording());
    recordPaced(1);
    loop().advance(1);
    recordPaced(1);

    EXPECT_EQ(stopAndWait(), std::optional<bool>(true));
    double duration = 0;
    savedVideoTrack(&duration);
    EXPECT_NEAR(duration, 3, 0.3);
}

// A start before the last movie reached the library would overwrite the file being handed over.
TEST_F(RVScreenRecorderTest, ANewRecordingWaitsUntilTheLastMovieIsHandedOver) {
    ASSERT_TRUE(recorder()->startRecording());
    recordPaced(1);
    std::optional<bool> saved;
    recorder()->stopRecordingWithCompletion([&](bool result) { saved = result; });
    EXPECT_FALSE(recorder()->startRecording());
    ASSERT_TRUE(loop().runUntil([&] { return saved.has_value(); }, kRealWait));
    EXPECT_TRUE(*saved);
    double duration = 0;
    savedVideoTrack(&duration);
    EXPECT_NEAR(duration, 1, 0.3);

    EXPECT_TRUE(recorder()->startRecording());
}

TEST_F(RVScreenRecorderTest, WithoutThePictureNothingStarts) {
    picture->removeFromSuperview();
    EXPECT_FALSE(recorder()->startRecording());
    EXPECT_FALSE(recorder()->isRecording());
}

// The temporary folder is taken by a file: the movie cannot be made. Once the way is clear a new
// start makes a fresh writer.
TEST_F(RVScreenRecorderTest, AMovieThatCannotBeWrittenIsNotStartedAndALaterStartTriesAgain) {
    const auto folder = fs::path(RVScreenRecorder::tempFileURL()).parent_path();
    fs::remove_all(folder);
    std::ofstream(folder) << "not a folder";

    EXPECT_FALSE(recorder()->startRecording());
    EXPECT_FALSE(recorder()->isRecording());
    loop().advance(0.5);
    loop().runUntilIdle();
    EXPECT_EQ(recorder()->busyStages(), 0) << "no refreshes are driven";

    fs::remove(folder);
    ASSERT_TRUE(recorder()->startRecording());
    recordPaced(0.5);
    EXPECT_EQ(stopAndWait(), std::optional<bool>(true));
}

// The library refuses the movie: the completion still runs, once, and says so. The movie is kept
// under a name of its own, private, survives the next recordings (refused too) and goes to the
// library with the next recording that is saved.
TEST_F(RVScreenRecorderTest, AMovieTheLibraryRefusesIsKeptAndOfferedAgain) {
    const auto kept = [] { return recorder()->unsavedRecordings()->kept(); };
    ASSERT_TRUE(recorder()->startRecording());
    recordPaced(2);
    allowAddingPhotos(false);
    EXPECT_EQ(stopAndWait(), std::optional<bool>(false));
    EXPECT_TRUE(logged("Error copying video to camera roll:"));
    EXPECT_TRUE(sys::PhotoLibrary::shared().savedItems().empty());
    EXPECT_FALSE(fs::exists(RVScreenRecorder::tempFileURL()));
    ASSERT_EQ(kept().size(), 1u);
    const auto first = kept().front();
    EXPECT_EQ(fs::status(first).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    ASSERT_TRUE(recorder()->startRecording());
    recordPaced(0.5);
    EXPECT_EQ(stopAndWait(), std::optional<bool>(false));
    ASSERT_TRUE(loop().runUntil([&] { return kept().size() == 2; }, kRealWait));
    EXPECT_EQ(kept().front(), first);

    allowAddingPhotos();
    ASSERT_TRUE(recorder()->startRecording());
    recordPaced(0.5);
    EXPECT_EQ(stopAndWait(), std::optional<bool>(true));
    ASSERT_TRUE(loop().runUntil(
        [&] { return sys::PhotoLibrary::shared().savedItems().size() == 3 && kept().empty(); }, kRealWait));
    std::vector<double> durations;
    for (const auto& item : sys::PhotoLibrary::shared().savedItems()) {
        const auto movie = media::MovieAsset::open(item);
        ASSERT_TRUE(movie.has_value()) << item;
        durations.push_back(movie->durationSeconds());
    }
    std::sort(durations.begin(), durations.end());
    EXPECT_NEAR(durations[0], 0.5, 0.3);
    EXPECT_NEAR(durations[1], 0.5, 0.3);
    EXPECT_NEAR(durations[2], 2, 0.3) << "the first refused movie";
}

// Photo access granted again: the kept movie goes to the library as soon as the next recording
// starts, not only once one is saved.
TEST_F(RVScreenRecorderTest, AKeptMovieGoesToTheLibraryWhenTheNextRecordingStarts) {
    allowAddingPhotos(false);
    ASSERT_TRUE(recorder()->startRecording());
    recordPaced(0.5);
    EXPECT_EQ(stopAndWait(), std::optional<bool>(false));
    ASSERT_TRUE(loop().runUntil([] { return recorder()->unsavedRecordings()->kept().size() == 1; }, kRealWait));

    allowAddingPhotos();
    ASSERT_TRUE(recorder()->startRecording());
    EXPECT_TRUE(loop().runUntil(
        [] { return sys::PhotoLibrary::shared().savedItems().size() == 1 && recorder()->unsavedRecordings()->kept().empty(); },
        kRealWait));
    EXPECT_TRUE(recorder()->isRecording());
}

// While the library keeps refusing, the three newest refused movies stay.
TEST_F(RVScreenRecorderTest, AtMostThreeRefusedMoviesAreKept) {
    allowAddingPhotos(false);
    std::vector<std::string> kept;
    for (int recording = 0; recording < 4; ++recording) {
        ASSERT_TRUE(recorder()->startRecording());
        recordPaced(0.2);
        EXPECT_EQ(stopAndWait(), std::optional<bool>(false));
        ASSERT_TRUE(loop().runUntil([&] { return recorder()->unsavedRecordings()->kept().size() == size_t(std::min(recording + 1, 3)); },
                                    kRealWait));
        if (recording == 0) kept = recorder()->unsavedRecordings()->kept();
    }
    const auto last = recorder()->unsavedRecordings()->kept();
    ASSERT_EQ(last.size(), 3u);
    EXPECT_EQ(std::find(last.begin(), last.end(), kept.front()), last.end()) << "the oldest went";
}

}  // namespace
