#pragma once
// The phone's screen in a desktop window (SDL2): the window shows a ui::Window's view tree fitted
// to its size with the screen's shape kept (black bars on the rest), and passes what a person does
// there to SdlInput. It draws only the regions its views marked as needing display, into the
// window system's own surface that it keeps (no OpenGL), and sends the server only those: a still
// screen costs nothing, a live picture one draw of its own rectangle a refresh. It draws after a
// pass of the main run loop, at most once a display refresh, and not while hidden (minimised, or on
// another workspace). SDL runs on the main thread; its X11 connection is watched by the main run
// loop, so waiting for input costs nothing (on another video driver the window looks for input at
// the refresh rate). Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/WeakCalls.h"
#include "platform/desktop/ScreenFit.h"

struct SDL_Window;

namespace ui {
class Window;
}

namespace desktop {

class SdlInput;

class DesktopWindow : public std::enable_shared_from_this<DesktopWindow>, public base::WeakCalls<DesktopWindow> {
public:
    struct Params {
        std::string title = "Zorvik";
        // Pixels per point at the start; none: the largest quarter step up to 2 that fits the display.
        std::optional<double> scale;
        std::function<void()> onClose;
    };

    // Null, with the reason in `error`, when no window can be opened (no display, SDL fails).
    static std::shared_ptr<DesktopWindow> open(std::shared_ptr<ui::Window> window, Params params, std::string* error);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // Pixels per point now (the window may have been resized).
    double scale() const { return fit_.scale; }
    // SDL's name of the video driver ("x11", "wayland", ...).
    std::string driver() const;
    // The window's id on the X server (what xdotool and xwd take); 0 on another driver.
    uint64_t xWindowId() const;
    // Pictures put on the screen so far, and the pixels drawn for them.
    uint64_t framesShown() const { return framesShown_; }
    uint64_t pixelsDrawn() const { return pixelsDrawn_; }

    DesktopWindow(std::shared_ptr<ui::Window> window, SDL_Window* sdlWindow, std::function<void()> onClose);

private:
    void start();
    void afterPass();
    void pumpEvents();
    void handleWindowEvent(uint8_t event);
    bool hasSomethingToShow() const;
    void drawWhenDue();
    // The pass that the draw timer makes draws: the timer only has to go.
    void drawTimerDone() { drawTimer_.reset(); }
    void draw();

    std::shared_ptr<ui::Window> window_;
    SDL_Window* sdlWindow_;
    ScreenFit fit_;
    double refreshInterval_;
    std::unique_ptr<SdlInput> input_;
    std::shared_ptr<base::FdWatch> connectionWatch_;
    std::shared_ptr<base::Timer> pollTimer_;
    std::shared_ptr<base::PassObserver> passObserver_;
    std::shared_ptr<base::Timer> drawTimer_;
    // Where the screen is drawn when the window's surface is not of 32-bit XRGB pixels.
    std::vector<uint8_t> kept_;
    double lastDraw_ = -1;
    bool mustShowAll_ = true;
    bool hidden_ = false;
    uint64_t framesShown_ = 0;
    uint64_t pixelsDrawn_ = 0;
};

}  // namespace desktop
