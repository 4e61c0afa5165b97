#include "camera/CameraRole.h"

#include <fstream>

#include "camera/StreamVC.h"
#include "core/QZDiagnostics.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/FileVideoSource.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace {

constexpr double kJournalEchoInterval = 0.5;

// Prints the journal's lines written since `offset`, and moves it past them.
void printNewJournalLines(std::streamoff& offset) {
    std::ifstream file(QZDiagnostics::journalPath());
    if (!file) return;
    file.seekg(0, std::ios::end);
    // The journal starts over when it grows too big.
    if (file.tellg() < offset) offset = 0;
    file.seekg(offset);
    for (std::string line; std::getline(file, line) && !file.eof();) {
        base::Log::log("journal: " + line);
        offset = file.tellg();
    }
}

// Echoes the journal while the screen exists.
void echoJournalWhileShown(const std::shared_ptr<StreamVC>& screen) {
    auto offset = std::make_shared<std::streamoff>(0);
    base::Timer::scheduled(kJournalEchoInterval, true,
                           [offset, weak = std::weak_ptr<StreamVC>(screen)](base::Timer& timer) {
                               if (weak.expired()) return timer.invalidate();
                               printNewJournalLines(*offset);
                           });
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

}  // namespace

bool openCameraScreen(const std::shared_ptr<ui::Window>& window, const CameraRoleOptions& options, std::string* error) {
    if (options.videoFile && !filmFile(*options.videoFile, error)) return false;
    auto navigation = window ? std::dynamic_pointer_cast<ui::NavigationController>(window->rootViewController()) : nullptr;
    auto source = navigation ? navigation->topViewController() : nullptr;
    if (!source || !source->performSegue(StreamVC::kSegueIdentifier)) {
        if (error) *error = "the window's first screen has no way to the camera screen";
        return false;
    }
    if (auto screen = std::dynamic_pointer_cast<StreamVC>(navigation->topViewController())) echoJournalWhileShown(screen);
    return true;
}
