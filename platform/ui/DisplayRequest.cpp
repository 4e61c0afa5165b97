#include "platform/ui/DisplayRequest.h"

#include <atomic>
#include <mutex>

#include "platform/base/RunLoop.h"
#include "platform/ui/Layer.h"

namespace ui {

struct DisplayRequest::State {
    std::mutex mutex;
    const Layer* layer;
    std::atomic<bool> pending{false};

    explicit State(const Layer* layer) : layer(layer) {}

    static void request(const std::shared_ptr<State>& state) {
        if (state->pending.exchange(true)) return;
        base::RunLoop::main().post([state] {
            state->pending = false;
            std::lock_guard lock(state->mutex);
            if (state->layer) state->layer->setNeedsDisplay();
        });
    }
};

DisplayRequest::DisplayRequest(const Layer& layer) : state_(std::make_shared<State>(&layer)) {}

DisplayRequest::~DisplayRequest() {
    std::lock_guard lock(state_->mutex);
    state_->layer = nullptr;
}

void DisplayRequest::request() const { State::request(state_); }

std::function<void()> DisplayRequest::requester() const {
    return [state = state_] { State::request(state); };
}

}  // namespace ui
