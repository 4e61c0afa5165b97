#pragma once
// The phone's screen in a desktop window (SDL2): the window shows a ui::Window's view tree at its
// size in points times a scale, drawn by the ui Renderer, and passes what a person does there to
// SdlInput. It draws after a pass of the main run loop that did something, at most at the
// display's refresh rate, and puts a picture on the screen only where it differs from the one
// shown: a screen that does not change costs no drawing, one that moves (a live picture, a
// progress line) redraws at the display's rate. SDL runs on the main thread; its X11 connection
// is watched by the main run loop, so waiting for input costs nothing (on another video driver
// the window looks for input at the refresh rate). Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/WeakCalls.h"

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
        // Pixels per point; none: the largest quarter step up to 2 that fits the display.
        std::optional<double> scale;
        std::function<void()> onClose;
    };

    // Null, with the reason in `error`, when no window can be opened (no display, SDL fails).
    static std::shared_ptr<DesktopWindow> open(std::shared_ptr<ui::Window> window, Params params, std::string* error);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    double scale() const { return scale_; }
    // SDL's name of the video driver ("x11", "wayland", ...).
    std::string driver() const;
    // The window's id on the X server (what xdotool and xwd take); 0 on another driver.
    uint64_t xWindowId() const;
    // Pictures put on the screen so far.
    uint64_t framesShown() const { return framesShown_; }

    DesktopWindow(std::shared_ptr<ui::Window> window, SDL_Window* sdlWindow, double scale, std::function<void()> onClose);

private:
    void start();
    void afterPass();
    // The number of events handled.
    int pumpEvents();
    void drawWhenDue();
    // The pass that the draw timer makes draws: the timer only has to go.
    void drawTimerDone() { drawTimer_.reset(); }
    void draw();
    // Copies the rows [first, last] of the drawn picture to the window and shows them.
    void show(int first, int last);

    std::shared_ptr<ui::Window> window_;
    SDL_Window* sdlWindow_;
    double scale_;
    int width_;
    int height_;
    double refreshInterval_;
    std::unique_ptr<SdlInput> input_;
    std::shared_ptr<base::FdWatch> connectionWatch_;
    std::shared_ptr<base::Timer> pollTimer_;
    std::shared_ptr<base::PassObserver> passObserver_;
    std::shared_ptr<base::Timer> drawTimer_;
    std::vector<uint8_t> drawn_;
    std::vector<uint8_t> shown_;
    double lastDraw_ = -1;
    bool mustShowAll_ = true;
    bool drawing_ = false;
    uint64_t framesShown_ = 0;
};

}  // namespace desktop
