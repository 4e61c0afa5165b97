/*
 * Coalesces display requests from any thread into one posted main-loop task through a shared
 * State. Both the request object and every requester callable hold that State. The destructor
 * nulls the layer pointer under the mutex, so a task that runs later finds it gone and does
 * nothing.
 */
#include "platform/ui/DisplayRequest.h"

#include <atomic>
#include <mutex>

#include "platform/base/RunLoop.h"
#include "platform/ui/Layer.h"

namespace ui {

struct DisplayRequest::State {
    std::mutex mutex;
    const Layer* layer;
    const std::function<Rect()> part;
    std::atomic<bool> pending{false};

    State(const Layer* layer, std::function<Rect()> part) : layer(layer), part(std::move(part)) {}

    static void request(const std::shared_ptr<State>& state) {
        // exchange returns the old value, so only the caller that flips pending from false to true
        // posts; the others return until the task runs.
        if (state->pending.exchange(true)) return;
        base::RunLoop::main().post([state] {
            // Cleared before display is marked, so a picture arriving during this pass asks for
            // another pass rather than being lost.
            state->pending = false;
            // Pairs with the destructor's lock, so the layer cannot be cleared between the null
            // check and the call.
            std::lock_guard lock(state->mutex);
            if (!state->layer) return;
            if (state->part) {
                state->layer->setNeedsDisplayInRect(state->part());
            } else {
                state->layer->setNeedsDisplay();
            }
        });
    }
};

DisplayRequest::DisplayRequest(const Layer& layer, std::function<Rect()> part)
    : state_(std::make_shared<State>(&layer, std::move(part))) {}

DisplayRequest::~DisplayRequest() {
    std::lock_guard lock(state_->mutex);
    state_->layer = nullptr;
}

void DisplayRequest::request() const { State::request(state_); }

std::function<void()> DisplayRequest::requester() const {
    return [state = state_] { State::request(state); };
}

}  // namespace ui
