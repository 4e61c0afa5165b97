#pragma once
// What a person does at the desktop, as the phone's screen would feel it: SDL's events become
// touches, text and application state. The left mouse button is one finger (press, drag,
// release); touchscreen fingers are fingers; Ctrl with the wheel pinches over the pointer, a step
// a notch. Typed text goes to the focused text field or text view, Backspace deletes its last
// character, Return is the keyboard's return key and Escape goes to the screen on top (a sheet
// goes). The keyboard focus is no change of the application's state (a phone beside another window
// keeps filming), and neither is a window hidden because it sits on another workspace or is
// covered: only the window minimised, as its window manager holds it (MinimisedState), sends the
// application to the background, and its restoring brings it to the foreground. The window's close
// request reaches the close handler once.
// Mouse positions are window pixels, mapped through the screen's fit in the window. Main thread.
#include <SDL2/SDL_events.h>

#include <functional>
#include <memory>

#include "platform/desktop/MinimisedState.h"
#include "platform/desktop/ScreenFit.h"
#include "platform/desktop/TouchRouter.h"
#include "platform/ui/Geometry.h"

namespace desktop {

class SdlInput {
public:
    // Each wheel notch with Ctrl held pinches by this factor (out) or its inverse (in).
    static constexpr double kPinchStep = 1.1;

    SdlInput(std::shared_ptr<ui::View> root, ScreenFit fit, std::unique_ptr<MinimisedState> minimised,
             std::function<void()> onClose);
    SdlInput(const SdlInput&) = delete;
    SdlInput& operator=(const SdlInput&) = delete;

    void handle(const SDL_Event& event);
    // The window took a new size.
    void setFit(ScreenFit fit) { fit_ = fit; }

private:
    void handleWindowEvent(const SDL_WindowEvent& event);
    // The application goes to the background while the window is minimised, and back in front.
    void followMinimised();
    void close();
    void handleKey(const SDL_KeyboardEvent& event);
    void handleFinger(const SDL_TouchFingerEvent& event);
    void typeText(const char* text);
    ui::Point pointOfPixel(int x, int y) const;

    std::shared_ptr<ui::View> root_;
    ScreenFit fit_;
    std::unique_ptr<MinimisedState> minimised_;
    std::function<void()> onClose_;
    bool closed_ = false;
    TouchRouter router_;
    ui::Point pointer_;
    bool ctrlHeld_ = false;
};

}  // namespace desktop
