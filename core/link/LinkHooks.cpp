/*
 * Keeps one process-wide set of hooks behind a mutex; current hands out a copy, so callers use it
 * without holding the lock.
 */
#include "core/link/LinkHooks.h"

#include <mutex>

namespace {

std::mutex hooksMutex;

LinkHooks& installed() {
    static LinkHooks hooks;
    return hooks;
}

}  // namespace

void LinkHooks::install(LinkHooks hooks) {
    std::lock_guard lock(hooksMutex);
    installed() = std::move(hooks);
}

LinkHooks LinkHooks::current() {
    std::lock_guard lock(hooksMutex);
    return installed();
}
