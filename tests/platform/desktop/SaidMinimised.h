#pragma once
// The window manager's word on a window as a test sets it (a flag it keeps): SDL's show, hide,
// minimise and restore events may change it.
#include <SDL2/SDL_events.h>

#include "platform/desktop/MinimisedState.h"

class SaidMinimised : public desktop::MinimisedState {
public:
    explicit SaidMinimised(const bool& minimised) : minimised_(minimised) {}
    bool concerns(const SDL_Event& event) const override {
        if (event.type != SDL_WINDOWEVENT) return false;
        const auto id = event.window.event;
        return id == SDL_WINDOWEVENT_MINIMIZED || id == SDL_WINDOWEVENT_RESTORED || id == SDL_WINDOWEVENT_HIDDEN ||
               id == SDL_WINDOWEVENT_SHOWN;
    }
    bool isMinimised() const override { return minimised_; }

private:
    const bool& minimised_;
};
