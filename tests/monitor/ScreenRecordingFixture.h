#pragma once
// Helpers for tests of the process's screen recorder: recording paced at the display's refresh
// (each refresh's frame is appended before the next), stopping and waiting for the photo library's
// answer, and the phone's photo library reset to "adding allowed".
#include <optional>

#include "monitor/RVScreenRecorder.h"
#include "platform/base/RunLoop.h"
#include "platform/system/PhotoLibrary.h"
#include "platform/ui/DisplayLink.h"

namespace screen_recording {

inline constexpr double kRealWait = 30;

inline void allowAddingPhotos(bool allowed = true) {
    sys::PhotoLibrary::shared().setAuthorizationStatus(
        sys::PhotoAccessLevel::addOnly,
        allowed ? sys::PhotoAuthorizationStatus::authorized : sys::PhotoAuthorizationStatus::denied);
}

// Every frame taken so far is through and has let its stages go, and the encoder has room for the
// next: on a slow machine a paced recording loses no refresh.
inline bool framesSettled() {
    const auto recorder = RVScreenRecorder::sharedInstance();
    return recorder->busyStages() == 0 && (!recorder->isRecording() || recorder->writerReady());
}

// Refresh after refresh for `seconds` of the manual clock, each frame through before the next.
inline void recordPaced(double seconds) {
    auto& loop = base::RunLoop::main();
    const int refreshes = static_cast<int>(seconds / ui::DisplayLink::kRefreshInterval + 0.5);
    for (int refresh = 0; refresh < refreshes; ++refresh) {
        loop.advance(ui::DisplayLink::kRefreshInterval);
        loop.runUntil(framesSettled, kRealWait);
    }
}

// The stop's completion: nullopt when it never ran, else whether the movie was saved. Fails the
// test when it ran more than once.
inline std::optional<bool> stopAndWait() {
    std::optional<bool> saved;
    int calls = 0;
    RVScreenRecorder::sharedInstance()->stopRecordingWithCompletion([&](bool result) {
        saved = result;
        ++calls;
    });
    auto& loop = base::RunLoop::main();
    loop.runUntil([&] { return calls > 0; }, kRealWait);
    loop.runUntilIdle();
    EXPECT_LE(calls, 1);
    return saved;
}

// Leaves no recording running into the next test.
inline void stopAnyRecording() {
    if (RVScreenRecorder::sharedInstance()->isRecording()) stopAndWait();
    base::RunLoop::main().runUntil([] { return !RVScreenRecorder::sharedInstance()->isFinishing(); }, kRealWait);
}

}  // namespace screen_recording
