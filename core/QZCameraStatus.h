#pragma once
// The camera status views that the camera list and the monitor screen lay over their content: the
// online/offline badge, the offline plate (a crossed-out camera in a red disc, "Camera is offline"
// and when the camera was last seen) and the plate that says the camera application went to the
// background. Each view is built whole and sized to its content; callers position it. The time
// since a camera was last seen reads in one unit in the application's language.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ui {
class View;
}

class QZCameraStatus {
public:
    // "1 minute" up to "59 minutes", then hours below a day, then days; anything under a minute
    // reads as one minute; in the form the language's "ago" takes. Nothing for a negative value (unknown).
    static std::optional<std::string> humanAgoFromSeconds(int64_t seconds);

    // A 20-point pill with a green or red dot and "Online" or "Offline".
    static std::shared_ptr<ui::View> badgeForOnline(bool online);
    // Compact (240 wide, for list rows) or full (300 wide, for the monitor screen); seconds < 0
    // means the last-seen time is unknown.
    static std::shared_ptr<ui::View> offlineViewWithAgoSeconds(int64_t seconds, bool compact);
    // A 300-wide plate with an orange minimise mark and the sound-only notice.
    static std::shared_ptr<ui::View> backgroundedView();
};
