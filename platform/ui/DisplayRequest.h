#pragma once
// Marks a layer as needing display from any thread: what a player's or a camera's thread does
// when a new picture arrives, so that the picture reaches the screen without waiting for anything
// else to happen. One main-loop pass is asked for at a time, however fast pictures come; a
// request made after the layer is gone does nothing. The layer keeps this as a member.
#include <functional>
#include <memory>

#include "platform/ui/Geometry.h"

namespace ui {

class Layer;

class DisplayRequest {
public:
    // `part`, asked on the main thread, is where the layer's picture changed (its bounds'
    // coordinates); without it, the whole layer.
    explicit DisplayRequest(const Layer& layer, std::function<Rect()> part = {});
    ~DisplayRequest();
    DisplayRequest(const DisplayRequest&) = delete;
    DisplayRequest& operator=(const DisplayRequest&) = delete;

    // Any thread.
    void request() const;
    // request() as a callable that may outlive the layer (for a picture source's observer).
    std::function<void()> requester() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace ui
