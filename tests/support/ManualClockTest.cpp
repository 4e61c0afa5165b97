/*
 * Each constructor picks its clock before resetting ProcessState. ManualClockTest's TearDown
 * drains the main loop before its reset, then puts the process back on the real clock.
 */
#include "ManualClockTest.h"

#include "ProcessState.h"
#include "platform/base/Clock.h"

ManualClockTest::ManualClockTest() {
    base::Clock::useManual();
    ProcessState::reset();
}

void ManualClockTest::TearDown() {
    base::RunLoop::main().runUntilIdle();
    ProcessState::reset();
    base::Clock::useReal();
}

RealClockTest::RealClockTest() {
    base::Clock::useReal();
    ProcessState::reset();
}

void RealClockTest::TearDown() { ProcessState::reset(); }
