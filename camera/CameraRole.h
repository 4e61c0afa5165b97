#pragma once
// How the `zorvik camera` command turns the running application into a camera: the person of the
// run allows the camera and the microphone when the system asks, and the home screen at the top
// of the window's navigation stack takes its camera road (the primer, the permissions, then the
// "goToTranslation" segue to the camera screen), with the built-in synthetic camera and
// microphone, or with a video file filmed by both cameras. From then on it echoes the diagnostics
// journal's new lines to the console, so the person running it sees what the camera does.
#include <memory>
#include <optional>
#include <string>

namespace ui {
class Window;
}

struct CameraRoleOptions {
    // A video file the cameras film instead of the synthetic picture.
    std::optional<std::string> videoFile;
};

// False, with the reason in `error`, when the video file cannot be decoded or the window shows no
// home screen with the segue. The camera screen itself opens a moment later.
bool openCameraScreen(const std::shared_ptr<ui::Window>& window, const CameraRoleOptions& options,
                      std::string* error = nullptr);
