#pragma once
// Takes a screen's overlay down when the screen's view goes away. QZHUD shows its overlays on the
// window, so a screen that is closed while its busy overlay is up would otherwise leave the
// overlay covering whatever comes next. A view keeps one reaper, pointing at the last overlay
// shown for it; the overlay itself is held weakly.
#include <memory>

namespace ui {
class View;
}
class ProgressOverlay;

class QZHUDReaper {
public:
    // Once the view is destroyed, the overlay is hidden without animation on the main queue.
    static void attach(const std::shared_ptr<ProgressOverlay>& hud, ui::View& view);

    explicit QZHUDReaper(std::weak_ptr<ProgressOverlay> hud) : hud_(std::move(hud)) {}

    std::weak_ptr<ProgressOverlay> hud() const { return hud_; }
    // Hides the overlay, when it is still there, on the main queue.
    void reap() const;

private:
    std::weak_ptr<ProgressOverlay> hud_;
};
