/*
 * Picks how to tell whether a window is minimised: when SDL was built with X11 and the window is
 * on X11, an X11 reader that consults the window manager's state and falls back to SDL's flag;
 * otherwise SDL's flag alone. Callers ask concerns() for each event and re-read isMinimised() only
 * when it says yes. Both readers query the current state on each call rather than caching it.
 */
#include "platform/desktop/MinimisedState.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#endif

namespace desktop {

namespace {

// The four window events after which SDL's minimised flag may have changed; any other event leaves
// the answer as it was.
bool showsOrHides(const SDL_Event& event) {
    if (event.type != SDL_WINDOWEVENT) return false;
    switch (event.window.event) {
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_SHOWN:
        return true;
    default:
        return false;
    }
}

// SDL's word: a window it reported minimised is minimised until it reports it restored.
class SdlMinimised : public MinimisedState {
public:
    explicit SdlMinimised(SDL_Window* window) : window_(window) {}
    bool concerns(const SDL_Event& event) const override { return showsOrHides(event); }
    // Read from the window's flags at call time, so the answer is SDL's state now, not the
    // event's.
    bool isMinimised() const override { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0; }

private:
    SDL_Window* window_;
};

#if defined(SDL_VIDEO_DRIVER_X11)
// The window manager's word, read from the window's _NET_WM_STATE; SDL's where the window manager
// does not say that it keeps a hidden state (none runs, or it follows other conventions).
class X11Minimised : public MinimisedState {
public:
    X11Minimised(SDL_Window* window, Display* display, ::Window xWindow)
        : sdl_(window),
          display_(display),
          window_(xWindow),
          state_(XInternAtom(display, "_NET_WM_STATE", False)),
          hidden_(XInternAtom(display, "_NET_WM_STATE_HIDDEN", False)),
          supported_(XInternAtom(display, "_NET_SUPPORTED", False)) {
        // SDL drops window system events unless enabled. Without this, PropertyNotify never
        // reaches concerns() and changes to the hidden state would go unseen. The setting applies
        // to every SDL window in the process.
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }

    bool concerns(const SDL_Event& event) const override {
        // SDL's own show and hide events count too, because isMinimised() may fall back to SDL's
        // flag.
        if (sdl_.concerns(event)) return true;
        if (event.type != SDL_SYSWMEVENT || event.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
        const XEvent& x = event.syswm.msg->msg.x11.event;
        // Only a change to this window's _NET_WM_STATE matters; other properties and other windows
        // pass.
        return x.type == PropertyNotify && x.xproperty.window == window_ && x.xproperty.atom == state_;
    }

    bool isMinimised() const override {
        // Checked on each call, so a window manager that starts or leaves later changes which
        // source is used.
        if (!holds(DefaultRootWindow(display_), supported_, hidden_)) return sdl_.isMinimised();
        return holds(window_, state_, hidden_);
    }

private:
    // Whether the window's list of atoms named `property` holds `atom`.
    bool holds(::Window window, Atom property, Atom atom) const {
        // The length is counted in 32-bit units; atoms past that many are cut off and count as
        // absent.
        constexpr long kLongestList = 4096;
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const bool read = XGetWindowProperty(display_, window, property, 0, kLongestList, False, XA_ATOM, &type,
                                             &format, &count, &after, &data) == Success;
        bool found = false;
        // A missing property comes back with type None and no data, so found stays false. Format
        // 32 data is handed back by Xlib as an array of longs, which is the width of Atom.
        if (read && data && type == XA_ATOM && format == 32) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == atom;
        }
        // Freed whenever Xlib returned data, including when its type or format did not match.
        if (data) XFree(data);
        return found;
    }

    SdlMinimised sdl_;
    Display* display_;
    ::Window window_;
    Atom state_;
    Atom hidden_;
    Atom supported_;
};
#endif

}  // namespace

std::unique_ptr<MinimisedState> MinimisedState::of(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo refuses an info whose version is not filled in first.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        return std::make_unique<X11Minimised>(window, info.info.x11.display, info.info.x11.window);
    }
#endif
    // Reached when X11 support is not compiled in, or the window runs on another driver such as
    // Wayland.
    return std::make_unique<SdlMinimised>(window);
}

}  // namespace desktop
