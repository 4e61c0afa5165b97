/*
 * Tests for QZPermissionPrimer's entry points, run on a manual clock against platform fakes whose
 * permission state each test sets first. A test calls an entry point with the fixture's presenter,
 * lets the presentation run with settle, finds the presented QZPrimerScreen through primer,
 * presses its buttons and then checks the shared Outcome that the recorder completions fill in.
 * Across the tests, a completion never runs inside the entry-point call, runs on the main thread
 * and runs once. When a test loops over cases it resets outcome at the top of each pass, and
 * resets the fakes it relies on.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "core/QZLocalizationSystem.h"
#include "core/widgets/QZPermissionPrimer.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/media/AudioSession.h"
#include "platform/system/CameraPermission.h"
#include "platform/system/PhotoLibrary.h"
#include "platform/system/SettingsOpener.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/StackView.h"
#include "platform/ui/Window.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/Press.h"

namespace {

using sys::PhotoAccessLevel;
using sys::PhotoAuthorizationStatus;

// The limit that waitForCompletion hands to runUntil, for answers that the system delivers from
// its own thread rather than through the manual clock.
constexpr double kRealWait = 5;

// What a completion saw: how often it ran, on which thread, and its answer.
struct Outcome {
    // Counts every run, so that a completion firing twice shows up as 2 rather than passing
    // unnoticed.
    int calls = 0;
    bool onMainThread = false;
    // Left empty by doneRecorder, so it only means something for grant completions.
    std::optional<bool> granted;
};

class PermissionPrimerTest : public ManualClockTest {
protected:
    void SetUp() override {
        // A key, visible window gives the presenter somewhere to present from; its 390 by 844
        // bounds are what the layout test measures against.
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 390, 844});
        presenter = std::make_shared<ui::ViewController>();
        window->setRootViewController(presenter);
        window->makeKeyAndVisible();
    }

    void TearDown() override {
        // The window is released before the presenter it holds as root, and the base teardown runs
        // last.
        window.reset();
        presenter.reset();
        ManualClockTest::TearDown();
    }

    QZPermissionPrimer::GrantCompletion grantRecorder() {
        // Captures this and writes into the fixture's outcome, so it must not run after the
        // fixture is gone.
        return [this](bool granted) {
            ++outcome.calls;
            outcome.onMainThread = base::RunLoop::isMainThread();
            outcome.granted = granted;
        };
    }
    QZPermissionPrimer::DoneCompletion doneRecorder() {
        return [this] {
            ++outcome.calls;
            outcome.onMainThread = base::RunLoop::isMainThread();
        };
    }

    // A person's swipe down the sheet, from its middle.
    void swipeDownOn(QZPrimerScreen& screen) {
        const auto& sheet = *screen.view();
        const auto centre = ui::centreIn(*window, sheet);
        // Drags from the sheet's centre to a point 200 points lower; the assertion fails the test
        // if the drag cannot be made.
        ASSERT_TRUE(slide(sheet, {centre.x, centre.y + 200}));
    }

    // Lets presentations and dismissals (animated) finish.
    void settle() {
        // The first pass runs queued work, advancing the clock by 1 lets the timed animations
        // finish, and the second pass runs whatever their completions queued.
        loop().runUntilIdle();
        loop().advance(1);
        loop().runUntilIdle();
    }
    std::shared_ptr<QZPrimerScreen> primer() const {
        // Null both when nothing is presented and when the presented controller is not a
        // QZPrimerScreen.
        return std::dynamic_pointer_cast<QZPrimerScreen>(presenter->presentedViewController());
    }
    // Waits for an answer that comes back from a system thread.
    bool waitForCompletion() {
        // False if the limit passes with no call recorded.
        return loop().runUntil([this] { return outcome.calls > 0; }, kRealWait);
    }
    // Drives the microphone from undetermined to denied through a real request, because setting
    // the answer alone does not change the recorded permission.
    static void denyMicrophone() {
        auto& session = media::AudioSession::shared();
        session.setRecordPermissionAnswer(false);
        // Atomic because the answer callback may run on another thread while this thread spins.
        std::atomic<bool> answered{false};
        session.requestRecordPermission([&](bool) { answered = true; });
        while (!answered) std::this_thread::yield();
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> presenter;
    Outcome outcome;
};

// Authorized and limited both count as access already given, so no screen appears; the answer is
// still deferred, with 0 calls right after the call and 1 after settle.
TEST_F(PermissionPrimerTest, PhotoAccessAlreadyAllowedAnswersOnALaterTurnWithoutAScreen) {
    for (auto status : {PhotoAuthorizationStatus::authorized, PhotoAuthorizationStatus::limited}) {
        SCOPED_TRACE(static_cast<int>(status));
        outcome = {};
        sys::PhotoLibrary::shared().setAuthorizationStatus(PhotoAccessLevel::addOnly, status);
        QZPermissionPrimer::ensurePhotoAddAccessFrom(presenter, grantRecorder());
        EXPECT_EQ(outcome.calls, 0) << "answered inside the call";
        settle();
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.onMainThread);
        EXPECT_EQ(outcome.granted, true);
        EXPECT_FALSE(primer());
    }
}

// Each case resets the library to undetermined, so the primer must appear and must not ask the
// system until Continue is pressed; limited counts as granted, just as authorized does.
TEST_F(PermissionPrimerTest, PhotoPrimerAsksTheSystemOnContinueAndPassesTheAnswerOn) {
    struct Case {
        PhotoAuthorizationStatus answer;
        bool granted;
    };
    for (auto [answer, granted] : {Case{PhotoAuthorizationStatus::authorized, true},
                                   Case{PhotoAuthorizationStatus::limited, true},
                                   Case{PhotoAuthorizationStatus::denied, false}}) {
        SCOPED_TRACE(static_cast<int>(answer));
        outcome = {};
        sys::PhotoLibrary::shared().resetForTesting();
        sys::PhotoLibrary::shared().setAuthorizationAnswer(answer);
        QZPermissionPrimer::ensurePhotoAddAccessFrom(presenter, grantRecorder());
        settle();
        auto screen = primer();
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->titleLabel()->text(), "Saving to Photos");
        EXPECT_EQ(screen->bodyLabel()->text(),
                  "Snapshots and recordings are saved to your photo library. On the next step, allow adding photos "
                  "\u2014 the app never sees your existing photos.");
        EXPECT_EQ(screen->primaryButton()->title(), "Continue");
        EXPECT_FALSE(screen->secondaryButton());
        // Modal, so a swipe cannot dismiss it; Continue is the only way out.
        EXPECT_TRUE(screen->isModalInPresentation());
        EXPECT_EQ(sys::PhotoLibrary::shared().authorizationStatus(PhotoAccessLevel::addOnly),
                  PhotoAuthorizationStatus::notDetermined)
            << "asked the system before Continue";

        press(screen->primaryButton());
        settle();
        // The system's answer arrives from another thread, so settle alone cannot be relied on to
        // deliver it.
        ASSERT_TRUE(waitForCompletion());
        EXPECT_EQ(outcome.granted, granted);
        EXPECT_TRUE(outcome.onMainThread);
        EXPECT_FALSE(primer());
        // A further settle shows that no second answer arrives later.
        settle();
        EXPECT_EQ(outcome.calls, 1);
    }
}

// Denied and restricted both lead to the Settings variant; the answer is false whether or not
// Settings is opened, and only the primary button opens it.
TEST_F(PermissionPrimerTest, RefusedPhotoAccessOffersSettingsAndAnswersNoEitherWay) {
    for (auto status : {PhotoAuthorizationStatus::denied, PhotoAuthorizationStatus::restricted}) {
        for (bool openSettings : {true, false}) {
            // Encodes the status times 10 plus the button choice, so that each of the four passes
            // is traced separately.
            SCOPED_TRACE(static_cast<int>(status) * 10 + openSettings);
            outcome = {};
            sys::SettingsOpener::shared().resetForTesting();
            sys::PhotoLibrary::shared().setAuthorizationStatus(PhotoAccessLevel::addOnly, status);
            QZPermissionPrimer::ensurePhotoAddAccessFrom(presenter, grantRecorder());
            settle();
            auto screen = primer();
            ASSERT_TRUE(screen);
            EXPECT_EQ(screen->bodyLabel()->text(),
                      "Photo access is disabled. To save snapshots and recordings, allow adding photos in Settings.");
            EXPECT_EQ(screen->primaryButton()->title(), "Open Settings");
            ASSERT_TRUE(screen->secondaryButton());
            EXPECT_EQ(screen->secondaryButton()->title(), "Not now");
            // Not modal because it has a secondary button, which lets a swipe dismiss it.
            EXPECT_FALSE(screen->isModalInPresentation());

            press((openSettings ? screen->primaryButton() : screen->secondaryButton()));
            settle();
            EXPECT_EQ(outcome.calls, 1);
            EXPECT_EQ(outcome.granted, false);
            EXPECT_EQ(sys::SettingsOpener::shared().openCount(), openSettings ? 1 : 0);
            EXPECT_FALSE(primer());
        }
    }
}

TEST_F(PermissionPrimerTest, CameraMicPrimerShowsOnlyWhileEitherIsUndetermined) {
    struct Case {
        sys::CameraAuthorizationStatus camera;
        bool micAsked;  // false: the microphone stays undetermined; true: it was denied
        bool primerShown;
    };
    using Camera = sys::CameraAuthorizationStatus;
    // The primer shows while the camera or the microphone is undetermined. With an authorized
    // camera and an untouched microphone it shows; with an undetermined camera and a denied
    // microphone it shows; with a denied or restricted camera and a denied microphone it does not,
    // and done still comes on a later turn.
    for (auto [camera, micDenied, shown] :
         {Case{Camera::authorized, false, true}, Case{Camera::notDetermined, true, true},
          Case{Camera::denied, true, false}, Case{Camera::restricted, true, false}}) {
        SCOPED_TRACE(static_cast<int>(camera) * 10 + micDenied);
        outcome = {};
        media::AudioSession::shared().resetForTesting();
        if (micDenied) denyMicrophone();
        sys::CameraPermission::shared().setAuthorizationStatus(camera);

        QZPermissionPrimer::primeCameraMicFrom(presenter, doneRecorder());
        EXPECT_EQ(outcome.calls, 0);
        settle();
        if (shown) {
            auto screen = primer();
            ASSERT_TRUE(screen);
            EXPECT_EQ(screen->iconNames(), (std::vector<std::string>{"camera", "mic_on"}));
            EXPECT_EQ(screen->titleLabel()->text(), "Camera & Microphone");
            EXPECT_EQ(outcome.calls, 0);
            press(screen->primaryButton());
            settle();
        }
        EXPECT_FALSE(primer());
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.onMainThread);
        // The caller asks the system itself.
        EXPECT_EQ(sys::CameraPermission::shared().authorizationStatus(), camera);
    }
}

// The first request is answered no, so the permission becomes denied. Every later call then shows
// the Settings variant, which answers false whichever button is pressed.
TEST_F(PermissionPrimerTest, TalkBackMicrophoneFollowsThePermission) {
    // Set before the first call, so the system's answer on Continue is no.
    media::AudioSession::shared().setRecordPermissionAnswer(false);
    QZPermissionPrimer::primeMicForTalkFrom(presenter, grantRecorder());
    settle();
    auto screen = primer();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->titleLabel()->text(), "Talk to the camera");
    EXPECT_FALSE(screen->secondaryButton());
    press(screen->primaryButton());
    settle();
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(outcome.granted, false);
    EXPECT_EQ(media::AudioSession::shared().recordPermission(), media::RecordPermission::denied);

    for (bool openSettings : {true, false}) {
        outcome = {};
        sys::SettingsOpener::shared().resetForTesting();
        QZPermissionPrimer::primeMicForTalkFrom(presenter, grantRecorder());
        settle();
        screen = primer();
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->bodyLabel()->text(),
                  "Microphone access is disabled. To talk to the camera, allow the microphone in Settings.");
        press((openSettings ? screen->primaryButton() : screen->secondaryButton()));
        settle();
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.granted, false);
        EXPECT_EQ(sys::SettingsOpener::shared().openCount(), openSettings ? 1 : 0);
    }
}

// The system's default answer grants access here. Once the permission is granted, a second call
// answers true on a later turn without presenting anything.
TEST_F(PermissionPrimerTest, TalkBackMicrophoneGrantedNowOrAtTheSystemPrompt) {
    QZPermissionPrimer::primeMicForTalkFrom(presenter, grantRecorder());
    settle();
    ASSERT_TRUE(primer());
    press(primer()->primaryButton());
    settle();
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(outcome.granted, true);
    EXPECT_TRUE(outcome.onMainThread);

    outcome = {};
    QZPermissionPrimer::primeMicForTalkFrom(presenter, grantRecorder());
    EXPECT_EQ(outcome.calls, 0);
    settle();
    EXPECT_FALSE(primer());
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.granted, true);
}

// An empty secondary title means no secondary button, so the first screen survives a swipe and is
// closed only by its primary button. The second screen, which has "Later", is dismissed by the
// swipe and neither action runs.
TEST_F(PermissionPrimerTest, OnlyAPrimerWithASecondaryButtonCanBeSwipedAwayAndThenNothingRuns) {
    int primaryRuns = 0;
    int secondaryRuns = 0;
    QZPermissionPrimer::presentScreenFrom(presenter, {"camera"}, "T", "B", "Go", "", [&] { ++primaryRuns; },
                                          [&] { ++secondaryRuns; });
    EXPECT_FALSE(primer()) << "presented inside the call";
    settle();
    auto fixed = primer();
    ASSERT_TRUE(fixed);
    swipeDownOn(*fixed);
    settle();
    EXPECT_EQ(primer(), fixed);
    ASSERT_TRUE(press(fixed->primaryButton()));
    settle();
    EXPECT_EQ(primaryRuns, 1);

    QZPermissionPrimer::presentScreenFrom(presenter, {}, "T", "B", "Go", "Later", [&] { ++primaryRuns; },
                                          [&] { ++secondaryRuns; });
    settle();
    ASSERT_TRUE(primer());
    swipeDownOn(*primer());
    settle();
    EXPECT_FALSE(primer());
    EXPECT_EQ(primaryRuns, 1);
    EXPECT_EQ(secondaryRuns, 0);
}

TEST_F(PermissionPrimerTest, ButtonsSitOnTheSafeAreaBottomAndTheBodyAboveTheCentre) {
    // Empty actions and an unknown image name are accepted.
    QZPermissionPrimer::presentScreenFrom(presenter, {"no-such-image"}, "Title", "Body text", "Go", "Later", {}, {});
    settle();
    auto screen = primer();
    ASSERT_TRUE(screen);
    screen->view()->layoutIfNeeded();
    const auto bounds = screen->view()->bounds();
    const auto insets = screen->view()->safeAreaInsets();
    const auto secondary = screen->secondaryButton()->frame();
    const auto primary = screen->primaryButton()->frame();
    EXPECT_DOUBLE_EQ(secondary.maxY(), bounds.maxY() - insets.bottom - 12);
    EXPECT_DOUBLE_EQ(secondary.height(), 44);
    EXPECT_DOUBLE_EQ(primary.maxY(), secondary.minY() - 8);
    EXPECT_DOUBLE_EQ(primary.height(), 50);
    EXPECT_DOUBLE_EQ(primary.minX(), bounds.minX() + insets.left + 24);
    // For example, with insets of 47 at the top and 34 at the bottom on 844-point bounds, the safe
    // centre is (0 + 47 + 844 - 34) / 2 = 428.5, so the body's midY must be 388.5.
    const double safeCentre = (bounds.minY() + insets.top + bounds.maxY() - insets.bottom) / 2;
    EXPECT_DOUBLE_EQ(screen->bodyLabel()->frame().midY(), safeCentre - 40);
    EXPECT_DOUBLE_EQ(screen->titleLabel()->frame().maxY(), screen->bodyLabel()->frame().minY() - 12);
    EXPECT_TRUE(screen->iconRow()->arrangedSubviews().empty()) << "an icon without an image is skipped";
}

}  // namespace
