// The monitor's local recording and screenshots: the record button's states and running time,
// the movie and the stamped picture in the photo library, the recording asked for by the
// opening segue, and every way it can fail (Photos refused, the movie or the picture not saved).
// Also the melody button's road to the melody screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/widgets/QZPermissionPrimer.h"
#include "monitor/SendSound.h"
#include "platform/base/Clock.h"
#include "platform/media/PixelBuffer.h"
#include "platform/system/PhotoLibrary.h"
#include "platform/system/UserFolder.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "core/QZLocalizationSystem.h"
#include "tests/monitor/ScreenRecordingFixture.h"
#include "tests/monitor/WatchVCFixture.h"
#include "tests/monitor/WatchVCRtcFixture.h"
#include "tests/support/PicturesFolder.h"
#include "tests/support/Press.h"

namespace {

namespace fs = std::filesystem;
using namespace screen_recording;

// The white cover a saved screenshot flashes: the screenshot's completion, on the main queue.
bool flashedOn(WatchVC& screen) {
    for (const auto& child : screen.view()->subviews()) {
        if (child->backgroundColor() == ui::Color::white() && child->frame() == screen.view()->bounds()) return true;
    }
    return false;
}

class WatchVCRecordingTest : public WatchVCTest {
protected:
    void SetUp() override {
        WatchVCTest::SetUp();
        http->respond("get_info.php", {.statusCode = 500});
        // One pixel per point keeps the recorded frames small.
        ui::Screen::main().setScaleForTesting(1);
        allowAddingPhotos();
    }
    void TearDown() override {
        stopAnyRecording();
        WatchVCTest::TearDown();
        fs::remove_all(sys::PhotoLibrary::folder().path());
    }

    void press(const std::shared_ptr<ui::Button>& button) {
        ::press(button);
        loop().runUntilIdle();
    }
    // The library answers on its own thread; the screen reacts on the main queue.
    void pressAndWaitForTheLibrary(const std::shared_ptr<ui::Button>& button, const std::function<bool()>& done) {
        press(button);
        ASSERT_TRUE(loop().runUntil(done, kRealWait));
        loop().runUntilIdle();
    }
    static std::string text(const std::string& key) {
        return QZLocalizationSystem::sharedInstance().localizedStringForKey(key, "");
    }
    bool shows(const std::string& key) const { return views::showsText(*screen->view(), text(key)); }
    // The words of the key and where the saved item went.
    bool showsSaved(const std::string& key) const { return views::showsText(*screen->view(), savedToPhotos(text(key))); }
    bool showsRecording() const {
        return iconButton("recorder_icon")->backgroundColor() == ui::Color::white(1, 0.9) &&
               views::isShown(*recordingDot()) && views::isShown(*recordingLabel());
    }
    bool showsIdle() const {
        return iconButton("recorder_icon")->backgroundColor() == ui::Color::clear() &&
               !views::isShown(*recordingDot()) && !views::isShown(*recordingLabel());
    }
    // The running time no longer moves on.
    void expectTheRunningTimeStopped() {
        const auto shown = recordingLabel()->text();
        loop().advance(1.1);
        EXPECT_EQ(recordingLabel()->text(), shown) << "the running time stopped";
    }
    bool flashed() const { return flashedOn(*screen); }
    // Refuses Photos through the primer: the person declines on the allow-in-Settings screen.
    void declinePhotos() {
        auto primer = std::dynamic_pointer_cast<QZPrimerScreen>(screen->presentedViewController());
        ASSERT_NE(primer, nullptr);
        ASSERT_TRUE(::press(primer->secondaryButton()));
        loop().advance(1);
    }
    static size_t savedCount() { return sys::PhotoLibrary::shared().savedItems().size(); }
    // The library's folder is taken by a file: nothing can be copied into it.
    void breakTheLibrary() const {
        const auto library = sys::PhotoLibrary::folder().path();
        fs::remove_all(library);
        std::ofstream(library) << "not a folder";
    }
};

TEST_F(WatchVCRecordingTest, RecordShowsTheRunningTimeAndASecondPressSavesTheMovie) {
    openScreen();
    const double start = base::Clock::wallTime();
    press(iconButton("recorder_icon"));
    ASSERT_TRUE(RVScreenRecorder::sharedInstance()->isRecording());
    EXPECT_TRUE(showsRecording());
    EXPECT_EQ(recordingLabel()->text(), "REC 00:00");
    EXPECT_TRUE(shows("monitoring.record_on"));
    recordPaced(1.25);
    EXPECT_EQ(recordingLabel()->text(), "REC 00:01");
    // The running time is redrawn every 0.1 s: a second that ends shows at the next tick, no sooner.
    base::Clock::advanceManual(start + 1.99 - base::Clock::wallTime());
    loop().runUntilIdle();
    EXPECT_EQ(recordingLabel()->text(), "REC 00:01");
    loop().advance(0.05);
    EXPECT_EQ(recordingLabel()->text(), "REC 00:01");
    loop().advance(0.06);
    EXPECT_EQ(recordingLabel()->text(), "REC 00:02");

    pressAndWaitForTheLibrary(iconButton("recorder_icon"), [&] { return showsIdle(); });
    EXPECT_FALSE(RVScreenRecorder::sharedInstance()->isRecording());
    EXPECT_TRUE(showsSaved("monitoring.record_off"));
    expectTheRunningTimeStopped();
    EXPECT_EQ(savedCount(), 1u);
}

TEST_F(WatchVCRecordingTest, TheRunningTimeIsMinutesAndSecondsStartingAgainEveryHour) {
    openScreen();
    press(iconButton("recorder_icon"));
    ASSERT_TRUE(RVScreenRecorder::sharedInstance()->isRecording());
    const double start = base::Clock::wallTime();
    // The clock's jumps are not exact to the microsecond: each time lies clear of a second's edge.
    const struct {
        double elapsed;
        const char* shown;
    } cases[] = {
        {0, "REC 00:00"},        {0.95, "REC 00:00"},     {59.9, "REC 00:59"}, {61.05, "REC 01:01"},
        {3599.9, "REC 59:59"}, {3600.05, "REC 00:00"}, {3725.5, "REC 02:05"},
    };
    for (const auto& c : cases) {
        // A long recording without ticking through it: the clock jumps, the next tick redraws.
        base::Clock::advanceManual(start + c.elapsed - base::Clock::wallTime());
        loop().runUntilIdle();
        EXPECT_EQ(recordingLabel()->text(), c.shown) << c.elapsed;
    }
}

TEST_F(WatchVCRecordingTest, TheOpeningSegueCanAskForARecordingTwoSecondsAfterTheScreenAppears) {
    openScreen(kCode, [](WatchVC& screen) { screen.setIsNeedToStartRecording(true); });
    loop().advance(1.9);
    EXPECT_FALSE(RVScreenRecorder::sharedInstance()->isRecording());
    loop().advance(0.2);
    loop().runUntilIdle();
    EXPECT_TRUE(RVScreenRecorder::sharedInstance()->isRecording());
    EXPECT_TRUE(showsRecording());

    // A settings screen covers the monitor and goes again: the second appearance keeps recording.
    navigation->pushViewController(std::make_shared<ui::ViewController>(), false);
    loop().runUntilIdle();
    navigation->popViewController(false);
    loop().advance(2.1);
    loop().runUntilIdle();
    EXPECT_TRUE(RVScreenRecorder::sharedInstance()->isRecording());
    EXPECT_TRUE(showsRecording());
}

// The recording asked for by the opening segue belongs to that appearance: a screen that left, or
// is covered, within the 2 s neither records the next screen nor fails over a hidden one.
TEST_F(WatchVCRecordingTest, TheAskedForRecordingStartsOnlyOnTheScreenStillShown) {
    const struct Case {
        const char* name;
        std::function<void()> leave;
    } cases[] = {
        {"left for another camera's screen",
         [this] {
             navigation->popToRootViewController(false);
             openScreen("WXYZ6789");
         }},
        {"covered", [this] { navigation->pushViewController(std::make_shared<ui::ViewController>(), false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto asked = openScreen(kCode, [](WatchVC& screen) { screen.setIsNeedToStartRecording(true); });
        loop().advance(1);
        c.leave();
        loop().advance(1.1);
        loop().runUntilIdle();
        EXPECT_FALSE(RVScreenRecorder::sharedInstance()->isRecording());
        EXPECT_FALSE(views::showsText(*asked->view(), text("monitoring.record_failed")));
        stopAnyRecording();
        navigation->popToRootViewController(false);
        loop().runUntilIdle();
    }
}

TEST_F(WatchVCRecordingTest, WithPhotosRefusedNothingIsRecordedOrSaved) {
    sys::PhotoLibrary::shared().setAuthorizationStatus(sys::PhotoAccessLevel::addOnly,
                                                       sys::PhotoAuthorizationStatus::denied);
    openScreen();
    press(iconButton("recorder_icon"));
    declinePhotos();
    EXPECT_FALSE(RVScreenRecorder::sharedInstance()->isRecording());
    EXPECT_TRUE(showsIdle());
    EXPECT_FALSE(shows("monitoring.record_on"));

    press(iconButton("screenshot_icon"));
    declinePhotos();
    loop().runUntilIdle();
    EXPECT_FALSE(flashed());
    EXPECT_FALSE(showsSaved("monitoring.screenshot"));
    EXPECT_EQ(savedCount(), 0u);
}

// The movie cannot be written (its folder is taken by a file): the screen says so instead of
// showing a recording that is not there.
TEST_F(WatchVCRecordingTest, ARecordingThatCannotStartIsReportedAndNotShown) {
    openScreen();
    fs::remove_all(phone.dataRoot + "/tmp");
    std::ofstream(phone.dataRoot + "/tmp") << "not a folder";
    press(iconButton("recorder_icon"));
    EXPECT_FALSE(RVScreenRecorder::sharedInstance()->isRecording());
    EXPECT_TRUE(showsIdle());
    EXPECT_TRUE(shows("monitoring.record_failed"));
    EXPECT_FALSE(shows("monitoring.record_on"));
    expectTheRunningTimeStopped();
}

TEST_F(WatchVCRecordingTest, AMovieTheLibraryDidNotTakeIsReportedAsNotSaved) {
    openScreen();
    press(iconButton("recorder_icon"));
    recordPaced(0.5);
    breakTheLibrary();
    pressAndWaitForTheLibrary(iconButton("recorder_icon"), [&] { return showsIdle(); });
    EXPECT_TRUE(shows("monitoring.record_save_failed"));
    EXPECT_FALSE(showsSaved("monitoring.record_off"));
    EXPECT_EQ(savedCount(), 0u);
    EXPECT_EQ(RVScreenRecorder::sharedInstance()->unsavedRecordings()->kept().size(), 1u) << "kept for a later save";
}

// Over RTMP the player view is drawn: its picture, turned upright, with the date and time in
// white from (100, 100).
TEST_F(WatchVCRecordingTest, AScreenshotOverRtmpSavesThePlayerViewTurnedUprightWithTheTime) {
    ui::Screen::main().setScaleForTesting(2);
    openScreen();
    playLive();
    // Left half red, right half blue, as the player decoded it.
    auto frame = media::PixelBuffer::create(media::PixelFormat::BGRA, 64, 32);
    for (int y = 0; y < 32; ++y) {
        auto* row = frame->baseAddress() + y * frame->bytesPerRow();
        for (int x = 0; x < 64; ++x) {
            const bool left = x < 32;
            row[x * 4 + 0] = left ? 0 : 255;
            row[x * 4 + 1] = 0;
            row[x * 4 + 2] = left ? 255 : 0;
            row[x * 4 + 3] = 255;
        }
    }
    player->surface()->put(frame);

    pressAndWaitForTheLibrary(iconButton("screenshot_icon"), [&] { return flashed(); });
    EXPECT_EQ(savedCount(), 1u);
    EXPECT_EQ(ui::AnimationLog::last()->duration, 0.2);
    EXPECT_TRUE(showsSaved("monitoring.screenshot"));

    const auto saved = ui::Image::fromFile(sys::PhotoLibrary::shared().savedItems().front());
    ASSERT_NE(saved, nullptr);
    const auto bounds = screen->playerView()->bounds().size;
    // Turned a quarter: the view's height across (whole pixels, rounded up).
    EXPECT_NEAR(saved->pixelWidth(), bounds.height * 2, 1);
    EXPECT_NEAR(saved->pixelHeight(), bounds.width * 2, 1);
    EXPECT_GT(saved->pixelHeight(), saved->pixelWidth()) << "upright, as the phone is held";

    // Down the middle: the red (left) half of the picture comes first, then the blue.
    const int middle = saved->pixelWidth() / 2;
    int firstRed = -1;
    int firstBlue = -1;
    for (int y = 0; y < saved->pixelHeight(); ++y) {
        const auto colour = saved->pixelAt(middle, y);
        if (firstRed < 0 && colour.r > 0.9 && colour.b < 0.1) firstRed = y;
        if (firstBlue < 0 && colour.b > 0.9 && colour.r < 0.1) firstBlue = y;
    }
    ASSERT_GE(firstRed, 0);
    ASSERT_GE(firstBlue, 0);
    EXPECT_LT(firstRed, firstBlue);

    const auto whitePixels = [&](int left, int top, int right, int bottom) {
        int count = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                const auto colour = saved->pixelAt(x, y);
                if (colour.r > 0.95 && colour.g > 0.95 && colour.b > 0.95) ++count;
            }
        }
        return count;
    };
    EXPECT_GT(whitePixels(100, 100, 500, 150), 50) << "the date and time";
    EXPECT_EQ(whitePixels(0, 0, 100, 100), 0) << "nothing written above and left of (100, 100)";
}

TEST_F(WatchVCRecordingTest, AScreenshotTheLibraryDidNotTakeIsReportedWithoutAFlash) {
    openScreen();
    breakTheLibrary();
    pressAndWaitForTheLibrary(iconButton("screenshot_icon"), [&] { return shows("monitoring.screenshot_failed"); });
    EXPECT_FALSE(flashed());
    EXPECT_FALSE(showsSaved("monitoring.screenshot"));
    EXPECT_EQ(savedCount(), 0u);
}

TEST_F(WatchVCRecordingTest, TheMelodyButtonOpensTheMelodyScreenForTheCamera) {
    auto board = std::make_shared<ui::Storyboard>("MonitorTest");
    std::shared_ptr<SendSound> melodies;
    board->registerSegue(WatchVC::kStoryboardIdentifier, "sendSound", {.destinationFactory = [&melodies] {
                             melodies = std::make_shared<SendSound>();
                             return melodies;
                         }});
    openScreen(kCode, [&](WatchVC& screen) { screen.setStoryboard(board, WatchVC::kStoryboardIdentifier); });
    openPanel();
    press(screen->selectSoundButton());
    loop().advance(1);
    ASSERT_NE(melodies, nullptr);
    EXPECT_EQ(melodies->translationCode(), kCode);
    EXPECT_EQ(navigation->topViewController(), melodies);
}

}  // namespace

namespace {

class WatchVCRecordingWhepTest : public WatchVCRtcTest {
protected:
    void SetUp() override {
        WatchVCRtcTest::SetUp();
        sys::PhotoLibrary::shared().resetForTesting();
        allowAddingPhotos();
    }
    void TearDown() override {
        sys::PhotoLibrary::shared().resetForTesting();
        WatchVCRtcTest::TearDown();
    }
};

// Under WebRTC the last received frame is saved, turned upright, rather than the player view.
TEST_F(WatchVCRecordingWhepTest, AScreenshotOverWhepSavesTheLastFrameTurnedUpright) {
    openScreen();
    ASSERT_TRUE(screen->qzUseWebRtc());
    // 640 x 480, its top rows green and the rest black.
    auto picture = media::PixelBuffer::create(media::PixelFormat::BGRA, 640, 480);
    for (int y = 0; y < 480; ++y) {
        auto* row = picture->baseAddress() + y * picture->bytesPerRow();
        for (int x = 0; x < 640; ++x) {
            row[x * 4 + 1] = y < 20 ? 255 : 0;
            row[x * 4 + 0] = row[x * 4 + 2] = 0;
            row[x * 4 + 3] = 255;
        }
    }
    pc()->remoteVideoTrack()->deliverFrame(std::make_shared<media::VideoFrame>(picture, 0, 33'000'000));
    loop().runUntilIdle();

    press(iconButton("screenshot_icon"));
    ASSERT_TRUE(loop().runUntil([&] { return flashedOn(*screen); }, kRealWait));
    ASSERT_EQ(sys::PhotoLibrary::shared().savedItems().size(), 1u);
    const auto saved = ui::Image::fromFile(sys::PhotoLibrary::shared().savedItems().front());
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->pixelWidth(), 480);
    EXPECT_EQ(saved->pixelHeight(), 640);
    // The frame's top rows end up along the right edge.
    EXPECT_GT(saved->pixelAt(470, 320).g, 0.9);
    EXPECT_LT(saved->pixelAt(10, 320).g, 0.1);
}

}  // namespace
