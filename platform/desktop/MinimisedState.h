#pragma once
// Whether a window is minimised, as its window manager holds it. A window on another workspace is
// unmapped as a minimised one is, and SDL reports both as hidden and minimised alike; only the
// minimised one carries the window manager's hidden state (_NET_WM_STATE_HIDDEN of the desktop
// conventions). On X11 under a window manager that keeps that state, the state is read from the
// window, and its changes come as property changes of the window (SDL passes them on as window
// system events, which this enables). Elsewhere SDL's own minimise and restore are taken as they
// come. Main thread.
#include <SDL2/SDL_events.h>

#include <memory>

struct SDL_Window;

namespace desktop {

class MinimisedState {
public:
    // The state of the SDL window's window system.
    static std::unique_ptr<MinimisedState> of(SDL_Window* window);

    virtual ~MinimisedState() = default;
    // Whether the event may have changed the answer.
    virtual bool concerns(const SDL_Event& event) const = 0;
    virtual bool isMinimised() const = 0;
};

}  // namespace desktop
