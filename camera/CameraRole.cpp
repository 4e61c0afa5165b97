#include "camera/CameraRole.h"

#include <fstream>

#include "core/QZDiagnostics.h"
#include "core/RoleScreens.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/media/AudioSession.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/FileVideoSource.h"
#include "platform/system/CameraPermission.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"

namespace {

constexpr double kJournalEchoInterval = 0.5;

// Prints the journal's lines written since `offset` as debug lines, and moves it past them.
void printNewJournalLines(std::streamoff& offset) {
    std::ifstream file(QZDiagnostics::journalPath());
    if (!file) return;
    file.seekg(0, std::ios::end);
    // The journal starts over when it grows too big.
    if (file.tellg() < offset) offset = 0;
    file.seekg(offset);
    for (std::string line; std::getline(file, line) && !file.eof();) {
        base::DebugLog::log("journal: " + line);
        offset = file.tellg();
    }
}

// Echoes the journal for as long as the application runs.
void echoJournal() {
    auto offset = std::make_shared<std::streamoff>(0);
    base::Timer::scheduled(kJournalEchoInterval, true, [offset](base::Timer&) { printNewJournalLines(*offset); });
}

bool filmFile(const std::string& path, std::string* error) {
    auto source = media::FileVideoSource::open(path);
    if (!source) {
        if (error) *error = "cannot decode the video in " + path;
        return false;
    }
    for (const auto& camera : media::CaptureDevice::builtInWideAngleCameras()) camera->setVideoSource(source);
    return true;
}

// The person of a command-line run has answered the system's camera and microphone prompts with
// yes; the answers come on the permission's own threads, then the home screen takes its road.
void allowCameraAndMicrophoneThen(std::function<void()> next) {
    sys::CameraPermission::shared().requestAccess([next = std::move(next)](bool) mutable {
        media::AudioSession::shared().requestRecordPermission([next = std::move(next)](bool) mutable {
            base::RunLoop::main().post(std::move(next));
        });
    });
}

}  // namespace

bool openCameraScreen(const std::shared_ptr<ui::Window>& window, const CameraRoleOptions& options, std::string* error) {
    if (options.videoFile && !filmFile(*options.videoFile, error)) return false;
    auto navigation = window ? std::dynamic_pointer_cast<ui::NavigationController>(window->rootViewController()) : nullptr;
    auto top = navigation ? navigation->topViewController() : nullptr;
    auto home = std::dynamic_pointer_cast<HomeRoads>(top);
    auto storyboard = home ? top->storyboard() : nullptr;
    if (!storyboard || !storyboard->segue(top->storyboardIdentifier(), HomeRoads::kCameraSegue)) {
        if (error) *error = "the window's first screen has no way to the camera screen";
        return false;
    }
    // Held by hand: the road to the camera screen belongs to no object of this function's.
    allowCameraAndMicrophoneThen([weak = std::weak_ptr<HomeRoads>(home)] {
        if (auto shown = weak.lock()) shown->goToStream();
    });
    // The journal has its file; the console echoes it for whoever follows the camera verbosely.
    if (base::DebugLog::isVerbose()) echoJournal();
    return true;
}
