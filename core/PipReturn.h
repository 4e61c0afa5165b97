#pragma once
// The way back from the monitor's picture in picture: when it stops because the person asked to
// return to the camera ("restore" with the camera's 8-character code), the camera is stored for
// the first screen, the screens go back to it and "RecordingPush" is posted, so the monitor opens
// again for that code. A stop without "restore" changes nothing. Start-up registers it for the
// life of the process; notices arrive on the main queue.
#include <nlohmann/json_fwd.hpp>

namespace PipReturn {

inline constexpr const char* kRestoreEventPrefix = "mon_pip_restore_s";

// Observes "QZPipDidStopNotification" on the default centre.
void observe(const void* observer);
void pipDidStop(const nlohmann::json& userInfo);

}  // namespace PipReturn
