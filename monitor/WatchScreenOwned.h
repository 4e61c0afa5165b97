#pragma once
// A concern of the monitor's screen that the screen inherits, so it lives exactly as long as the
// screen. Its timers, delayed steps and callbacks hold it through an aliasing pointer that shares
// the screen's ownership: held weakly, they do nothing once the screen is gone, and a step that
// runs keeps the whole screen alive, not only its own part.
#include <memory>

#include "platform/ui/ViewController.h"

template <class Concern>
class WatchScreenOwned {
protected:
    explicit WatchScreenOwned(const ui::ViewController& screen) : screen_(screen) {}
    ~WatchScreenOwned() = default;
    WatchScreenOwned(const WatchScreenOwned&) = delete;
    WatchScreenOwned& operator=(const WatchScreenOwned&) = delete;

    // Empty while the screen is being built or destroyed.
    std::weak_ptr<Concern> weakConcern() {
        auto screen = screen_.weak_from_this().lock();
        if (!screen) return {};
        return std::shared_ptr<Concern>(std::move(screen), static_cast<Concern*>(this));
    }

private:
    const ui::ViewController& screen_;
};
