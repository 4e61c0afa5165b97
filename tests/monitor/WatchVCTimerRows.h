#pragma once
// The monitor screen's timers as tables: each row arms a timer and checks that it has not fired
// 0.1 s before its seconds and has fired at them.
#include <cmath>
#include <cstddef>
#include <functional>

#include <gtest/gtest.h>

#include "platform/base/RunLoop.h"
#include "tests/support/Press.h"

// A timer of the screen: `arm` leaves the clock where the timer starts, `fired` tells whether it ran.
template <class Fixture>
struct WatchVCTimerRow {
    const char* what;
    double seconds;
    std::function<void(Fixture&)> arm;
    std::function<bool(Fixture&)> fired;
};

// Each side of a row on its own screen, reached in one step from a whole second: differences of
// absolute seconds (near 2e9) are exact only between whole seconds.
template <class Fixture, size_t N>
void expectTimersFireAtTheirSeconds(Fixture& t, const WatchVCTimerRow<Fixture> (&rows)[N]) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        for (const double at : {row.seconds - 0.1, row.seconds}) {
            row.arm(t);
            base::RunLoop::main().advance(at);
            EXPECT_EQ(row.fired(t), at == row.seconds) << "at " << at << " s";
            // Leaving ends the screen's timers; what the row left pending runs out before the next one.
            press(t.screen->backButton());
            base::RunLoop::main().advance(std::ceil(at) - at + 30);
        }
    }
}
