/*
 * Picks where a new window opens so it does not cover other windows that carry the same window
 * class. On the X11 driver, forNewWindow opens its own Xlib connection and lists the top-level
 * windows: the window manager's client list, or else the root's children. It keeps those whose
 * class hint equals kWindowClass and measures each together with the frame the window manager put
 * around it. firstFree then tries a centred place, then places beside each found window, and
 * finally falls back to a cascade step. markAsZorvik sets the class hint that later processes
 * search for, so a window is found only once it has been marked. Under other drivers no place is
 * given.
 */
#include "platform/desktop/WindowPlace.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <cstring>
#include <string>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#endif

namespace desktop {

namespace {

// Between two windows side by side; and the step down and right when no place is free.
constexpr int kGap = 8;
constexpr int kCascadeStep = 40;

// Edges are half-open: areas that only touch along an edge (a.x + a.width == b.x) do not overlap,
// so a window placed flush against another still counts as free.
bool overlap(const WindowPlace::Area& a, const WindowPlace::Area& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Edges are inclusive: an area the exact size of usable, at its origin, lies wholly on it.
bool whollyOn(const WindowPlace::Area& area, const WindowPlace::Area& usable) {
    return area.x >= usable.x && area.y >= usable.y && area.x + area.width <= usable.x + usable.width &&
           area.y + area.height <= usable.y + usable.height;
}

#if defined(SDL_VIDEO_DRIVER_X11)
// A window that goes while it is measured is no error of ours.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// One found window. frame is its outer area on the root, including the manager's frame and the X
// border. decoration is the thickness on each side between that outer area and the client window.
struct PhoneWindow {
    WindowPlace::Area frame;
    WindowPlace::Frame decoration;
};

// The windows the window manager lists, else the root's children.
std::vector<::Window> topLevelWindows(Display* display) {
    const ::Window root = DefaultRootWindow(display);
    std::vector<::Window> windows;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    // Reads up to 4096 items of the client list. The list is used only when the property has
    // window type and 32-bit format; otherwise windows stays empty and the tree query below is
    // used. Xlib returns format-32 items as longs, which is the size of ::Window.
    if (XGetWindowProperty(display, root, clientList, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data && type == XA_WINDOW && format == 32) {
        const auto* listed = reinterpret_cast<const ::Window*>(data);
        windows.assign(listed, listed + count);
    }
    // The property data is freed whether or not it was accepted.
    if (data) XFree(data);
    if (!windows.empty()) return windows;
    ::Window rootOfTree = None;
    ::Window parent = None;
    ::Window* children = nullptr;
    unsigned int childCount = 0;
    // Fallback: the root's direct children, copied out before Xlib's array is freed.
    if (XQueryTree(display, root, &rootOfTree, &parent, &children, &childCount) && children) {
        windows.assign(children, children + childCount);
    }
    if (children) XFree(children);
    return windows;
}

bool isPhoneWindow(Display* display, ::Window window) {
    XClassHint hint{};
    // Windows without a class hint fail here. Both returned strings are freed separately once the
    // class has been compared.
    if (!XGetClassHint(display, window, &hint)) return false;
    const bool phone = hint.res_class && std::strcmp(hint.res_class, WindowPlace::kWindowClass) == 0;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return phone;
}

// The window's area on the root with the frame the window manager put around it (its ancestor
// that is a child of the root), and that frame's thickness.
std::optional<PhoneWindow> measured(Display* display, ::Window window) {
    const ::Window root = DefaultRootWindow(display);
    XWindowAttributes client{};
    int clientX = 0;
    int clientY = 0;
    ::Window child = None;
    // The client's position on the root comes from translating its origin, because the attributes'
    // x and y are relative to its parent.
    if (!XGetWindowAttributes(display, window, &client) ||
        !XTranslateCoordinates(display, window, root, 0, 0, &clientX, &clientY, &child)) {
        return std::nullopt;
    }
    ::Window top = window;
    // Walks up parents until reaching the one just below the root, which is the manager's frame,
    // or the window itself when it was not reparented. The children array is freed at every step
    // because only parent is used.
    for (;;) {
        ::Window rootOfTree = None;
        ::Window parent = None;
        ::Window* children = nullptr;
        unsigned int childCount = 0;
        if (!XQueryTree(display, top, &rootOfTree, &parent, &children, &childCount)) return std::nullopt;
        if (children) XFree(children);
        if (parent == root || parent == None) break;
        top = parent;
    }
    XWindowAttributes frame{};
    if (!XGetWindowAttributes(display, top, &frame)) return std::nullopt;
    // X sizes exclude the border, which lies on both sides, so twice its width is added.
    const int border = 2 * frame.border_width;
    PhoneWindow phone;
    phone.frame = {frame.x, frame.y, frame.width + border, frame.height + border};
    // Each side's thickness is the gap between the frame's edge and the client's edge. Example: a
    // frame at 100,50 of 820x640 with border 0 and a client at 105,80 of 810x605 give left 5, top
    // 30, right 100+820-105-810 = 5 and bottom 50+640-80-605 = 5.
    phone.decoration = {clientX - frame.x, clientY - frame.y, frame.x + frame.width + border - clientX - client.width,
                        frame.y + frame.height + border - clientY - client.height};
    return phone;
}

std::vector<PhoneWindow> phoneWindows() {
    std::vector<PhoneWindow> phones;
    // The connection is separate, opened and closed here. Without a display, no windows are
    // reported.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return phones;
    // A listed window may be destroyed before it is queried, so errors are ignored while querying;
    // isPhoneWindow and measured then fail for that window. XSync makes outstanding requests
    // report their errors to ignoreXError before the previous handler comes back.
    auto* previous = XSetErrorHandler(ignoreXError);
    for (const ::Window window : topLevelWindows(display)) {
        if (!isPhoneWindow(display, window)) continue;
        if (auto phone = measured(display, window)) phones.push_back(*phone);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return phones;
}
#endif

}  // namespace

WindowPlace::Corner WindowPlace::firstFree(int width, int height, const Frame& frame, const Area& usable,
                                           const std::vector<Area>& others) {
    // Outer sizes include the assumed frame so that candidates compare with the others' frame
    // areas.
    const int outerWidth = width + frame.left + frame.right;
    const int outerHeight = height + frame.top + frame.bottom;
    const auto at = [&](int x, int y) { return Area{x, y, outerWidth, outerHeight}; };
    // Beside another window, its top kept on the usable area.
    const auto besideAt = [&](int x, const Area& other) {
        // lowest is the largest y at which the new window still ends on the usable area. The top
        // follows the other window but is clamped into [usable.y, lowest]. When the window is
        // taller than usable, lowest < usable.y and max picks usable.y.
        const int lowest = usable.y + usable.height - outerHeight;
        return at(x, std::max(usable.y, std::min(other.y, lowest)));
    };
    // The centred place is tried first. Example: usable 0,0 1920x1040 with outer size 420x880
    // gives (1920-420)/2 = 750 and (1040-880)/2 = 80.
    std::vector<Area> candidates{at(usable.x + (usable.width - outerWidth) / 2, usable.y + (usable.height - outerHeight) / 2)};
    for (const auto& other : others) {
        // For each other window in list order, the place to its right is tried before the one to
        // its left, each kGap pixels away.
        candidates.push_back(besideAt(other.x + other.width + kGap, other));
        candidates.push_back(besideAt(other.x - kGap - outerWidth, other));
    }
    for (const auto& candidate : candidates) {
        // The first candidate that touches no other window and lies wholly on usable wins.
        const bool free = std::none_of(others.begin(), others.end(), [&](const Area& other) { return overlap(candidate, other); });
        if (free && whollyOn(candidate, usable)) return {candidate.x, candidate.y};
    }
    // With no other windows, the centred place is returned even when it does not fit on usable.
    if (others.empty()) return {candidates.front().x, candidates.front().y};
    // Otherwise the place cascades from the first listed window's corner, without checking it
    // against usable or the others.
    return {others.front().x + kCascadeStep, others.front().y + kCascadeStep};
}

std::optional<WindowPlace::Corner> WindowPlace::forNewWindow(int width, int height, Area usable) {
#if defined(SDL_VIDEO_DRIVER_X11)
    const char* driver = SDL_GetCurrentVideoDriver();
    // SDL may be built with X11 support but run another driver, so the driver in use is checked by
    // name.
    if (!driver || std::strcmp(driver, "x11") != 0) return std::nullopt;
    const auto phones = phoneWindows();
    if (phones.empty()) return std::nullopt;
    std::vector<Area> others;
    for (const auto& phone : phones) others.push_back(phone.frame);
    // The new window's frame is taken to be the first found window's decoration.
    return firstFree(width, height, phones.front().decoration, usable, others);
#else
    (void)width;
    (void)height;
    (void)usable;
    return std::nullopt;
#endif
}

void WindowPlace::markAsZorvik(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // Only windows that SDL reports as X11 windows get the hint.
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    // Xlib takes the names as writable text it does not change.
    std::string name = "zorvik";
    std::string windowClass = kWindowClass;
    // res_name comes first and res_class second; isPhoneWindow compares only the class.
    XClassHint hint{name.data(), windowClass.data()};
    XSetClassHint(info.info.x11.display, info.info.x11.window, &hint);
#else
    (void)window;
#endif
}

}  // namespace desktop
