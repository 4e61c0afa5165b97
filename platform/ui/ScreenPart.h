#pragma once
// A part of a screen (one concern of it) that the screen inherits, so it lives exactly as long as
// the screen. Its timers, delayed steps and callbacks hold it through an aliasing pointer that
// shares the screen's ownership: held weakly, they do nothing once the screen is gone, and a step
// that runs keeps the whole screen alive, not only its own part. It offers the weak calls' verbs
// (weakly, afterDelay, scheduleTimer ...) for steps that take the part.
#include <memory>

#include "platform/base/WeakCalls.h"
#include "platform/ui/ViewController.h"

namespace ui {

template <class Part>
class ScreenPart : public base::WeakCalls<ScreenPart<Part>> {
protected:
    explicit ScreenPart(const ViewController& screen) : screen_(screen) {}
    ~ScreenPart() = default;
    ScreenPart(const ScreenPart&) = delete;
    ScreenPart& operator=(const ScreenPart&) = delete;

    // Empty while the screen is being built or destroyed.
    std::weak_ptr<Part> weakPart() { return sharedOwner(); }

private:
    friend class base::WeakCalls<ScreenPart>;
    std::shared_ptr<Part> sharedOwner() {
        auto screen = screen_.weak_from_this().lock();
        if (!screen) return {};
        return std::shared_ptr<Part>(std::move(screen), static_cast<Part*>(this));
    }

    const ViewController& screen_;
};

}  // namespace ui
