#pragma once
// What the command-line roles ask of the screens they pass, as the person would tap: the home
// screen's roads to the camera and to the camera list, and the list's opening of a camera. The
// screens implement these; a role finds them on the window's navigation stack.
#include <string>

class HomeRoads {
public:
    // The home screen's segues to the camera screen and to the camera list.
    static constexpr const char* kCameraSegue = "goToTranslation";
    static constexpr const char* kMonitorSegue = "openMonitoring";

    virtual ~HomeRoads() = default;
    // To the camera screen, past the camera and microphone primers and prompts.
    virtual void goToStream() = 0;
    // To the camera list.
    virtual void openMonitoring() = 0;
};

class CameraListRoads {
public:
    virtual ~CameraListRoads() = default;
    // Opens the monitor screen on the camera of this code.
    virtual void openCamera(const std::string& code) = 0;
};
