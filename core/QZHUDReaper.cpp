/*
 * Keeps one reaper per view address, for the last overlay shown over that view. Only the first
 * attach for a view registers the destroy handler. Later attaches only replace the map entry,
 * which that handler reads when it runs.
 */
#include "QZHUDReaper.h"

#include <map>

#include "QZHUD.h"
#include "platform/base/Queue.h"
#include "platform/ui/View.h"

namespace {

// The reaper of each living view that showed an overlay; a view leaves when it is destroyed.
std::map<const ui::View*, std::shared_ptr<QZHUDReaper>>& reapers() {
    static auto* byView = new std::map<const ui::View*, std::shared_ptr<QZHUDReaper>>();
    return *byView;
}

}  // namespace

void QZHUDReaper::attach(const std::shared_ptr<ProgressOverlay>& hud, ui::View& view) {
    const ui::View* key = &view;
    bool firstOverlay = reapers().count(key) == 0;
    reapers()[key] = std::make_shared<QZHUDReaper>(hud);
    if (!firstOverlay) return;
    view.onDestroy([key] {
        auto found = reapers().find(key);
        if (found == reapers().end()) return;
        // The reaper is moved out and its entry erased before hiding. A new view that later lands
        // at the same address then finds no entry and registers its own handler.
        auto reaper = std::move(found->second);
        reapers().erase(found);
        reaper->reap();
    });
}

void QZHUDReaper::reap() const {
    base::Queue::main()->async([hud = hud_] {
        if (auto overlay = hud.lock()) overlay->hide(false);
    });
}
