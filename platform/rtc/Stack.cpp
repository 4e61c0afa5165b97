/*
 * Keeps the process's stack behind one mutex. An installed stack always wins; otherwise the
 * GStreamer stack is probed on first need.
 */
#include "platform/rtc/Stack.h"

#include <mutex>

#include "platform/rtc/GstStack.h"

namespace rtc {

namespace {

struct Installed {
    std::mutex mutex;
    std::shared_ptr<Stack> stack;
    bool defaultProbed = false;
    std::shared_ptr<Stack> defaultStack;
};

Installed& installed() {
    static Installed state;
    return state;
}

}  // namespace

std::shared_ptr<Stack> Stack::current() {
    auto& state = installed();
    std::lock_guard lock(state.mutex);
    if (state.stack) return state.stack;
    // The probe's result is kept even when null, so a failed probe is never retried.
    if (!state.defaultProbed) {
        state.defaultProbed = true;
        state.defaultStack = GstStack::create();
    }
    return state.defaultStack;
}

void Stack::install(std::shared_ptr<Stack> stack) {
    auto& state = installed();
    std::lock_guard lock(state.mutex);
    state.stack = std::move(stack);
}

}  // namespace rtc
