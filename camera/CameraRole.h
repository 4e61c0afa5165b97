#pragma once
// How the `zorvik camera` command turns the running application into a camera: it opens the
// camera screen from the top of the window's navigation stack by the "goToTranslation" segue,
// as the home screen does, with the built-in synthetic camera and microphone, or with a video
// file filmed by both cameras. While the screen is shown it echoes the diagnostics journal's new
// lines to the console, so the person running it sees what the camera does.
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
// navigation stack with the segue.
bool openCameraScreen(const std::shared_ptr<ui::Window>& window, const CameraRoleOptions& options,
                      std::string* error = nullptr);
