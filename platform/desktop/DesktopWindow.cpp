/*
 * Shows a ui::Window in an SDL window on the desktop and keeps it drawn and fed with input from
 * the main run loop. open() sets SDL hints, picks a scale, places and creates the window, and only
 * then builds the object and calls start(). The constructor derives the pixel fit, refresh
 * interval, input handler and clipboard writer. start() wakes the loop when input arrives, through
 * the X display connection or a repeating timer, and registers afterPass with the loop's passes,
 * which pumps events and draws at most once per refresh interval. fit_, mustShowAll_, hidden_,
 * lastDraw_ and drawTimer_ carry state between these steps.
 */
#include "platform/desktop/DesktopWindow.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <cmath>

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/desktop/MinimisedState.h"
#include "platform/desktop/SdlInput.h"
#include "platform/desktop/WindowPlace.h"
#include "platform/system/Clipboard.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"

namespace desktop {

namespace {

constexpr double kLargestFittingScale = 2;
constexpr double kSmallestScale = 0.25;
constexpr double kScaleStep = 0.25;

// Bounds of display 0 without panels and docks; nullopt when SDL cannot tell.
std::optional<SDL_Rect> usableBounds() {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return std::nullopt;
    return usable;
}

// Largest multiple of kScaleStep that fits the usable area, clamped to [0.25, 2]: a 400x250 screen
// on 1600x1000 fits 4 and is clamped to 2; a 400x2400 screen on 800x600 gives 0.25. Without usable
// bounds or with an empty size the scale is 1.
double fittingScale(ui::Size size) {
    const auto usable = usableBounds();
    if (!usable || size.width <= 0 || size.height <= 0) return 1;
    const double fit = std::min(usable->w / size.width, usable->h / size.height);
    return std::clamp(std::floor(fit / kScaleStep) * kScaleStep, kSmallestScale, kLargestFittingScale);
}

std::optional<SDL_SysWMinfo> systemInfo(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo requires the caller's SDL version to be filled in first.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return std::nullopt;
    return info;
}

// The connection to the X server, whose readiness says that input is waiting; -1 on another driver.
int displayConnection(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    const auto info = systemInfo(window);
    if (info && info->subsystem == SDL_SYSWM_X11) return ConnectionNumber(info->info.x11.display);
#endif
    return -1;
}

// Pixels the renderer draws on directly: 32 bits, blue first in memory, the top byte unused.
bool isXrgb(const SDL_Surface& surface) {
    return surface.format->format == SDL_PIXELFORMAT_RGB888 || surface.format->format == SDL_PIXELFORMAT_ARGB8888;
}

// Uses the drawable size in pixels, which may differ from the window size in points on
// high-density displays.
ScreenFit fitOf(const ui::Window& window, SDL_Window* sdlWindow) {
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(sdlWindow, &width, &height);
    return ScreenFit::of(window.bounds().size, width, height);
}

}  // namespace

std::shared_ptr<DesktopWindow> DesktopWindow::open(std::shared_ptr<ui::Window> window, Params params,
                                                   std::string* error) {
    auto fail = [error](const std::string& reason) -> std::shared_ptr<DesktopWindow> {
        if (error) *error = reason;
        return nullptr;
    };
    if (!window) return fail("no screen to show");
    // The process reads its stop signals itself; the mouse is a mouse and a finger a finger.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The click that focuses a window is a click in it, as a person means it.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The window system's plain surface: no OpenGL context, so no software GL in the process.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Every successful init here is matched by exactly one SDL_QuitSubSystem, either on the create
    // failure below or in the destructor.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail(SDL_GetError());
    const auto size = window->bounds().size;
    // An explicit positive scale wins: 1.5 turns a 390x844 screen into a 585x1266 window.
    const double scale = params.scale && *params.scale > 0 ? *params.scale : fittingScale(size);
    const int width = static_cast<int>(std::lround(size.width * scale));
    const int height = static_cast<int>(std::lround(size.height * scale));
    // Beside the other phones' windows; shown once it carries the class they find it by.
    const auto usable = usableBounds();
    const auto place = usable ? WindowPlace::forNewWindow(width, height, {usable->x, usable->y, usable->w, usable->h})
                              : std::nullopt;
    // Centred when no usable bounds or no place is found.
    const int x = place ? place->x : static_cast<int>(SDL_WINDOWPOS_CENTERED);
    const int y = place ? place->y : static_cast<int>(SDL_WINDOWPOS_CENTERED);
    SDL_Window* sdlWindow =
        SDL_CreateWindow(params.title.c_str(), x, y, width, height, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!sdlWindow) {
        const std::string reason = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return fail(reason);
    }
    WindowPlace::markAsZorvik(sdlWindow);
    SDL_ShowWindow(sdlWindow);
    // The window cannot shrink below the smallest scale, and never below 1 pixel: 390x844 gives
    // 97x211.
    SDL_SetWindowMinimumSize(sdlWindow, std::max(1, static_cast<int>(size.width * kSmallestScale)),
                             std::max(1, static_cast<int>(size.height * kSmallestScale)));
    auto desktopWindow = std::make_shared<DesktopWindow>(std::move(window), sdlWindow, std::move(params.onClose));
    // start() runs only after make_shared, because the weak calls it registers lock this object
    // through its shared owner, which does not exist yet inside the constructor.
    desktopWindow->start();
    return desktopWindow;
}

DesktopWindow::DesktopWindow(std::shared_ptr<ui::Window> window, SDL_Window* sdlWindow, std::function<void()> onClose)
    : window_(std::move(window)), sdlWindow_(sdlWindow), fit_(fitOf(*window_, sdlWindow)) {
    SDL_DisplayMode mode;
    const bool knowsRate = SDL_GetWindowDisplayMode(sdlWindow_, &mode) == 0 && mode.refresh_rate > 0;
    // A 60 Hz display gives about 0.0167 s between draws; an unknown rate falls back to the
    // display link's interval.
    refreshInterval_ = knowsRate ? 1.0 / mode.refresh_rate : ui::DisplayLink::kRefreshInterval;
    input_ = std::make_unique<SdlInput>(window_, fit_, MinimisedState::of(sdlWindow_), std::move(onClose));
    // The window holds the clipboard while it is open: SDL answers whoever pastes.
    sys::Clipboard::shared().setWriter([](const std::string& text) { return SDL_SetClipboardText(text.c_str()) == 0; });
}

// Stops the loop's hooks and timers first, drops input, and withdraws the clipboard writer that
// calls SDL; the window is destroyed before the video subsystem it needs is released.
DesktopWindow::~DesktopWindow() {
    if (connectionWatch_) connectionWatch_->cancel();
    if (passObserver_) passObserver_->cancel();
    base::Timer::cancel(pollTimer_);
    base::Timer::cancel(drawTimer_);
    input_.reset();
    sys::Clipboard::shared().setWriter(nullptr);
    SDL_DestroyWindow(sdlWindow_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::string DesktopWindow::driver() const {
    const char* name = SDL_GetCurrentVideoDriver();
    return name ? name : "";
}

uint64_t DesktopWindow::xWindowId() const {
#if defined(SDL_VIDEO_DRIVER_X11)
    const auto info = systemInfo(sdlWindow_);
    if (info && info->subsystem == SDL_SYSWM_X11) return info->info.x11.window;
#endif
    return 0;
}

void DesktopWindow::start() {
    auto& loop = base::RunLoop::main();
    // Input wakes the loop through the display connection; the pass it starts pumps the events.
    if (const int fd = displayConnection(sdlWindow_); fd >= 0) {
        // The callback is empty: the watch exists only to wake the loop, and the pass that follows
        // runs afterPass.
        connectionWatch_ = loop.watch(fd, base::FdWatch::Readable, [](int) {});
    } else {
        // Without a display connection, a repeating timer at the refresh interval makes the passes
        // instead.
        pollTimer_ = scheduleTimer(refreshInterval_, true, [](DesktopWindow&) {});
    }
    passObserver_ = loop.observePasses(weakly(&DesktopWindow::afterPass));
    // The first picture does not wait for a pass.
    afterPass();
}

void DesktopWindow::afterPass() {
    // Events go first so what is drawn reflects them.
    pumpEvents();
    if (hasSomethingToShow()) drawWhenDue();
}

void DesktopWindow::pumpEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // Window state is updated before input_ sees the same event, so it works with the new fit.
        if (event.type == SDL_WINDOWEVENT) handleWindowEvent(event.window.event);
        input_->handle(event);
    }
}

void DesktopWindow::handleWindowEvent(uint8_t event) {
    switch (event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        // A new size gives a new fit, which input needs to map coordinates, and the bars around
        // the screen must be repainted, so everything is shown again.
        fit_ = fitOf(*window_, sdlWindow_);
        input_->setFit(fit_);
        mustShowAll_ = true;
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        mustShowAll_ = true;
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
        // While hidden or minimised nothing is drawn; restoring repaints everything.
        hidden_ = true;
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
        hidden_ = false;
        mustShowAll_ = true;
        break;
    default:
        break;
    }
}

bool DesktopWindow::hasSomethingToShow() const {
    if (hidden_) return false;
    // Layout runs first because it can mark more of the window as needing display.
    window_->layoutIfNeeded();
    return mustShowAll_ || window_->needsDisplay();
}

void DesktopWindow::drawWhenDue() {
    const double now = base::Clock::now();
    // A negative lastDraw_ means nothing was drawn yet, so it is due now. With a 1/60 s interval,
    // a draw at 10.000 and now at 10.010, due is about 10.0167 and a timer fires after about
    // 0.0067 s; while drawTimer_ is set, no second timer is scheduled.
    const double due = lastDraw_ < 0 ? now : lastDraw_ + refreshInterval_;
    if (now < due) {
        // The pass that this timer makes draws.
        if (!drawTimer_) drawTimer_ = scheduleTimer(due - now, false, &DesktopWindow::drawTimerDone);
        return;
    }
    lastDraw_ = now;
    draw();
    // Showing talks to the display, which may have read input on the way: it is handled now,
    // and what it changes is drawn at the next refresh.
    pumpEvents();
    // Input read while showing may have changed the window; that is drawn a full interval later,
    // not at once.
    if (hasSomethingToShow() && !drawTimer_) {
        drawTimer_ = scheduleTimer(refreshInterval_, false, &DesktopWindow::drawTimerDone);
    }
}

void DesktopWindow::draw() {
    SDL_Surface* surface = SDL_GetWindowSurface(sdlWindow_);
    if (!surface) return;
    // The surface can change size before the size event arrives, so the fit is rebuilt from the
    // surface itself.
    if (surface->w != fit_.width || surface->h != fit_.height) {
        fit_ = ScreenFit::of(window_->bounds().size, surface->w, surface->h);
        input_->setFit(fit_);
        mustShowAll_ = true;
    }
    auto region = window_->takeNeedsDisplay();
    const bool direct = isXrgb(*surface);
    // Directly, rows are the surface's pitch apart; otherwise rows are packed 4 bytes per pixel in
    // kept_, so an 800-pixel-wide surface gives 3200 bytes.
    const int stride = direct ? surface->pitch : surface->w * 4;
    if (!direct) kept_.resize(static_cast<size_t>(stride) * surface->h);
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    auto* pixels = direct ? static_cast<uint8_t*>(surface->pixels) : kept_.data();
    if (mustShowAll_) {
        // The bars around the screen, and the whole screen.
        std::fill_n(pixels, static_cast<size_t>(stride) * surface->h, 0);
        // The whole window, moved so that its top-left corner is 0,0.
        region = {window_->bounds().offsetBy(-window_->bounds().minX(), -window_->bounds().minY())};
    }
    const auto painted = ui::Renderer::renderRegion(*window_, pixels, surface->w, surface->h, stride,
                                                    {fit_.scale, fit_.origin}, region);
    std::vector<SDL_Rect> uploads;
    for (const auto& rect : painted) {
        pixelsDrawn_ += static_cast<uint64_t>(rect.width) * rect.height;
        // Rects are collected only for partial updates; a full repaint uploads the whole surface
        // below.
        if (!mustShowAll_) uploads.push_back({rect.x, rect.y, rect.width, rect.height});
    }
    if (mustShowAll_) uploads = {{0, 0, surface->w, surface->h}};
    mustShowAll_ = false;
    if (!direct) {
        const int bytes = surface->format->BytesPerPixel;
        for (const auto& rect : uploads) {
            // Each painted rect is converted from kept_ into the surface's own format at the same
            // place: offsets are y*stride + x*4 in kept_ and y*pitch + x*BytesPerPixel in the
            // surface.
            SDL_ConvertPixels(rect.w, rect.h, SDL_PIXELFORMAT_RGB888, &kept_[size_t(rect.y) * stride + rect.x * 4],
                              stride, surface->format->format,
                              static_cast<uint8_t*>(surface->pixels) + size_t(rect.y) * surface->pitch + rect.x * bytes,
                              surface->pitch);
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    // When nothing was painted, nothing is sent to the display and no frame is counted.
    if (uploads.empty()) return;
    SDL_UpdateWindowSurfaceRects(sdlWindow_, uploads.data(), static_cast<int>(uploads.size()));
    ++framesShown_;
}

}  // namespace desktop
