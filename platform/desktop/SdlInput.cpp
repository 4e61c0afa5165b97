/*
 * Turns SDL events into touches on a TouchRouter, text and key presses for the first responder,
 * application state changes and one close. handle() is the single entry point. Pixel positions
 * pass through the current ScreenFit, which the owner replaces with setFit() after a resize.
 * pointer_ and ctrlHeld_ carry state between events, so a wheel event can pinch at the last mouse
 * position.
 */
#include "platform/desktop/SdlInput.h"

#include <SDL2/SDL_touch.h>

#include "platform/ui/Application.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "platform/ui/TextView.h"
#include "platform/ui/View.h"

namespace desktop {

namespace {

// The mouse's finger; touchscreen fingers are numbered from zero up.
constexpr TouchRouter::FingerId kMouseFinger = -1;

}  // namespace

// root_ is declared before router_, so it copies root before router_ takes it by move.
SdlInput::SdlInput(std::shared_ptr<ui::View> root, ScreenFit fit, std::unique_ptr<MinimisedState> minimised,
                   std::function<void()> onClose)
    : root_(root), fit_(fit), minimised_(std::move(minimised)), onClose_(std::move(onClose)), router_(std::move(root)) {}

ui::Point SdlInput::pointOfPixel(int x, int y) const { return fit_.pointOfPixel(x, y); }

void SdlInput::handle(const SDL_Event& event) {
    // Checked before the switch, so a minimise or restore event also reaches handleWindowEvent
    // below.
    if (minimised_->concerns(event)) followMinimised();
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // A touchscreen's own fingers arrive as finger events; its mouse copies are left out.
        if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT) return;
        // Kept because wheel events carry no position: the pinch is centred on the last known
        // pointer.
        pointer_ = pointOfPixel(event.button.x, event.button.y);
        if (event.type == SDL_MOUSEBUTTONDOWN) {
            router_.fingerDown(kMouseFinger, pointer_);
        } else {
            router_.fingerUp(kMouseFinger, pointer_);
        }
        return;
    case SDL_MOUSEMOTION:
        if (event.motion.which == SDL_TOUCH_MOUSEID) return;
        pointer_ = pointOfPixel(event.motion.x, event.motion.y);
        // Motion without the left button only updates pointer_; hovering makes no touch.
        if (event.motion.state & SDL_BUTTON_LMASK) router_.fingerMoved(kMouseFinger, pointer_);
        return;
    case SDL_MOUSEWHEEL:
        if (!ctrlHeld_ || event.wheel.which == SDL_TOUCH_MOUSEID || event.wheel.y == 0) return;
        // One step per event, whatever the size of wheel.y: up gives 1.1, down gives 1/1.1 ≈
        // 0.909.
        router_.pinchAt(pointer_, event.wheel.y > 0 ? kPinchStep : 1 / kPinchStep);
        return;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
        handleFinger(event.tfinger);
        return;
    case SDL_TEXTINPUT:
        typeText(event.text.text);
        return;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        handleKey(event.key);
        return;
    case SDL_WINDOWEVENT:
        handleWindowEvent(event.window);
        return;
    case SDL_QUIT:
        close();
        return;
    default:
        return;
    }
}

void SdlInput::handleFinger(const SDL_TouchFingerEvent& event) {
    // Finger positions are fractions of the window.
    const ui::Point point = fit_.pointOfPixel(event.x * fit_.width, event.y * fit_.height);
    // Clearing the sign bit keeps touchscreen ids non-negative, so they never clash with the
    // mouse's -1.
    const auto finger = static_cast<TouchRouter::FingerId>(event.fingerId & 0x7fffffffffffffff);
    if (event.type == SDL_FINGERDOWN) {
        router_.fingerDown(finger, point);
    } else if (event.type == SDL_FINGERMOTION) {
        router_.fingerMoved(finger, point);
    } else {
        router_.fingerUp(finger, point);
    }
}

void SdlInput::handleKey(const SDL_KeyboardEvent& event) {
    const auto key = event.keysym.sym;
    if (key == SDLK_LCTRL || key == SDLK_RCTRL) {
        // Each Ctrl key's own press and release sets the flag, so releasing either one clears it
        // even while the other is held.
        ctrlHeld_ = event.type == SDL_KEYDOWN;
        return;
    }
    // Only presses act. SDL repeats KEYDOWN while a key is held, so a held Backspace keeps
    // deleting.
    if (event.type != SDL_KEYDOWN) return;
    const auto responder = ui::View::firstResponder();
    if (key == SDLK_BACKSPACE) {
        // Both casts are tried; a responder of neither type, or none, ignores the key.
        if (auto field = std::dynamic_pointer_cast<ui::TextField>(responder)) field->deleteBackward();
        if (auto textView = std::dynamic_pointer_cast<ui::TextView>(responder)) textView->deleteBackward();
    } else if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
        if (auto field = std::dynamic_pointer_cast<ui::TextField>(responder)) field->pressReturn();
        if (auto textView = std::dynamic_pointer_cast<ui::TextView>(responder)) textView->type("\n");
    } else if (key == SDLK_ESCAPE) {
        if (auto window = std::dynamic_pointer_cast<ui::Window>(root_)) window->pressEscape();
    }
}

void SdlInput::typeText(const char* text) {
    const auto responder = ui::View::firstResponder();
    if (auto field = std::dynamic_pointer_cast<ui::TextField>(responder)) field->type(text);
    if (auto textView = std::dynamic_pointer_cast<ui::TextView>(responder)) textView->type(text);
}

// The window manager closes with a close request and SDL adds its quit: one close.
void SdlInput::close() {
    // closed_ is never reset, so onClose_ runs at most once however many close requests arrive.
    if (closed_) return;
    closed_ = true;
    if (onClose_) onClose_();
}

void SdlInput::handleWindowEvent(const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        close();
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
    case SDL_WINDOWEVENT_HIDDEN:
        // A finger cannot stay down in a window that lost the pointer.
        router_.cancelAll();
        break;
    default:
        break;
    }
}

void SdlInput::followMinimised() {
    auto& application = ui::Application::shared();
    const bool inBackground = application.state() == ui::ApplicationState::background;
    // Nothing is sent when the application's background state already matches the window.
    if (minimised_->isMinimised() == inBackground) return;
    if (inBackground) {
        application.becomeActive();
    } else {
        // Fingers are called off before the application leaves the foreground, so no touch
        // outlives it.
        router_.cancelAll();
        application.enterBackground();
    }
}

}  // namespace desktop
