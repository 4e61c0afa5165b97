#pragma once
// What a person does at the desktop, as the phone's screen would feel it: SDL's events become
// touches, text and application state. The left mouse button is one finger (press, drag,
// release); touchscreen fingers are fingers; Ctrl with the wheel pinches over the pointer, a step
// a notch. Typed text goes to the focused text field or text view, Backspace deletes its last
// character, Return is the keyboard's return key and Escape goes to the screen on top (a sheet
// goes). Focus lost and regained make the application inactive and active again; the window's
// close request goes to the close handler.
// Mouse positions are window pixels, `scale` of them to a point. Main thread.
#include <SDL2/SDL_events.h>

#include <functional>
#include <memory>

#include "platform/desktop/TouchRouter.h"
#include "platform/ui/Geometry.h"

namespace desktop {

class SdlInput {
public:
    // Each wheel notch with Ctrl held pinches by this factor (out) or its inverse (in).
    static constexpr double kPinchStep = 1.1;

    SdlInput(std::shared_ptr<ui::View> root, double scale, std::function<void()> onClose);
    SdlInput(const SdlInput&) = delete;
    SdlInput& operator=(const SdlInput&) = delete;

    void handle(const SDL_Event& event);

private:
    void handleWindowEvent(const SDL_WindowEvent& event);
    void handleKey(const SDL_KeyboardEvent& event);
    void handleFinger(const SDL_TouchFingerEvent& event);
    void typeText(const char* text);
    ui::Point pointOfPixel(int x, int y) const;

    std::shared_ptr<ui::View> root_;
    double scale_;
    std::function<void()> onClose_;
    TouchRouter router_;
    ui::Point pointer_;
    bool ctrlHeld_ = false;
};

}  // namespace desktop
