#pragma once
// A wait for a live picture in a test that runs on the real clock: the count of pictures shown is
// read every tenth of a second while the main loop runs, and judged the way everything in this
// project judges a live picture (media::PictureFlow: at least five new pictures in each second of
// five).
#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/base/RunLoop.h"
#include "platform/media/PictureFlow.h"

inline bool picturesKeepComing(const std::function<uint64_t()>& picturesShown, double seconds) {
    using Steady = std::chrono::steady_clock;
    media::PictureFlow flow;
    auto nextReading = Steady::now();
    return base::RunLoop::main().runUntil(
        [&] {
            const auto now = Steady::now();
            if (now < nextReading) return false;
            nextReading = now + std::chrono::milliseconds(100);
            flow.note(std::chrono::duration<double>(now.time_since_epoch()).count(), picturesShown());
            return flow.moving();
        },
        seconds);
}
