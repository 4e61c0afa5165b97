#include "ManualClockTest.h"

#include "platform/base/Clock.h"

void ManualClockTest::SetUp() {
    base::RunLoop::main().reset();
    base::Clock::useManual();
}

void ManualClockTest::TearDown() {
    base::RunLoop::main().runUntilIdle();
    base::RunLoop::main().reset();
    base::Clock::useReal();
}

void RealClockTest::SetUp() {
    base::Clock::useReal();
    base::RunLoop::main().reset();
}

void RealClockTest::TearDown() { base::RunLoop::main().reset(); }
