#include "ManualClockTest.h"

#include "ProcessState.h"
#include "platform/base/Clock.h"

void ManualClockTest::SetUp() {
    base::Clock::useManual();
    ProcessState::reset();
}

void ManualClockTest::TearDown() {
    base::RunLoop::main().runUntilIdle();
    ProcessState::reset();
    base::Clock::useReal();
}

void RealClockTest::SetUp() {
    base::Clock::useReal();
    ProcessState::reset();
}

void RealClockTest::TearDown() { ProcessState::reset(); }
