#include "platform/desktop/DesktopWindow.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/desktop/SdlInput.h"
#include "platform/system/Clipboard.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"

namespace desktop {

namespace {

constexpr double kLargestFittingScale = 2;
constexpr double kSmallestScale = 0.25;
constexpr double kScaleStep = 0.25;

double fittingScale(ui::Size size) {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || size.width <= 0 || size.height <= 0) return 1;
    const double fit = std::min(usable.w / size.width, usable.h / size.height);
    return std::clamp(std::floor(fit / kScaleStep) * kScaleStep, kSmallestScale, kLargestFittingScale);
}

std::optional<SDL_SysWMinfo> systemInfo(SDL_Window* window) {
    SDL_SysWMinfo info;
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
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail(SDL_GetError());
    const auto size = window->bounds().size;
    const double scale = params.scale && *params.scale > 0 ? *params.scale : fittingScale(size);
    const int width = static_cast<int>(std::lround(size.width * scale));
    const int height = static_cast<int>(std::lround(size.height * scale));
    SDL_Window* sdlWindow = SDL_CreateWindow(params.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                             height, SDL_WINDOW_SHOWN);
    if (!sdlWindow) {
        const std::string reason = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return fail(reason);
    }
    auto desktopWindow = std::make_shared<DesktopWindow>(std::move(window), sdlWindow, scale, std::move(params.onClose));
    desktopWindow->start();
    return desktopWindow;
}

DesktopWindow::DesktopWindow(std::shared_ptr<ui::Window> window, SDL_Window* sdlWindow, double scale,
                             std::function<void()> onClose)
    : window_(std::move(window)), sdlWindow_(sdlWindow), scale_(scale) {
    SDL_GetWindowSize(sdlWindow_, &width_, &height_);
    SDL_DisplayMode mode;
    const bool knowsRate = SDL_GetWindowDisplayMode(sdlWindow_, &mode) == 0 && mode.refresh_rate > 0;
    refreshInterval_ = knowsRate ? 1.0 / mode.refresh_rate : ui::DisplayLink::kRefreshInterval;
    input_ = std::make_unique<SdlInput>(window_, scale_, std::move(onClose));
    // The window holds the clipboard while it is open: SDL answers whoever pastes.
    sys::Clipboard::shared().setWriter([](const std::string& text) { return SDL_SetClipboardText(text.c_str()) == 0; });
    drawn_.resize(static_cast<size_t>(width_) * height_ * 4);
    shown_.resize(drawn_.size());
}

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
        connectionWatch_ = loop.watch(fd, base::FdWatch::Readable, [](int) {});
    } else {
        pollTimer_ = scheduleTimer(refreshInterval_, true, [](DesktopWindow&) {});
    }
    passObserver_ = loop.observePasses(weakly(&DesktopWindow::afterPass));
    // The first picture does not wait for a pass.
    afterPass();
}

void DesktopWindow::afterPass() {
    if (drawing_) return;
    pumpEvents();
    drawWhenDue();
}

int DesktopWindow::pumpEvents() {
    int handled = 0;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) mustShowAll_ = true;
        input_->handle(event);
        ++handled;
    }
    return handled;
}

void DesktopWindow::drawWhenDue() {
    const double now = base::Clock::now();
    const double due = lastDraw_ < 0 ? now : lastDraw_ + refreshInterval_;
    if (now < due) {
        // The pass that this timer makes draws.
        if (!drawTimer_) drawTimer_ = scheduleTimer(due - now, false, &DesktopWindow::drawTimerDone);
        return;
    }
    lastDraw_ = now;
    draw();
    // Showing talks to the display, which may have read input on the way: it is handled now,
    // and the change it makes is drawn at the next refresh.
    if (pumpEvents() > 0 && !drawTimer_) {
        drawTimer_ = scheduleTimer(refreshInterval_, false, &DesktopWindow::drawTimerDone);
    }
}

void DesktopWindow::draw() {
    drawing_ = true;
    window_->layoutIfNeeded();
    const int stride = width_ * 4;
    ui::Renderer::renderInto(*window_, drawn_.data(), width_, height_, stride);
    int first = 0;
    int last = height_ - 1;
    if (!mustShowAll_) {
        auto rowDiffers = [&](int row) {
            const size_t offset = static_cast<size_t>(row) * stride;
            return std::memcmp(&drawn_[offset], &shown_[offset], stride) != 0;
        };
        while (first < height_ && !rowDiffers(first)) ++first;
        while (last > first && !rowDiffers(last)) --last;
    }
    // A picture like the one shown goes nowhere.
    if (first < height_) {
        std::swap(drawn_, shown_);
        show(first, last);
        mustShowAll_ = false;
    }
    drawing_ = false;
}

void DesktopWindow::show(int first, int last) {
    SDL_Surface* surface = SDL_GetWindowSurface(sdlWindow_);
    if (!surface) return;
    const int rows = std::min(last + 1, std::min(height_, surface->h)) - first;
    const int width = std::min(width_, surface->w);
    if (rows <= 0 || width <= 0) return;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    const int stride = width_ * 4;
    const uint8_t* source = &shown_[static_cast<size_t>(first) * stride];
    auto* target = static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(first) * surface->pitch;
    // The renderer's pixels are premultiplied BGRA, opaque on black: ARGB8888 in memory.
    SDL_ConvertPixels(width, rows, SDL_PIXELFORMAT_ARGB8888, source, stride, surface->format->format, target,
                      surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    const SDL_Rect changed{0, first, width, rows};
    SDL_UpdateWindowSurfaceRects(sdlWindow_, &changed, 1);
    ++framesShown_;
}

}  // namespace desktop
